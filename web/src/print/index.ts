export * from './print-doc';
export * from './print-helpers';
export * from './escpos';
export * from './printer-settings';
export * from './printer-host';
