// Records of label printing as the Shop Server sends them.

export type LabelMedia = 'roll' | 'sheet';

export interface LabelTemplateConfig {
  media: LabelMedia;
  label_width: number;
  label_height: number;
  columns: number;
  rows: number;
  page_width: number;
  page_height: number;
  margin_top: number;
  margin_left: number;
  gap_x: number;
  gap_y: number;
  padding: number;
  font_size: number;
  name_font_size: number;
  barcode_type: 'auto' | 'code128' | 'ean13';
  barcode_height: number;
  shop_name: string;
  fields: Record<string, boolean>;
  show_barcode_text: boolean;
  language: 'tspl' | 'zpl';
  printer: string;
  dpi: 203 | 300;
  darkness: number;
  speed: number;
}

export interface LabelTemplate {
  id: number;
  name: string;
  is_default: boolean;
  config: LabelTemplateConfig;
}

export interface LabelPreset {
  key: string;
  name: string;
}

export type LabelElement =
  | { type: 'text'; x: number; y: number; w: number; size: number; align: 'left' | 'center' | 'right'; bold: boolean; text: string }
  | { type: 'qr'; x: number; y: number; size: number; data: string }
  | {
      type: 'barcode';
      x: number;
      y: number;
      w: number;
      h: number;
      data: string;
      symbology: string;
      human: boolean;
      text_size: number;
    };

export interface LabelEntry {
  qty: number;
  elements: LabelElement[];
  [value: string]: unknown;
}

export interface LabelSheetData {
  labels: LabelEntry[];
  template: { name: string; config: LabelTemplateConfig };
  skip: number;
  total: number;
}

export interface LabelLine {
  key: string;
  item_id: number;
  batch_id: number | null;
  item_name: string;
  pack: string;
  batch_no: string | null;
  expiry_date: string | null;
  mrp: number;
  sale_rate: number;
  item_barcode: string | null;
  batch_barcode: string | null;
  received: number | null;
  conversion_factor: number;
  qty: number;
  purchase_item_id?: number;
  /** Lines added by item search: the item's batches, to choose from, and the stock shown. */
  batches?: LabelLineBatch[];
  stock?: number;
}

/** A batch a line added by item search may switch to. */
export interface LabelLineBatch {
  id: number;
  batch_no: string;
  barcode: string | null;
  expiry_date: string | null;
  quantity: number;
  mrp: number;
  sale_rate: number;
}

export type LabelFormat = 'json' | 'pdf' | 'zpl' | 'tspl';

export interface LabelFile {
  blob: Blob;
  filename: string;
  count: number;
}
