// The bar graph of a result's leading rows.
import type { BarGraph } from './sm-report';

export function ReportBarGraph({ graph }: { graph: BarGraph }) {
  return (
    <figure className="sr-graph" aria-label={graph.caption}>
      <figcaption>{graph.caption}</figcaption>
      {graph.bars.map((bar, i) => (
        <div key={i} className="sr-bar" title={bar.hint}>
          <span className="sr-bar-name">{bar.name}</span>
          <span className="sr-bar-track">
            <span className="sr-bar-fill" style={{ width: `${bar.percent}%` }} />
          </span>
          <span className="sr-bar-value num">{bar.text}</span>
        </div>
      ))}
    </figure>
  );
}
