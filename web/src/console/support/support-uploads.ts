// Cell rules of "Support Data".
import type { BadgeTone } from '../../kit';
import { formatDateTime } from '../../kit';

export interface SupportUpload {
  id: number;
  uuid: string;
  created_at: string;
  company?: { id?: number; name: string } | null;
  shop_name?: string | null;
  uploaded_by?: string | null;
  ticket_ref?: string | null;
  reason?: string | null;
  size?: number | string | null;
  status: string;
  expires_at?: string | null;
  deletion_proof?: string | null;
}

/** Bytes as megabytes with one decimal: 1,572,864 -> "1.5 MB". */
export function uploadSizeText(size: SupportUpload['size']): string {
  const n = Number(size ?? 0);
  return `${(Number.isFinite(n) ? n / 1_048_576 : 0).toFixed(1)} MB`;
}

export function uploadTone(status: string): BadgeTone {
  if (status === 'deleted') return 'gray';
  if (status === 'repaired') return 'green';
  return 'blue';
}

/** The muted line under the status: the proof of a deleted copy, else when it will be deleted. */
export function uploadNote(row: Pick<SupportUpload, 'status' | 'deletion_proof' | 'expires_at'>): string {
  if (row.status === 'deleted') return row.deletion_proof ?? '';
  return row.expires_at ? `deleted on ${formatDateTime(row.expires_at)}` : '';
}

export const uploadShop = (row: SupportUpload): string => row.company?.name ?? row.shop_name ?? '';
