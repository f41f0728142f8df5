// Label lines and label jobs from the Shop Server.
import { apiClient, filenameFromDisposition } from '../../core/http';
import { readFailure } from '../../kit/files/pdf';
import { labelCount, labelDownloadName } from './label-rules';
import type { LabelFile, LabelFormat, LabelLine, LabelSheetData } from './label-types';

export type LabelLinesRequest =
  | { source: 'purchase'; purchase_id: number; mode: 'pack' | 'unit' }
  | { source: 'items' | 'batches'; ids: number[] }
  | { source: 'category' | 'manufacturer'; ids: number[] }
  | { source: 'rack'; rack: string }
  | { source: 'price_change'; since: string }
  | { source: 'stock' };

export interface LabelLinesAnswer {
  lines: LabelLine[];
  purchase?: { id: number; entry_no: string; invoice_no: string };
}

export interface LabelJobRequest {
  template_id: number | null;
  barcode?: 'batch' | 'item';
  purchase_id?: number | null;
  mode?: 'pack' | 'unit';
  skip?: number;
  preview?: boolean;
  sample?: boolean;
  template?: Record<string, unknown>;
  lines?: { item_id: number; batch_id: number | null; qty: number; key: string }[];
}

export async function fetchLabelLines(body: LabelLinesRequest): Promise<LabelLinesAnswer> {
  const response = await apiClient.post<{ data: LabelLinesAnswer }>('/labels/lines', body);
  return response.data.data;
}

export async function fetchLabelJob(request: LabelJobRequest): Promise<LabelSheetData> {
  const response = await apiClient.post<{ data: LabelSheetData }>('/labels/jobs', { ...request, format: 'json' });
  return response.data.data;
}

export async function downloadLabelFile(request: LabelJobRequest, format: Exclude<LabelFormat, 'json'>): Promise<LabelFile> {
  const response = await apiClient
    .post<Blob>('/labels/jobs', { ...request, format }, { responseType: 'blob' })
    .catch(readFailure);
  const headers = response.headers as Record<string, unknown>;
  const header = (name: string): unknown => headers[name] ?? headers[name.toLowerCase()];
  const disposition = header('Content-Disposition');
  return {
    blob: response.data,
    filename: labelDownloadName(filenameFromDisposition(typeof disposition === 'string' ? disposition : undefined), format),
    count: labelCount(header('X-Label-Count')),
  };
}
