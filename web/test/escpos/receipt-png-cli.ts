// `npm run receipt:png -- <stream.bin | sale.json> [out.png] [--paper 58|80]`: draws a
// receipt stream, or the receipt of a saved sale as the Shop Server answers it, as a PNG.
// A sale file may carry `change`, `printers` (printer settings), `company` and `branch`.
import { readFileSync, writeFileSync } from 'node:fs';
import type { Sale } from '../../src/core/records/sale';
import { buildEscPosReceipt, resolvePrinterSettings, saleToPrintDoc, shopBlock } from '../../src/print';
import { renderReceiptPng } from './render-png';

interface SaleFile extends Sale {
  change?: number;
  printers?: Record<string, unknown>;
  company?: Record<string, unknown>;
  branch?: Record<string, unknown>;
}

export function receiptPngMain(argv: string[]): number {
  const args = [...argv];
  let paper: number | null = null;
  const paperAt = args.indexOf('--paper');
  if (paperAt >= 0) {
    paper = Number(args[paperAt + 1]);
    args.splice(paperAt, 2);
  }
  const [input, output] = args;
  if (!input) {
    console.error('usage: npm run receipt:png -- <stream.bin | sale.json> [out.png] [--paper 58|80]');
    return 2;
  }
  const out = output ?? input.replace(/\.(bin|json)$/i, '') + '.png';
  let bytes: Uint8Array;
  if (input.toLowerCase().endsWith('.json')) {
    const sale = JSON.parse(readFileSync(input, 'utf8')) as SaleFile;
    const printer = resolvePrinterSettings({ printers: { ...sale.printers, ...(paper ? { paper } : {}) } });
    paper = printer.paper;
    bytes = buildEscPosReceipt(saleToPrintDoc(sale, sale.change), shopBlock(sale.company, sale.branch, null), printer);
  } else {
    bytes = readFileSync(input);
  }
  writeFileSync(out, renderReceiptPng(bytes, { paper: paper ?? 80 }));
  console.log(out);
  return 0;
}
