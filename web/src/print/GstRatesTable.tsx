// The GST summary of a printed bill: taxable value and tax per rate, IGST on an inter-state
// bill, else CGST and SGST.
import type { CSSProperties } from 'react';
import { formatNumber } from '../core/money';
import type { PrintDoc } from './print-doc';

const right: CSSProperties = { textAlign: 'right' };

export function GstRatesTable({
  doc,
  className,
  style,
  rateHeadStyle,
  rateCellStyle,
  numStyle = right,
  rateHead = 'GST%',
}: {
  doc: Pick<PrintDoc, 'gst' | 'igst'>;
  className: string;
  style: CSSProperties;
  rateHeadStyle: CSSProperties;
  rateCellStyle?: CSSProperties;
  numStyle?: CSSProperties;
  rateHead?: string;
}) {
  const inter = doc.igst > 0;
  return (
    <table className={className} style={style}>
      <thead>
        <tr>
          <th style={rateHeadStyle}>{rateHead}</th>
          <th style={numStyle}>Taxable</th>
          {inter ? (
            <th style={numStyle}>IGST</th>
          ) : (
            <>
              <th style={numStyle}>CGST</th>
              <th style={numStyle}>SGST</th>
            </>
          )}
        </tr>
      </thead>
      <tbody>
        {doc.gst.map((row) => (
          <tr key={row.rate}>
            <td style={rateCellStyle}>{row.rate}%</td>
            <td style={numStyle}>{formatNumber(row.taxable)}</td>
            {inter ? (
              <td style={numStyle}>{formatNumber(row.igst)}</td>
            ) : (
              <>
                <td style={numStyle}>{formatNumber(row.cgst)}</td>
                <td style={numStyle}>{formatNumber(row.sgst)}</td>
              </>
            )}
          </tr>
        ))}
      </tbody>
    </table>
  );
}
