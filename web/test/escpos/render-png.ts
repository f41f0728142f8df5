// Draws a receipt stream as the printer would: 12x24-dot character cells from the Terminus
// console fonts, 384 dots across on 58 mm paper and 576 on 80 mm. Feeds, cuts, drawer
// pulses and QR codes are drawn too, so a reviewer sees the whole job.
import { readFileSync } from 'node:fs';
import { gunzipSync } from 'node:zlib';
import { PNG } from 'pngjs';
import QRCode from 'qrcode';
import { decodeEscPos, type EscPosOp } from './decoder';

const FONT_DIR = '/usr/share/consolefonts';
export const FONT_FILES = {
  regular: `${FONT_DIR}/Uni2-Terminus24x12.psf.gz`,
  bold: `${FONT_DIR}/Uni2-TerminusBold24x12.psf.gz`,
};
export const CELL_WIDTH = 12;
export const CELL_HEIGHT = 24;

interface Font {
  width: number;
  height: number;
  rowBytes: number;
  glyphs: Map<number, Uint8Array>;
}

function readPsf2(path: string): Font {
  const data = gunzipSync(readFileSync(path));
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
  if (view.getUint32(0, true) !== 0x864ab572) throw new Error(`${path}: not a PSF2 font`);
  const headerSize = view.getUint32(8, true);
  const flags = view.getUint32(12, true);
  const count = view.getUint32(16, true);
  const charSize = view.getUint32(20, true);
  const height = view.getUint32(24, true);
  const width = view.getUint32(28, true);
  if (width !== CELL_WIDTH || height !== CELL_HEIGHT) throw new Error(`${path}: not a ${CELL_WIDTH}x${CELL_HEIGHT} font`);
  const glyphAt = (i: number) => data.subarray(headerSize + i * charSize, headerSize + (i + 1) * charSize);
  const glyphs = new Map<number, Uint8Array>();
  if (flags & 1) {
    // Unicode table: per glyph, UTF-8 characters then 0xFF; 0xFE starts sequences, skipped.
    let at = headerSize + count * charSize;
    for (let i = 0; i < count && at < data.length; i++) {
      let inSequence = false;
      while (at < data.length && data[at] !== 0xff) {
        if (data[at] === 0xfe) {
          inSequence = true;
          at++;
          continue;
        }
        const lead = data[at];
        const length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        const cp = new TextDecoder().decode(data.subarray(at, at + length)).codePointAt(0) ?? 0;
        if (!inSequence && !glyphs.has(cp)) glyphs.set(cp, glyphAt(i));
        at += length;
      }
      at++;
    }
  } else {
    for (let i = 0; i < count; i++) glyphs.set(i, glyphAt(i));
  }
  return { width, height, rowBytes: Math.ceil(width / 8), glyphs };
}

let fonts: { regular: Font; bold: Font } | null = null;
function loadFonts() {
  fonts ??= { regular: readPsf2(FONT_FILES.regular), bold: readPsf2(FONT_FILES.bold) };
  return fonts;
}

/** A growing sheet of dots, one byte per dot (1 = black). */
class Sheet {
  private rows: Uint8Array[] = [];
  constructor(readonly width: number) {}

  get height(): number {
    return this.rows.length;
  }

  blank(count: number): number {
    const top = this.rows.length;
    for (let i = 0; i < count; i++) this.rows.push(new Uint8Array(this.width));
    return top;
  }

  set(x: number, y: number): void {
    if (x >= 0 && x < this.width && y >= 0 && y < this.rows.length) this.rows[y][x] = 1;
  }

  clear(x: number, y: number, w: number, h: number): void {
    for (let dy = 0; dy < h; dy++) {
      const row = this.rows[y + dy];
      if (row) row.fill(0, Math.max(0, x), Math.min(this.width, x + w));
    }
  }

  fill(x: number, y: number, w: number, h: number): void {
    for (let dy = 0; dy < h; dy++) for (let dx = 0; dx < w; dx++) this.set(x + dx, y + dy);
  }

  toPng(): Buffer {
    const png = new PNG({ width: this.width, height: Math.max(1, this.rows.length) });
    png.data.fill(255);
    this.rows.forEach((row, y) => {
      for (let x = 0; x < this.width; x++) {
        if (!row[x]) continue;
        const at = (y * this.width + x) * 4;
        png.data[at] = png.data[at + 1] = png.data[at + 2] = 0;
      }
    });
    return PNG.sync.write(png);
  }
}

export interface RenderOptions {
  /** Paper width in mm: 58 or 80. */
  paper: number;
}

export function paperDots(paper: number): number {
  return paper === 58 ? 384 : 576;
}

/** Renders a receipt stream (decoded strictly first) to PNG bytes. */
export function renderReceiptPng(bytes: ArrayLike<number>, options: RenderOptions): Buffer {
  return renderOps(decodeEscPos(bytes).ops, options).toPng();
}

