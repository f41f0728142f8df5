export { copyText, printHtml, saveBlob } from './files';
export type { AndroidPrintPlugin, PrintOptions } from './files';
