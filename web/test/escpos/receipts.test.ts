// @vitest-environment node
// Renders every fixture receipt to test-results/receipts/ and reads each QR back.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import jsQR from 'jsqr';
import { PNG } from 'pngjs';
import { describe, expect, it, vi } from 'vitest';
import { buildEscPosReceipt } from '../../src/print';
import { EscPosDecodeError, decodeEscPos } from './decoder';
import { receiptPngMain } from './receipt-png-cli';
import { receiptCases } from './receipts';
import { paperDots, renderReceiptPng } from './render-png';

const OUT_DIR = path.resolve(__dirname, '../../test-results/receipts');

describe('receipt viewer', () => {
  it.each(receiptCases().map((c) => [c.name, c] as const))('renders %s and reads its QR back', (name, c) => {
    const bytes = buildEscPosReceipt(c.doc, c.shop, c.printer, c.options);
    const png = renderReceiptPng(bytes, { paper: c.printer.paper });
    mkdirSync(OUT_DIR, { recursive: true });
    writeFileSync(path.join(OUT_DIR, `${name}.png`), png);

    const image = PNG.sync.read(png);
    expect(image.width).toBe(paperDots(c.printer.paper));
    const hasQr = decodeEscPos(bytes).ops.some((op) => op.op === 'qr-print');
    const read = jsQR(new Uint8ClampedArray(image.data), image.width, image.height);
    expect(read?.data ?? null).toBe(hasQr ? c.doc.invoice_no : null);
  });
});

describe('strict decoder', () => {
  it.each([
    ['a byte above 127 in text', [0x41, 0xe9, 0x0a], 1, 'E9'],
    ['a control byte in text', [0x41, 0x19, 0x0a], 1, '19'],
    ['text without a line feed', [0x1b, 0x40, 0x41, 0x42], 2, '41 42'],
    ['an unknown ESC command', [0x1b, 0x21, 0x00], 0, '1B 21'],
    ['alignment out of range', [0x1b, 0x61, 0x03], 0, '1B 61 03'],
    ['a drawer pin out of range', [0x1b, 0x70, 0x02, 0x19, 0xfa], 0, '1B 70 02 19 FA'],
    ['a truncated QR store', [0x1d, 0x28, 0x6b, 0x08, 0x00, 0x31, 0x50, 0x30, 0x41], 0, '1D 28 6B 08 00 31 50 30 41'],
    ['a cut mode out of range', [0x1d, 0x56, 0x42, 0x00], 0, '1D 56 42'],
  ])('rejects %s with its offset and bytes', (_name, bytes, offset, shown) => {
    let error: unknown;
    try {
      decodeEscPos(bytes);
    } catch (e) {
      error = e;
    }
    expect(error).toBeInstanceOf(EscPosDecodeError);
    expect((error as EscPosDecodeError).offset).toBe(offset);
    expect((error as Error).message).toContain(`at offset ${offset}: ${shown}`);
  });

  it('reads empty lines and QR data', () => {
    const bytes = [0x0a, 0x1d, 0x28, 0x6b, 0x05, 0x00, 0x31, 0x50, 0x30, 0x0a, 0x1b, 0x0a];
    expect(decodeEscPos(bytes)).toEqual({
      ops: [{ op: 'text', text: '' }, { op: 'qr-store', data: Uint8Array.of(0x0a, 0x1b) }, { op: 'text', text: '' }],
      lines: ['', ''],
    });
  });
});

describe('receipt:png', () => {
  it('draws a sale file and a stream file, and refuses a bad stream', () => {
    const dir = mkdtempSync(path.join(os.tmpdir(), 'qv-receipt-png-'));
    const quiet = [vi.spyOn(console, 'log').mockImplementation(() => {}), vi.spyOn(console, 'error').mockImplementation(() => {})];
    try {
      const sale = path.join(dir, 'sale.png');
      expect(receiptPngMain([path.resolve(__dirname, 'fixtures/sale-two-rates.json'), sale, '--paper', '58'])).toBe(0);
      expect(PNG.sync.read(readFileSync(sale)).width).toBe(384);

      const stream = path.join(dir, 'job.bin');
      writeFileSync(stream, Uint8Array.of(0x1b, 0x40, 0x48, 0x49, 0x0a));
      expect(receiptPngMain([stream])).toBe(0);
      expect(PNG.sync.read(readFileSync(path.join(dir, 'job.png'))).width).toBe(576);

      writeFileSync(stream, Uint8Array.of(0x48, 0x80, 0x0a));
      expect(() => receiptPngMain([stream])).toThrow('at offset 1: 80');
      expect(receiptPngMain([])).toBe(2);
    } finally {
      for (const spy of quiet) spy.mockRestore();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
