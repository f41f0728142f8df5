/** Joins the class names that are set. */
export function cls(...names: Array<string | false | null | undefined | 0>): string {
  return names.filter(Boolean).join(' ');
}
