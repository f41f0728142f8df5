// Sending bytes to the receipt printer through the desktop host's print commands.
import { getInvoke } from '../core/bridge';
import { EscPosWriter, paperColumns } from './escpos';
import type { PrinterSettings } from './printer-settings';

export const NEEDS_DESKTOP_MESSAGE = 'Direct printing needs the Quillmere desktop app.';
export const PRINT_JOB_NAME = 'Quillmere bill';
export const DEFAULT_PRINTER_PORT = 9100;

/** An installed printer as the host lists it. */
export interface PrinterEntry {
  name: string;
  is_default: boolean;
}

const SLICE = 32_768;

/** Standard base64 of the whole stream (binary text built slice by slice, encoded once). */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += SLICE) {
    binary += String.fromCharCode(...bytes.subarray(i, i + SLICE));
  }
  return btoa(binary);
}

function hostError(error: unknown): Error {
  if (error instanceof Error) return error;
  return new Error(typeof error === 'string' ? error : String(error));
}

/** The port sent to the host: a whole number, 9100 when none is set. */
export function printerPort(port: number): number {
  const n = Math.trunc(port);
  return Number.isFinite(n) && n !== 0 ? n : DEFAULT_PRINTER_PORT;
}

/** Hands the bytes to the host; resolves once it accepted the job, else fails with its text. */
export async function sendToPrinter(bytes: Uint8Array, printer: PrinterSettings): Promise<void> {
  const invoke = getInvoke();
  if (!invoke) throw new Error(NEEDS_DESKTOP_MESSAGE);
  const data = bytesToBase64(bytes);
  try {
    if (printer.mode === 'network') {
      await invoke('print_tcp', { host: printer.host, port: printerPort(printer.port), data });
    } else {
      await invoke('print_raw', { printer: printer.printer_name, data, jobName: PRINT_JOB_NAME });
    }
  } catch (error) {
    throw hostError(error);
  }
}

/** Sends a drawer pulse alone, as a job of its own. */
export function openCashDrawer(printer: PrinterSettings): Promise<void> {
  const writer = new EscPosWriter(paperColumns(printer.paper)).drawer(printer.drawer_pin);
  return sendToPrinter(writer.toBytes(), printer);
}

/** The host's installed printers; an empty list outside the desktop app. */
export async function listPrinters(): Promise<PrinterEntry[]> {
  const invoke = getInvoke();
  if (!invoke) return [];
  try {
    const list = await invoke<unknown>('list_printers');
    if (!Array.isArray(list)) return [];
    return list
      .filter((entry): entry is Record<string, unknown> => entry != null && typeof entry === 'object')
      .map((entry) => ({ name: String(entry.name ?? ''), is_default: entry.is_default === true }));
  } catch (error) {
    throw hostError(error);
  }
}
