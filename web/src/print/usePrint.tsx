// The one door through which a bill is printed: it records the print with the Shop Server,
// chooses between the receipt printer and the print dialog, opens the cash drawer on the
// first print of a cash bill, and renders the chosen layout into the print area.
import { useCallback, useMemo } from 'react';
import { apiClient } from '../core/http';
import { useAuth } from '../core/session';
import { printHtml } from '../kit/files/files';
import { resolveBillFormat, billPageCss, type BillFormatSettings } from './bill-format';
import { BillLayout } from './BillLayout';
import { buildEscPosReceipt } from './escpos';
import { printTimeCopy, type BillKind, type PrintCopy, type PrintDoc } from './print-doc';
import { numberCaption, shopBlock } from './print-helpers';
import { fetchPrintTemplate, withPrintJob } from './print-jobs';
import { openCashDrawer, sendToPrinter } from './printer-host';
import { canPrintDirect, resolvePrinterSettings, shouldKickDrawer } from './printer-settings';
import { A4Invoice, HtmlReceipt } from './ReceiptInvoice';
import { receiptShop } from './receipt-shop';

export type PrintFormat = 'receipt' | 'a4' | 'a5' | 'bill' | 'chemist' | 'chemist_a4';

export const PRINT_FORMATS: readonly PrintFormat[] = ['receipt', 'a4', 'a5', 'bill', 'chemist', 'chemist_a4'];

type Settings = Record<string, unknown> | null | undefined;
type Fields = object | null | undefined;

/** The company's default print format: "thermal" is the receipt, unknown values the bill format. */
export function defaultFormat(settings: Settings): PrintFormat {
  const layout = settings?.invoice_layout;
  if (layout === 'thermal') return 'receipt';
  return PRINT_FORMATS.includes(layout as PrintFormat) ? (layout as PrintFormat) : 'bill';
}

/** "normal" when the company bills without GST or prints plain bills, else "gst". */
export function defaultKind(settings: Settings): BillKind {
  return settings?.gst_billing === 'non_gst' || settings?.bill_print_type === 'normal' ? 'normal' : 'gst';
}

/** The HTML receipt's paper: 58 mm when set so, else 80 mm. */
export function receiptWidth(settings: Settings): 58 | 80 {
  return Number(settings?.printer_paper_width) === 58 ? 58 : 80;
}

export interface PrintPlace {
  company: { settings?: Settings; [key: string]: unknown } | null | undefined;
  branch: Fields;
}

// Sales whose drawer pulse has been sent from this page. A sale is marked the moment the
// pulse is decided (before anything is awaited), so two quick prints open the drawer once,
// and unmarked when the send that carried the pulse failed.
const kickedSales = new Set<number>();

/** Forgets which sales opened the drawer (a new page session). */
export function forgetKickedSales(): void {
  kickedSales.clear();
}

function billFormatFor(format: PrintFormat, resolved: BillFormatSettings): BillFormatSettings {
  if (format === 'chemist') return { ...resolved, theme: 'modern', page: 'a5_landscape' };
  if (format === 'chemist_a4') return { ...resolved, theme: 'modern', page: 'a4_full' };
  return resolved;
}

/**
 * Prints a document. The drawer decision is taken synchronously; the returned promise ends
 * when the print has been handed to the printer or the print dialog.
 */
export interface PrintRunOptions {
  /** Never open the cash drawer for this print (a copy that takes no money). */
  noDrawer?: boolean;
}

export function printDocument(
  doc: PrintDoc,
  place: PrintPlace,
  format?: PrintFormat,
  copy: PrintCopy = 'original',
  kind?: BillKind,
  options: PrintRunOptions = {},
): Promise<void> {
  const settings = place.company?.settings ?? null;
  const effective = format ?? defaultFormat(settings);
  const billKind = kind ?? defaultKind(settings);
  const copyDoc = printTimeCopy(doc, settings, billKind, copy);
  const saleId = doc.sale_id;

  if (saleId != null) {
    void apiClient.post(`/sales/${saleId}/printed`, { copy }).catch(() => undefined);
    const title = `Bill ${doc.bill_no || doc.invoice_no}${copy === 'duplicate' ? ' (duplicate)' : ''}`;
    void withPrintJob(
      { kind: 'invoice', title, total_units: 1, payload: { sale_id: saleId, format: effective, copy, kind: billKind } },
      () => undefined,
    ).catch(() => undefined);
  }

  const printer = resolvePrinterSettings(settings);
  const direct = canPrintDirect(printer);
  const kick =
    !options.noDrawer &&
    direct &&
    saleId != null &&
    copy === 'original' &&
    (doc.print_count ?? 0) === 0 &&
    shouldKickDrawer(copyDoc, printer) &&
    !kickedSales.has(saleId);
  if (kick) kickedSales.add(saleId);
  const unmark = () => {
    if (kick && saleId != null) kickedSales.delete(saleId);
  };

  const resolved = resolveBillFormat(settings);
  const rShop = () => receiptShop(place.company, place.branch, settings);
  const htmlReceipt = () => {
    const width = receiptWidth(settings);
    printHtml(<HtmlReceipt doc={copyDoc} shop={rShop()} width={width} />, { pageSize: `${width}mm auto` });
  };

  return (async () => {
    if (effective === 'receipt' && direct) {
      const shop = shopBlock(place.company, place.branch, resolved);
      const number = numberCaption(copyDoc, resolved);
      try {
        const bytes = buildEscPosReceipt(copyDoc, shop, printer, { kick, numberCaption: number.caption, number: number.value });
        await sendToPrinter(bytes, printer);
      } catch (error) {
        unmark();
        console.warn('Direct print failed, using the print dialog', error);
        htmlReceipt();
      }
      return;
    }
    if (kick) void openCashDrawer(printer).catch(unmark);

    if (effective === 'receipt') {
      htmlReceipt();
      return;
    }
    if (effective === 'a4' || effective === 'a5') {
      printHtml(<A4Invoice doc={copyDoc} shop={rShop()} size={effective} />, { pageSize: effective === 'a4' ? 'A4' : 'A5' });
      return;
    }
    const billFormat = billFormatFor(effective, resolved);
    const template = billFormat.theme === 'custom' ? await fetchPrintTemplate(billFormat.template_id) : null;
    printHtml(<BillLayout doc={copyDoc} company={place.company} branch={place.branch} format={billFormat} template={template} />, {
      pageSize: billPageCss(billFormat, template),
      margin: '3mm',
    });
  })();
}

export interface PrintApi {
  /** Prints at once and returns; the printing itself runs on. */
  print: (doc: PrintDoc, format?: PrintFormat, copy?: PrintCopy, kind?: BillKind, options?: PrintRunOptions) => void;
  defaultFormat: PrintFormat;
  defaultKind: BillKind;
}

/** The print entry of the signed-in session's company and branch. */
export function usePrint(): PrintApi {
  const { session } = useAuth();
  const company = session?.company ?? null;
  const branch = session?.branch ?? null;
  const settings = company?.settings ?? null;
  const format = defaultFormat(settings);
  const kind = defaultKind(settings);
  const print = useCallback(
    (doc: PrintDoc, chosen?: PrintFormat, copy: PrintCopy = 'original', billKind?: BillKind, options?: PrintRunOptions) => {
      printDocument(doc, { company, branch }, chosen, copy, billKind, options).catch((error: unknown) => {
        console.error('Printing failed', error);
      });
    },
    [company, branch],
  );
  return useMemo(() => ({ print, defaultFormat: format, defaultKind: kind }), [print, format, kind]);
}
