// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { downloadCsv, toCsv, type CsvCell } from './csv';
import { mailtoLink, telLink, whatsappLink, whatsappNumber } from './links';

afterEach(() => {
  vi.restoreAllMocks();
});

function readBytes(blob: Blob): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}

describe('toCsv cells', () => {
  const cases: Array<[string, CsvCell, string]> = [
    ['quotes and comma enclosed, inner quotes doubled', 'He said "hi", ok', '"He said ""hi"", ok"'],
    ['letters, digits and blanks stay bare', 'Paracetamol 500', 'Paracetamol 500'],
    ['null is an empty field', null, ''],
    ['absent is an empty field', undefined, ''],
    ['zero', 0, '0'],
    ['negative number untouched', -5, '-5'],
    ['line feed enclosed', 'a\nb', '"a\nb"'],
    ['formula with =', '=2+3', "'=2+3"],
    ['formula with +', '+SUM(A1)', "'+SUM(A1)"],
    ['formula with -', '-2+3', "'-2+3"],
    ['formula with @', '@cmd', "'@cmd"],
    ['leading tab', '\tx', "'\tx"],
    ['leading carriage return is neutralised and enclosed', '\r=1', '"\'\r=1"'],
    ['formula with a comma is neutralised, then enclosed', '=HYPERLINK("x","y")', '"\'=HYPERLINK(""x"",""y"")"'],
    ['plain decimal text untouched', '-1234.50', '-1234.50'],
    ['plain signed text untouched', '+91', '+91'],
    ['a dash inside a word is harmless', 'Co-op Stores', 'Co-op Stores'],
  ];
  it.each(cases)('%s', (_name, cell, field) => {
    expect(toCsv([cell], [])).toBe(field);
  });
});

describe('CSV files', () => {
  it('joins rows with CR LF, none at the end', () => {
    expect(toCsv(['Name', 'Qty'], [['A', 1], ['B, C', null]])).toBe('Name,Qty\r\nA,1\r\n"B, C",');
  });

  it('saves with a byte order mark and the CSV type', async () => {
    let saved: Blob | null = null;
    vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
      saved = blob as Blob;
      return 'blob:csv';
    });
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      expect(this.download).toBe('customers.csv');
    });
    downloadCsv('customers.csv', ['Name'], [['₹ Shah']]);
    expect(click).toHaveBeenCalledOnce();
    expect(saved!.type).toBe('text/csv;charset=utf-8');
    const bytes = await readBytes(saved!);
    expect([...bytes.slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    expect(new TextDecoder().decode(bytes.slice(3))).toBe('Name\r\n₹ Shah');
  });
});

describe('links', () => {
  it.each([
    ['09876543210', '919876543210'],
    ['+91 98765 43210', '919876543210'],
    ['98765-43210', '919876543210'],
    ['2345678', '2345678'],
  ])('WhatsApp number of %s is %s', (phone, number) => {
    expect(whatsappNumber(phone)).toBe(number);
  });

  it('builds the chat, mail and phone links', () => {
    expect(whatsappLink('9876543210', 'Bill & total')).toBe('https://wa.me/919876543210?text=Bill%20%26%20total');
    expect(mailtoLink('a@b.c', 'Bill 7')).toBe('mailto:a@b.c?subject=Bill%207');
    expect(mailtoLink('a@b.c', 'Bill 7', 'Hi & bye')).toBe('mailto:a@b.c?subject=Bill%207&body=Hi%20%26%20bye');
    expect(telLink('+91 (98765) 43210')).toBe('tel:+919876543210');
  });
});
