// Draws a print template for a print document (or label values): one page of absolutely
// placed elements in mm. Images are taken only as image data URLs; every text is text.
import JsBarcode from 'jsbarcode';
import QRCode from 'qrcode';
import type { CSSProperties, ReactElement } from 'react';
import { formatNumber, round2, toNumber } from '../core/money';
import { safeImageUrl } from './bill-format';
import {
  BARCODE_SYMBOLOGIES,
  FONT_STACKS,
  fieldValue,
  itemTableRows,
  type FontFamily,
  type ItemColumn,
  type PrintTemplate,
  type TemplateContext,
  type TemplateElement,
} from './print-template';
import type { PrintDoc, PrintLine } from './print-doc';
import { discountPercent, mfgCode, mrpTotal, printExpiry, printQty, qtyPack } from './print-helpers';

type Props = Record<string, unknown>;

const num = (value: unknown, fallback: number): number => {
  const n = toNumber(value);
  return value === undefined || value === null || value === '' || !Number.isFinite(n) ? fallback : n;
};
const str = (value: unknown): string => (typeof value === 'string' ? value : '');

function fontStack(props: Props, templateFont: string | undefined): string {
  const family = str(props.fontFamily) || templateFont || 'sans';
  return FONT_STACKS[family as FontFamily] ?? FONT_STACKS.sans;
}

/** The text style of an element's props. */
export function textStyle(props: Props, templateFont?: string): CSSProperties {
  const border = num(props.border, 0);
  const color = str(props.color) || '#000';
  const align = str(props.align);
  return {
    fontSize: `${num(props.fontSize, 9)}pt`,
    fontWeight: props.bold ? 700 : 400,
    fontStyle: props.italic ? 'italic' : 'normal',
    textAlign: align === 'center' || align === 'right' ? align : 'left',
    color,
    fontFamily: fontStack(props, templateFont),
    border: border > 0 ? `${border}mm solid ${color}` : undefined,
    background: str(props.fill) || undefined,
    lineHeight: 1.2,
    boxSizing: 'border-box',
  };
}

/** The JsBarcode format of a symbology id; Code 128 for anything unknown. */
export function barcodeFormat(symbology: unknown): string {
  return BARCODE_SYMBOLOGIES.find((s) => s.id === symbology)?.format ?? 'CODE128';
}

interface BarcodeDrawing {
  width: number;
  height: number;
  inner: string;
  format: string;
}

function tryBarcode(value: string, format: string, human: boolean): BarcodeDrawing | null {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  let valid = true;
  try {
    JsBarcode(svg, value, {
      format,
      displayValue: human,
      margin: 0,
      height: 40,
      width: 1.4,
      fontSize: 12,
      textMargin: 0,
      valid: (ok: boolean) => {
        valid = ok;
      },
    });
  } catch {
    return null;
  }
  if (!valid) return null;
  const width = num(svg.getAttribute('width')?.replace('px', ''), 0);
  const height = num(svg.getAttribute('height')?.replace('px', ''), 0);
  if (width <= 0 || height <= 0) return null;
  return { width, height, inner: svg.innerHTML, format };
}

/** Bars of a value in the symbology; a value it refuses is drawn as Code 128; null if that fails too. */
export function drawBarcode(value: string, symbology: unknown, human: boolean): BarcodeDrawing | null {
  const text = value === '' ? '0' : value;
  const format = barcodeFormat(symbology);
  return tryBarcode(text, format, human) ?? (format === 'CODE128' ? null : tryBarcode(text, 'CODE128', human));
}

/** The dark modules of a QR code (error correction M) as one SVG path, or null. */
export function qrPath(value: string): { size: number; d: string } | null {
  try {
    const qr = QRCode.create(value === '' ? ' ' : value, { errorCorrectionLevel: 'M' });
    const size = qr.modules.size;
    let d = '';
    for (let row = 0; row < size; row++) {
      for (let col = 0; col < size; col++) {
        if (qr.modules.get(row, col)) d += `M${col} ${row}h1.02v1.02h-1.02z`;
      }
    }
    return { size, d };
  } catch {
    return null;
  }
}

