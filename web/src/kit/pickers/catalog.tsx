// Rows of the maker's master catalogue, in the item search and in master lists: how they are
// recognised, shown and made into records of the shop ("adoption").
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, type ReactNode } from 'react';
import { invalidatePrefixes } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { catalogHitAsLookup, type Id, type ItemLookupHit } from '../../core/records';
import { Badge } from '../badges/Badge';
import { useToast } from '../toast/ToastProvider';

/** Shown when an adoption answers without a usable record. */
export const ADOPT_FAILED_TEXT = 'Could not add this medicine';

/** True for a list row of the catalogue that is not yet a record of the shop. */
export function isCatalogRow(row: unknown): boolean {
  return !!row && typeof row === 'object' && (row as { source?: unknown }).source === 'catalog';
}

/** A catalogue row as an item hit (every lookup member present). */
export const catalogLookupHit = catalogHitAsLookup;

/** True for an item hit that stands for a catalogue row (picking it adopts the row first). */
export function isCatalogHit(hit: ItemLookupHit): boolean {
  return hit.catalog_id !== undefined && hit.catalog_id !== null && Number(hit.id) < 0;
}

function same(a: unknown, t: string): boolean {
  return a !== null && a !== undefined && a !== '' && String(a).toLowerCase() === t;
}

/**
 * True when the hit matches the typed text exactly: the server marked a matched batch, or the
 * item's code or barcode, or one batch's number or barcode, equals the text ignoring case.
 */
export function isExactHit(hit: ItemLookupHit, text: string): boolean {
  const t = text.trim().toLowerCase();
  if (!t) return false;
  if (hit.matched_batch_id !== undefined && hit.matched_batch_id !== null) return true;
  if (same(hit.code, t) || same(hit.barcode, t)) return true;
  return (hit.batches ?? []).some((b) => same(b.batch_no, t) || same(b.barcode, t));
}

function positiveId(value: unknown): number | null {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof n === 'number' && Number.isInteger(n) && n > 0 ? n : null;
}

/**
 * Adds a catalogue medicine to the shop (POST /items/adopt) and answers the new shop item; an
 * answer without an item that has a positive id fails with "Could not add this medicine".
 */
export async function adoptCatalogItem(catalogId: Id): Promise<Record<string, unknown> & { id: number }> {
  const body = (await apiClient.post<{ data?: Record<string, unknown> }>('/items/adopt', { catalog_id: catalogId })).data;
  const item = body?.data;
  const id = positiveId(item?.id);
  if (!item || typeof item !== 'object' || id === null) throw new Error(ADOPT_FAILED_TEXT);
  return { ...item, id };
}

/** The "Source" column of a master list that shows catalogue rows. */
export const catalogSourceColumn = {
  key: '_source',
  label: 'Source',
  width: 130,
  render: (row: unknown): ReactNode =>
    isCatalogRow(row) ? <Badge tone="blue">Quillmere</Badge> : <span className="muted">My shop</span>,
  csv: (row: unknown): string => (isCatalogRow(row) ? 'Quillmere' : 'My shop'),
};

interface SourceRow {
  id?: unknown;
  source?: unknown;
  catalog_id?: unknown;
  name?: unknown;
}

/**
 * For a master list at `path`: a function of a row answering the row's id in the shop. A shop
 * row answers its own id; a catalogue row is adopted first (items through /items/adopt, every
 * other master through /default-masters/adopt) and answers the new record's id, or null when
 * the adoption failed (shown as an error toast).
 */
export function useAdoptCatalogRow(path: string): (row: SourceRow) => Promise<Id | null> {
  const client = useQueryClient();
  const toast = useToast();
  return useCallback(
    async (row: SourceRow) => {
      if (!isCatalogRow(row)) return (row.id as Id | undefined) ?? null;
      const url = path === '/items' ? '/items/adopt' : '/default-masters/adopt';
      try {
        const body = (await apiClient.post<{ data?: { id?: unknown } }>(url, { catalog_id: row.catalog_id })).data;
        const id = positiveId(body?.data?.id);
        void invalidatePrefixes(client, path);
        if (id !== null) toast.success(`"${String(row.name ?? '')}" added to your shop from the Quillmere masters.`);
        return id;
      } catch (error) {
        toast.error(errorMessage(error));
        return null;
      }
    },
    [client, path, toast],
  );
}
