// Tables leave the page as CSV files made here. Names of customers, suppliers and items come
// from outside; a cell a spreadsheet would read as a formula is written as plain text.
import { saveBlob } from '../../core/download';

export type CsvCell = string | number | boolean | bigint | null | undefined;

/** Texts a spreadsheet takes as the start of a formula. */
const FORMULA_START = /^[=+\-@\t\r]/;
/** A plain decimal number written as text, such as "-1234.50": left as it is. */
const PLAIN_NUMBER = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)$/;

function csvField(cell: CsvCell): string {
  if (cell === null || cell === undefined) return '';
  let text = String(cell);
  if (typeof cell === 'string' && FORMULA_START.test(text) && !PLAIN_NUMBER.test(text)) text = `'${text}`;
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/** The CSV text of a header row and rows: comma separated, CR LF between rows, none at the end. */
export function toCsv(header: readonly CsvCell[], rows: readonly (readonly CsvCell[])[]): string {
  return [header, ...rows].map((row) => row.map(csvField).join(',')).join('\r\n');
}

/** Saves a table as a UTF-8 CSV file with a byte order mark, so spreadsheets read "₹" right. */
export function downloadCsv(fileName: string, header: readonly CsvCell[], rows: readonly (readonly CsvCell[])[]): void {
  saveBlob(new Blob(['\uFEFF', toCsv(header, rows)], { type: 'text/csv;charset=utf-8' }), fileName);
}