function valueOf(props: Props, ctx: TemplateContext): string {
  const key = str(props.field);
  return key ? fieldValue(key, ctx) : str(props.text);
}

function itemCell(key: string, line: PrintLine, index: number, gstBill: boolean): string {
  switch (key) {
    case 'sr':
      return String(index + 1);
    case 'qty':
      return printQty(line.quantity);
    case 'pack':
      return line.pack ? `x ${line.pack.replace(/\s+/g, '')}` : '';
    case 'qty_pack':
      return qtyPack(line.quantity, line.pack);
    case 'name':
      return line.name;
    case 'hsn':
      return gstBill ? (line.hsn ?? '').slice(0, 8) : '';
    case 'mfg':
      return mfgCode(line.mfr);
    case 'batch':
      return line.batch_no ?? '';
    case 'expiry':
      return printExpiry(line.expiry);
    case 'mrp':
      return formatNumber(line.mrp);
    case 'rate':
      return formatNumber(line.rate);
    case 'amount':
      return formatNumber(line.amount);
    case 'disc':
      return line.discount_percent ? String(line.discount_percent) : '';
    case 'gst':
      return gstBill ? String(line.gst_rate) : '';
    default:
      return '';
  }
}

function ItemsTable({ element, ctx, font }: { element: TemplateElement; ctx: TemplateContext; font?: string }) {
  const props = element.props;
  const gstBill = ctx.doc.gst_bill !== false;
  const columns = (Array.isArray(props.columns) ? (props.columns as ItemColumn[]) : []).filter(
    (column) => gstBill || (column.key !== 'gst' && column.key !== 'hsn'),
  );
  const R = num(props.rowHeight, 4.2) || 4.2;
  const showHeader = props.showHeader !== false;
  const grid = str(props.grid) || 'none';
  const rows = itemTableRows(element.h, R, showHeader, props.maxRows);
  const lines = ctx.doc.lines.slice(0, rows);
  if (ctx.doc.lines.length > rows && !ctx.sample) {
    console.warn(`The bill has ${ctx.doc.lines.length} lines; its item table shows ${rows}.`);
  }
  const cell = (column: ItemColumn, extra: CSSProperties = {}): CSSProperties => ({
    width: `${num(column.width, 10)}mm`,
    maxWidth: `${num(column.width, 10)}mm`,
    textAlign: column.align,
    whiteSpace: 'nowrap',
    overflow: 'hidden',
    padding: '0 0.5mm',
    height: `${R}mm`,
    border: grid === 'grid' ? '0.2mm solid #000' : undefined,
    ...extra,
  });
  return (
    <table style={{ ...textStyle(props, font), borderCollapse: 'collapse', tableLayout: 'fixed', width: '100%' }} data-el="items">
      {showHeader && (
        <thead>
          <tr style={{ borderBottom: grid === 'none' ? undefined : '0.3mm solid #000' }}>
            {columns.map((column) => (
              <th key={column.key} style={cell(column, { fontWeight: 700, borderBottom: grid !== 'none' ? '0.3mm solid #000' : undefined })}>
                {column.label}
              </th>
            ))}
          </tr>
        </thead>
      )}
      <tbody>
        {lines.map((line, index) => (
          <tr key={index} style={{ borderBottom: grid === 'rows' ? '0.15mm solid #888' : undefined }}>
            {columns.map((column) => (
              <td
                key={column.key}
                style={cell(column, column.key === 'name' || column.key === 'qty' ? { fontWeight: 600 } : {})}
              >
                {itemCell(column.key, line, index, gstBill)}
              </td>
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function GstSummary({ element, doc, font }: { element: TemplateElement; doc: PrintDoc; font?: string }) {
  if (doc.gst_bill === false) return null;
  const right: CSSProperties = { textAlign: 'right', padding: '0 0.5mm' };
  return (
    <table style={{ ...textStyle(element.props, font), borderCollapse: 'collapse', width: '100%' }} data-el="gst_summary">
      <thead>
        <tr>
          <th style={{ textAlign: 'left' }}>GST%</th>
          <th style={right}>Taxable</th>
          <th style={right}>CGST</th>
          <th style={right}>SGST</th>
          <th style={right}>IGST</th>
        </tr>
      </thead>
      <tbody>
        {doc.gst.map((row) => (
          <tr key={row.rate}>
            <td>{row.rate}%</td>
            <td style={right}>{formatNumber(row.taxable)}</td>
            <td style={right}>{formatNumber(row.cgst)}</td>
            <td style={right}>{formatNumber(row.sgst)}</td>
            <td style={right}>{row.igst ? formatNumber(row.igst) : ''}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function Totals({ element, doc, font }: { element: TemplateElement; doc: PrintDoc; font?: string }) {
  const props = element.props;
  const keys = Array.isArray(props.rows) ? (props.rows as string[]) : ['gross', 'discount', 'net'];
  const gstBill = doc.gst_bill !== false;
  const size = num(props.fontSize, 9);
  const rows: ReactElement[] = [];
  const row = (key: string, label: string, amount: string, style: CSSProperties = {}) =>
    rows.push(
      <tr key={key} style={style}>
        <td>{label}</td>
        <td style={{ textAlign: 'right' }}>{amount}</td>
      </tr>,
    );
  const less = round2(doc.item_discount + doc.bill_discount);
  for (const key of keys) {
    if (key === 'gross') row(key, 'Amount', formatNumber(doc.gross));
    else if (key === 'discount')
      row(key, less > 0 ? `Less ${discountPercent(doc).toFixed(2)}%` : 'Less', less > 0 ? formatNumber(less) : '');
    else if (key === 'taxable' && gstBill) row(key, 'Taxable', formatNumber(doc.taxable));
    else if (key === 'gst' && gstBill) row(key, 'GST', formatNumber(round2(doc.cgst + doc.sgst + doc.igst)));
    else if (key === 'round_off' && Math.abs(doc.round_off) > 0.004) row(key, 'Round Off', formatNumber(doc.round_off));
    else if (key === 'net') row(key, 'Net Amount', formatNumber(doc.net), { fontWeight: 800, fontSize: `${size * 1.25}pt` });
    else if (key === 'mrp_total') row(key, 'MRP Total', formatNumber(mrpTotal(doc)));
    else if (key === 'saved') row(key, 'You saved', formatNumber(Math.max(0, mrpTotal(doc) - doc.net)));
  }
  return (
    <table style={{ ...textStyle(props, font), borderCollapse: 'collapse', width: '100%' }} data-el="totals">
      <tbody>{rows}</tbody>
    </table>
  );
}

function ElementBody({ element, ctx, font }: { element: TemplateElement; ctx: TemplateContext; font?: string }) {
  const props = element.props ?? {};
  switch (element.type) {
    case 'text':
    case 'field': {
      const raw = valueOf(props, ctx);
      const shown = raw === '' ? '' : `${str(props.prefix)}${raw}${str(props.suffix)}`;
      const rotate = num(props.rotate, 0);
      const style: CSSProperties = { ...textStyle(props, font), width: '100%', height: '100%', overflow: 'hidden' };
      if (rotate === 90 || rotate === 270) {
        return (
          <div
            style={{
              ...style,
              position: 'absolute',
              left: '50%',
              top: '50%',
              width: `${element.h}mm`,
              height: `${element.w}mm`,
              whiteSpace: 'nowrap',
              transform: `translate(-50%, -50%) rotate(${rotate}deg)`,
            }}
          >
            {shown}
          </div>
        );
      }
      return <div style={{ ...style, whiteSpace: 'pre-wrap', overflowWrap: 'anywhere' }}>{shown}</div>;
    }
    case 'line': {
      const border = num(props.border, 0.3) || 0.3;
      const edge = `${border}mm ${props.dash ? 'dashed' : 'solid'} ${str(props.color) || '#000'}`;
      return element.h <= element.w ? (
        <div data-line="horizontal" style={{ borderTop: edge, width: '100%' }} />
      ) : (
        <div data-line="vertical" style={{ borderLeft: edge, height: '100%' }} />
      );
    }
    case 'rect': {
      const border = num(props.border, 0);
      return (
        <div
          style={{
            width: '100%',
            height: '100%',
            boxSizing: 'border-box',
            border: border > 0 ? `${border}mm ${props.dash ? 'dashed' : 'solid'} ${str(props.color) || '#000'}` : undefined,
            borderRadius: `${num(props.radius, 0)}mm`,
            background: str(props.fill) || undefined,
          }}
        />
      );
    }
    case 'image': {
      const src = props.src === 'logo' ? safeImageUrl(ctx.fmt.logo) : safeImageUrl(props.src);
      if (!src) {
        return ctx.sample ? (
          <div style={{ width: '100%', height: '100%', border: '0.3mm dashed #999', color: '#999', display: 'grid', placeItems: 'center' }}>
            Logo
          </div>
        ) : null;
      }
      return <img src={src} alt="" style={{ width: '100%', height: '100%', objectFit: 'contain' }} />;
    }
    case 'barcode': {
      const drawing = drawBarcode(valueOf(props, ctx), props.symbology, props.human === true);
      if (!drawing) return null;
      return (
        <svg
          data-format={drawing.format}
          viewBox={`0 0 ${drawing.width} ${drawing.height}`}
          preserveAspectRatio="none"
          width="100%"
          height="100%"
          dangerouslySetInnerHTML={{ __html: drawing.inner }}
        />
      );
    }
    case 'qr': {
      const qr = qrPath(valueOf(props, ctx));
      if (!qr) return null;
      return (
        <svg viewBox={`0 0 ${qr.size} ${qr.size}`} width="100%" height="100%" shapeRendering="crispEdges">
          <path d={qr.d} fill="#000" />
        </svg>
      );
    }
    case 'items':
      return <ItemsTable element={element} ctx={ctx} font={font} />;
    case 'gst_summary':
      return <GstSummary element={element} doc={ctx.doc} font={font} />;
    case 'totals':
      return <Totals element={element} doc={ctx.doc} font={font} />;
    default:
      return null;
  }
}

/** One page of a template; the background image only when `showBackground` is set. */
export function TemplatePage({
  template,
  ctx,
  showBackground,
}: {
  template: PrintTemplate;
  ctx: TemplateContext;
  showBackground: boolean;
}) {
  const background = showBackground ? safeImageUrl(template.background) : null;
  const options = template.options ?? { offset_x: 0, offset_y: 0, font_family: 'sans' };
  const font = str(options.font_family) || 'sans';
  return (
    <div
      className="template-page"
      style={{
        position: 'relative',
        width: `${num(template.page_width_mm, 50)}mm`,
        height: `${num(template.page_height_mm, 25)}mm`,
        overflow: 'hidden',
        background: '#fff',
        color: '#000',
      }}
    >
      {background && (
        <img
          src={background}
          alt=""
          style={{
            position: 'absolute',
            inset: 0,
            width: '100%',
            height: '100%',
            opacity: Math.min(1, Math.max(0.1, num(template.background_opacity, 0.5))),
          }}
        />
      )}
      <div
        style={{
          position: 'absolute',
          inset: 0,
          transform: `translate(${num(options.offset_x, 0)}mm, ${num(options.offset_y, 0)}mm)`,
        }}
      >
        {(template.elements ?? []).map((element) => (
          <div
            key={element.id}
            data-type={element.type}
            style={{
              position: 'absolute',
              left: `${num(element.x, 0)}mm`,
              top: `${num(element.y, 0)}mm`,
              width: `${num(element.w, 0)}mm`,
              height: `${num(element.h, 0)}mm`,
              overflow: 'hidden',
            }}
          >
            <ElementBody element={element} ctx={ctx} font={font} />
          </div>
        ))}
      </div>
    </div>
  );
}
