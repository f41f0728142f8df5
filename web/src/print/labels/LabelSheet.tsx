// The pages of laid-out labels, drawn in millimetres from the server's elements.
import type { CSSProperties } from 'react';
import { drawBarcode, qrPath } from '../TemplatePage';
import { encodableAs, invalidBarcodeText, paginateLabels } from './label-rules';
import type { LabelElement, LabelEntry, LabelTemplateConfig } from './label-types';

const mm = (v: number) => `${Math.round(v * 100) / 100}mm`;

function Element({ e }: { e: LabelElement }) {
  if (e.type === 'text') {
    const style: CSSProperties = {
      position: 'absolute',
      left: mm(e.x),
      top: mm(e.y),
      width: mm(e.w),
      fontSize: `${Math.round((e.size / 0.3528) * 100) / 100}pt`,
      lineHeight: 1.1,
      fontFamily: 'Arial, sans-serif',
      fontWeight: e.bold ? 700 : 400,
      textAlign: e.align,
      whiteSpace: 'nowrap',
      overflow: 'hidden',
      color: '#000',
    };
    return <div style={style}>{e.text}</div>;
  }
  if (e.type === 'qr') {
    const qr = qrPath(e.data);
    if (!qr) return null;
    return (
      <svg
        style={{ position: 'absolute', left: mm(e.x), top: mm(e.y), width: mm(e.size), height: mm(e.size) }}
        viewBox={`0 0 ${qr.size} ${qr.size}`}
        shapeRendering="crispEdges"
      >
        <path d={qr.d} fill="#000" />
      </svg>
    );
  }
  const drawing = encodableAs(e.symbology, e.data) ? drawBarcode(e.data, e.symbology === 'ean13' ? 'ean13' : 'code128', false) : null;
  if (!drawing) {
    return (
      <div style={{ position: 'absolute', left: mm(e.x), top: mm(e.y), width: mm(e.w), color: '#c00', fontSize: '6pt' }}>
        {invalidBarcodeText(e.data)}
      </div>
    );
  }
  return (
    <>
      <svg
        style={{ position: 'absolute', left: mm(e.x), top: mm(e.y), width: mm(e.w), height: mm(e.h) }}
        viewBox={`0 0 ${drawing.width} ${drawing.height}`}
        preserveAspectRatio="none"
        dangerouslySetInnerHTML={{ __html: drawing.inner }}
      />
      {e.human ? (
        <div
          style={{
            position: 'absolute',
            left: mm(e.x),
            top: mm(e.y + e.h + 0.2),
            width: mm(e.w),
            textAlign: 'center',
            fontSize: `${Math.round((e.text_size / 0.3528) * 100) / 100}pt`,
            lineHeight: 1.1,
            fontFamily: 'Arial, sans-serif',
            color: '#000',
          }}
        >
          {e.data}
        </div>
      ) : null}
    </>
  );
}

export interface LabelSheetProps {
  labels: readonly LabelEntry[];
  config: LabelTemplateConfig;
  skip?: number;
  maxPages?: number;
  outline?: boolean;
}

/** Each page a box of the page size; cells by column and row, clipping their contents. */
export function LabelSheet({ labels, config, skip = 0, maxPages, outline = false }: LabelSheetProps) {
  const pages = paginateLabels(labels, config, skip);
  const shown = maxPages === undefined ? pages : pages.slice(0, maxPages);
  const roll = config.media === 'roll';
  return (
    <div className="label-sheet">
      {shown.map((cells, p) => (
        <div
          key={p}
          className="label-page"
          style={{
            position: 'relative',
            width: mm(config.page_width),
            height: mm(config.page_height - 0.4),
            overflow: 'hidden',
            background: '#fff',
            breakAfter: p < shown.length - 1 ? 'page' : 'auto',
          }}
        >
          {cells.map((label, r) => {
            const column = r % config.columns;
            const row = Math.floor(r / config.columns);
            const style: CSSProperties = {
              position: 'absolute',
              left: mm(config.margin_left + column * (config.label_width + config.gap_x)),
              top: mm((roll ? 0 : config.margin_top) + row * (config.label_height + config.gap_y)),
              width: mm(config.label_width),
              height: mm(config.label_height),
              overflow: 'hidden',
              boxSizing: 'border-box',
            };
            if (!label) {
              if (!outline) return null;
              return (
                <div
                  key={r}
                  data-empty=""
                  style={{ ...style, background: 'repeating-linear-gradient(45deg, #eee 0 2px, transparent 2px 6px)' }}
                />
              );
            }
            return (
              <div key={r} className="label-cell" style={outline ? { ...style, outline: '1px dashed #999' } : style}>
                {label.elements.map((e, i) => (
                  <Element key={i} e={e} />
                ))}
              </div>
            );
          })}
        </div>
      ))}
    </div>
  );
}