function renderOps(ops: EscPosOp[], options: RenderOptions): Sheet {
  const { regular, bold: boldFont } = loadFonts();
  const sheet = new Sheet(paperDots(options.paper));
  let align: 'left' | 'center' | 'right' = 'left';
  let bold = false;
  let scaleX = 1;
  let scaleY = 1;
  let qr: { size: number; level: 'L' | 'M' | 'Q' | 'H'; data: Uint8Array | null } = { size: 3, level: 'L', data: null };

  const xFor = (width: number) =>
    align === 'left' ? 0 : align === 'center' ? Math.floor((sheet.width - width) / 2) : sheet.width - width;

  const drawText = (text: string, font: Font, sx: number, sy: number, x: number, top: number) => {
    for (let i = 0; i < text.length; i++) {
      const glyph = font.glyphs.get(text.charCodeAt(i)) ?? font.glyphs.get(0x3f);
      if (!glyph) continue;
      for (let row = 0; row < font.height; row++) {
        for (let col = 0; col < font.width; col++) {
          const byte = glyph[row * font.rowBytes + (col >> 3)];
          if (byte & (0x80 >> (col & 7))) sheet.fill(x + (i * font.width + col) * sx, top + row * sy, sx, sy);
        }
      }
    }
  };

  const textLine = (text: string) => {
    const cellW = CELL_WIDTH * scaleX;
    const perRow = Math.max(1, Math.floor(sheet.width / cellW));
    // The printer wraps a line wider than the paper onto further rows.
    const parts = text === '' ? [''] : (text.match(new RegExp(`.{1,${perRow}}`, 'g')) ?? ['']);
    for (const part of parts) {
      const top = sheet.blank(CELL_HEIGHT * scaleY);
      drawText(part, bold ? boldFont : regular, scaleX, scaleY, xFor(part.length * cellW), top);
    }
  };

  const label = (text: string, x: number, top: number) => drawText(text, regular, 1, 1, x, top);

  for (const op of ops) {
    switch (op.op) {
      case 'init':
        align = 'left';
        bold = false;
        scaleX = scaleY = 1;
        break;
      case 'align':
        align = op.align;
        break;
      case 'bold':
        bold = op.on;
        break;
      case 'size':
        scaleX = op.width;
        scaleY = op.height;
        break;
      case 'text':
        textLine(op.text);
        break;
      case 'feed':
        sheet.blank(op.lines * CELL_HEIGHT);
        break;
      case 'cut': {
        const top = sheet.blank(CELL_HEIGHT + 8);
        for (let x = 0; x < sheet.width; x += 12) sheet.fill(x, top + CELL_HEIGHT / 2, 6, 2);
        const text = op.full ? ' FULL CUT ' : ' PARTIAL CUT ';
        const x = Math.floor((sheet.width - text.length * CELL_WIDTH) / 2);
        sheet.clear(x, top, text.length * CELL_WIDTH, CELL_HEIGHT);
        label(text, x, top);
        break;
      }
      case 'drawer': {
        const text = `DRAWER pin ${op.pin === 0 ? 2 : 5} ${op.on * 2}/${op.off * 2} ms`;
        const top = sheet.blank(CELL_HEIGHT + 12);
        const w = text.length * CELL_WIDTH + 12;
        const x = Math.max(0, Math.floor((sheet.width - w) / 2));
        sheet.fill(x, top + 2, w, 2);
        sheet.fill(x, top + CELL_HEIGHT + 8, w, 2);
        sheet.fill(x, top + 2, 2, CELL_HEIGHT + 8);
        sheet.fill(x + w - 2, top + 2, 2, CELL_HEIGHT + 8);
        label(text, x + 6, top + 6);
        break;
      }
      case 'qr-size':
        qr = { ...qr, size: op.size };
        break;
      case 'qr-level':
        qr = { ...qr, level: op.level };
        break;
      case 'qr-store':
        qr = { ...qr, data: op.data };
        break;
      case 'qr-print': {
        if (!qr.data || qr.data.length === 0) break;
        const code = QRCode.create([{ mode: 'byte', data: qr.data }], { errorCorrectionLevel: qr.level });
        const modules = code.modules.size;
        const side = (modules + 8) * qr.size;
        const top = sheet.blank(side);
        const left = xFor(side);
        for (let r = 0; r < modules; r++) {
          for (let c = 0; c < modules; c++) {
            if (code.modules.get(r, c)) sheet.fill(left + (c + 4) * qr.size, top + (r + 4) * qr.size, qr.size, qr.size);
          }
        }
        break;
      }
      case 'codepage':
      case 'qr-model':
        break;
    }
  }
  return sheet;
}
