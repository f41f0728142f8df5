// The company's receipt printer settings (company settings key `printers`) and the rules
// that read them: when a bill opens the cash drawer and when printing can skip the dialog.
import { isDesktop } from '../core/bridge';
import { toNumber } from '../core/money';
import { COMPANY_SETTINGS_DEFAULTS } from '../core/records';
import type { PrintDoc } from './print-doc';

export type PrinterMode = 'browser' | 'direct' | 'network';
export type DrawerRule = 'cash' | 'every' | 'manual';

export interface PrinterSettings {
  mode: PrinterMode | string;
  /** Paper width in mm: 58 gives 32 columns, anything else 48. */
  paper: number;
  /** Installed printer for "direct"; empty means the system's default printer. */
  printer_name: string;
  host: string;
  /** TCP port of a network printer; 0 sends 9100. */
  port: number;
  auto_cut: boolean;
  cut: 'partial' | 'full' | string;
  drawer: DrawerRule | string;
  /** 0 is connector pin 2, 1 is pin 5. */
  drawer_pin: number;
  codepage: 'pc858' | 'pc437' | string;
  feed_lines: number;
  print_qr: boolean;
  label_printer: string;
}

/** The shared default of the company settings key `printers`. */
export const DEFAULT_PRINTER_SETTINGS: Readonly<PrinterSettings> = Object.freeze({
  ...(COMPANY_SETTINGS_DEFAULTS.printers as PrinterSettings),
});

const NUMBER_KEYS = ['paper', 'port', 'feed_lines', 'drawer_pin'] as const;
const BOOLEAN_KEYS = ['auto_cut', 'print_qr'] as const;
const TEXT_KEYS = ['mode', 'printer_name', 'host', 'cut', 'drawer', 'codepage', 'label_printer'] as const;

function readBoolean(value: unknown, fallback: boolean): boolean {
  if (typeof value === 'boolean') return value;
  if (value === 'true' || value === '1' || value === 1) return true;
  if (value === 'false' || value === '0' || value === 0) return false;
  return fallback;
}

/** The defaults overlaid, key by key, with what the company settings hold under `printers`. */
export function resolvePrinterSettings(settings: Record<string, unknown> | null | undefined): PrinterSettings {
  const result: PrinterSettings = { ...DEFAULT_PRINTER_SETTINGS };
  const stored = settings?.printers;
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return result;
  const given = stored as Record<string, unknown>;
  for (const key of NUMBER_KEYS) if (key in given) result[key] = toNumber(given[key]);
  for (const key of BOOLEAN_KEYS) if (key in given) result[key] = readBoolean(given[key], result[key]);
  for (const key of TEXT_KEYS) {
    const value = given[key];
    if (typeof value === 'string') result[key] = value;
    else if (key in given && value == null) result[key] = DEFAULT_PRINTER_SETTINGS[key];
  }
  return result;
}

/** Whether a new bill opens the drawer under the shop's rule. */
export function shouldKickDrawer(doc: Pick<PrintDoc, 'payments'>, printer: Pick<PrinterSettings, 'drawer'>): boolean {
  if (printer.drawer === 'every') return true;
  if (printer.drawer !== 'cash') return false;
  return doc.payments.some((p) => p.mode.toLowerCase() === 'cash' && p.amount > 0);
}

/** Whether a receipt can go straight to the printer: a printer is set and the desktop app runs. */
export function canPrintDirect(printer: Pick<PrinterSettings, 'mode'>): boolean {
  return printer.mode !== 'browser' && isDesktop();
}
