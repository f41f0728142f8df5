// The search palette's rows: matching screens first, then the server's hits group by group,
// and where each row leads.
import type { TabParams } from '../../../core/workspace';

export interface SearchHit {
  id: number | string;
  label: string;
  sub?: string | null;
}

export type HitGroup = 'items' | 'customers' | 'suppliers' | 'doctors' | 'sales' | 'purchases';
export type SearchAnswer = Partial<Record<HitGroup, SearchHit[]>>;

export const HIT_GROUPS: ReadonlyArray<{ key: HitGroup; title: string }> = [
  { key: 'items', title: 'Items' },
  { key: 'customers', title: 'Customers' },
  { key: 'suppliers', title: 'Suppliers' },
  { key: 'doctors', title: 'Doctors' },
  { key: 'sales', title: 'Sales' },
  { key: 'purchases', title: 'Purchases' },
];

export const SCREEN_GROUP = 'Open screen';
export const MAX_SCREENS = 5;
export const MIN_SEARCH = 2;

export interface PaletteRow {
  /** Unique within the list. */
  key: string;
  group: string;
  label: string;
  sub?: string | null;
  module: string;
  params?: TabParams;
}

export interface ScreenEntry {
  key: string;
  title: string;
}

/** Where a hit of a group opens. */
export function hitTarget(group: HitGroup, hit: SearchHit): { module: string; params: TabParams } {
  switch (group) {
    case 'items':
      return { module: 'items', params: { id: hit.id } };
    case 'customers':
    case 'suppliers':
      return {
        module: 'ledger',
        params: { partyType: group === 'customers' ? 'customer' : 'supplier', partyId: hit.id, partyName: hit.label },
      };
    case 'doctors':
      return { module: 'doctors', params: { id: hit.id } };
    case 'sales':
      return { module: 'sales-history', params: { saleId: hit.id } };
    case 'purchases':
      return { module: 'purchase-history', params: { purchaseId: hit.id } };
  }
}

/** The rows for the text: up to five screens whose title holds it, then the hits in group order. */
export function paletteRows(text: string, screens: readonly ScreenEntry[], answer: SearchAnswer | null): PaletteRow[] {
  const needle = text.trim().toLowerCase();
  const rows: PaletteRow[] = [];
  if (needle) {
    for (const screen of screens) {
      if (rows.length >= MAX_SCREENS) break;
      if (screen.title.toLowerCase().includes(needle))
        rows.push({ key: `screen:${screen.key}`, group: SCREEN_GROUP, label: screen.title, module: screen.key });
    }
  }
  if (answer) {
    for (const { key, title } of HIT_GROUPS) {
      const hits = Array.isArray(answer[key]) ? answer[key] : [];
      for (const hit of hits) {
        if (!hit || typeof hit !== 'object') continue;
        const target = hitTarget(key, hit);
        rows.push({ key: `${key}:${String(hit.id)}`, group: title, label: String(hit.label ?? ''), sub: hit.sub ?? null, ...target });
      }
    }
  }
  return rows;
}
