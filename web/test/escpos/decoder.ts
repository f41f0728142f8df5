// A strict reader of the receipt streams the page writes. Every byte must belong either to
// one of the writer's commands with its parameters in range, or to a text line of printable
// ASCII (0x20-0x7E) ending in a line feed. Anything else throws with its offset and bytes.

export type EscPosOp =
  | { op: 'init' }
  | { op: 'codepage'; n: number }
  | { op: 'align'; align: 'left' | 'center' | 'right' }
  | { op: 'bold'; on: boolean }
  | { op: 'size'; width: number; height: number }
  | { op: 'text'; text: string }
  | { op: 'feed'; lines: number }
  | { op: 'cut'; full: boolean }
  | { op: 'drawer'; pin: number; on: number; off: number }
  | { op: 'qr-model'; model: number }
  | { op: 'qr-size'; size: number }
  | { op: 'qr-level'; level: 'L' | 'M' | 'Q' | 'H' }
  | { op: 'qr-store'; data: Uint8Array }
  | { op: 'qr-print' };

export interface DecodedReceipt {
  ops: EscPosOp[];
  /** The text lines in order, for layout assertions. */
  lines: string[];
}

export class EscPosDecodeError extends Error {
  constructor(
    readonly offset: number,
    readonly bytes: number[],
    reason: string,
  ) {
    super(`${reason} at offset ${offset}: ${hex(bytes)}`);
    this.name = 'EscPosDecodeError';
  }
}

export function hex(bytes: ArrayLike<number>): string {
  return Array.from(bytes, (b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');
}

const ALIGNS = ['left', 'center', 'right'] as const;

/** Commands of three bytes: prefix, command byte, one parameter. */
const THREE_BYTE = new Map<number, { ok: (n: number) => boolean; make: (n: number) => EscPosOp }>([
  [0x1b74, { ok: (n) => n === 0x00 || n === 0x13, make: (n) => ({ op: 'codepage', n }) }],
  [0x1b61, { ok: (n) => n <= 2, make: (n) => ({ op: 'align', align: ALIGNS[n] }) }],
  [0x1b45, { ok: (n) => n <= 1, make: (n) => ({ op: 'bold', on: n === 1 }) }],
  [0x1b64, { ok: () => true, make: (n) => ({ op: 'feed', lines: n }) }],
  [0x1d21, { ok: (n) => (n & 0x88) === 0, make: (n) => ({ op: 'size', width: (n >> 4) + 1, height: (n & 0x0f) + 1 }) }],
  [0x1d56, { ok: (n) => n <= 1, make: (n) => ({ op: 'cut', full: n === 0 }) }],
]);
const LEVELS = ['L', 'M', 'Q', 'H'] as const;

export function decodeEscPos(input: ArrayLike<number>): DecodedReceipt {
  const bytes = Uint8Array.from(input);
  const ops: EscPosOp[] = [];
  const lines: string[] = [];
  let i = 0;

  const fail = (reason: string, start: number, length: number): never => {
    throw new EscPosDecodeError(start, Array.from(bytes.subarray(start, Math.min(bytes.length, start + length))), reason);
  };
  const need = (start: number, length: number) => {
    if (start + length > bytes.length) fail('truncated command', start, length);
  };
  const param = (start: number, at: number, ok: (n: number) => boolean, length: number): number => {
    const n = bytes[at];
    if (!ok(n)) fail('parameter out of range', start, length);
    return n;
  };

  while (i < bytes.length) {
    const start = i;
    const b = bytes[i];
    const three = i + 1 < bytes.length ? THREE_BYTE.get((b << 8) | bytes[i + 1]) : undefined;
    if (three) {
      need(start, 3);
      ops.push(three.make(param(start, i + 2, three.ok, 3)));
      i += 3;
    } else if (b === 0x1b) {
      need(start, 2);
      const cmd = bytes[i + 1];
      if (cmd === 0x40) {
        ops.push({ op: 'init' });
        i += 2;
      } else if (cmd === 0x70) {
        need(start, 5);
        const pin = param(start, i + 2, (n) => n <= 1, 5);
        ops.push({ op: 'drawer', pin, on: bytes[i + 3], off: bytes[i + 4] });
        i += 5;
      } else fail('unknown ESC command', start, 2);
    } else if (b === 0x1d) {
      need(start, 2);
      const cmd = bytes[i + 1];
      if (cmd === 0x28) {
        need(start, 8);
        if (bytes[i + 2] !== 0x6b || bytes[i + 5] !== 0x31) fail('unknown GS ( command', start, 6);
        const length = bytes[i + 3] + 256 * bytes[i + 4];
        const fn = bytes[i + 6];
        const fixed = (expected: number) => {
          if (length !== expected) fail('wrong QR parameter length', start, 5);
          need(start, 5 + length);
        };
        if (fn === 0x41) {
          fixed(4);
          const model = param(start, i + 7, (n) => n >= 0x31 && n <= 0x33, 9);
          param(start, i + 8, (n) => n === 0, 9);
          ops.push({ op: 'qr-model', model: model - 0x30 });
        } else if (fn === 0x43) {
          fixed(3);
          ops.push({ op: 'qr-size', size: param(start, i + 7, (n) => n >= 1 && n <= 16, 8) });
        } else if (fn === 0x45) {
          fixed(3);
          ops.push({ op: 'qr-level', level: LEVELS[param(start, i + 7, (n) => n >= 0x30 && n <= 0x33, 8) - 0x30] });
        } else if (fn === 0x50) {
          if (length < 3) fail('wrong QR parameter length', start, 5);
          need(start, 5 + length);
          param(start, i + 7, (n) => n === 0x30, 8);
          ops.push({ op: 'qr-store', data: bytes.slice(i + 8, i + 5 + length) });
        } else if (fn === 0x51) {
          fixed(3);
          param(start, i + 7, (n) => n === 0x30, 8);
          ops.push({ op: 'qr-print' });
        } else fail('unknown QR function', start, 7);
        i += 5 + length;
      } else fail('unknown GS command', start, 2);
    } else if (b === 0x0a || (b >= 0x20 && b <= 0x7e)) {
      let end = i;
      while (end < bytes.length && bytes[end] >= 0x20 && bytes[end] <= 0x7e) end++;
      if (end >= bytes.length) fail('text line without a line feed', start, end - start);
      if (bytes[end] !== 0x0a) fail('byte outside printable ASCII in a text line', end, 1);
      const text = String.fromCharCode(...bytes.subarray(i, end));
      ops.push({ op: 'text', text });
      lines.push(text);
      i = end + 1;
    } else fail('byte that is neither a command nor text', start, 1);
  }
  return { ops, lines };
}
