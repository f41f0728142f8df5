/** An object as JSON indented by two spaces, or "-" when there is none. */
export function JsonBlock({ value }: { value: unknown }) {
  if (value === null || value === undefined) return <p className="muted">-</p>;
  return <pre className="sa-json">{JSON.stringify(value, null, 2)}</pre>;
}
