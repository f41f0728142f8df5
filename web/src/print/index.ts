export * from './print-doc';
export * from './print-helpers';
export * from './escpos';
export * from './printer-settings';
export * from './printer-host';
export * from './bill-format';
export * from './print-template';
export * from './print-jobs';
export * from './receipt-shop';
export { TemplatePage, barcodeFormat, drawBarcode, qrPath, textStyle } from './TemplatePage';
export { BillLayout, payModeText, salesInvoiceDisc } from './BillLayout';
export type { BillLayoutProps } from './BillLayout';
export { HtmlReceipt, A4Invoice } from './ReceiptInvoice';
export { BillPreview, previewBox, PX_PER_MM } from './BillPreview';
export type { BillPreviewProps } from './BillPreview';
export {
  usePrint,
  printDocument,
  defaultFormat,
  defaultKind,
  receiptWidth,
  forgetKickedSales,
  PRINT_FORMATS,
} from './usePrint';
export type { PrintFormat, PrintApi, PrintPlace, PrintRunOptions } from './usePrint';
export * from './labels';
export { BillKindToggle } from './BillKindToggle';
