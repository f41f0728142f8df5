// PDFs made by the Shop Server: downloaded under the server's file name, or opened in a new window.
import { fetchBlob } from '../../core/http';
import { saveBlob } from '../../core/download';
import type { DocumentParams } from './types';

/** A failed file request holds its JSON answer as bytes: read it, so that the server's message shows. */
export async function readFailure(error: unknown): Promise<never> {
  const response = (error as { response?: { data?: unknown } } | null)?.response;
  if (response && response.data instanceof Blob) {
    try {
      response.data = JSON.parse(await response.data.text()) as unknown;
    } catch {
      /* not JSON: the status tells what happened */
    }
  }
  throw error;
}

export async function downloadPdf(
  path: string,
  params: DocumentParams = {},
  fallbackName = 'document.pdf',
  inline = false,
): Promise<void> {
  const { blob, filename } = await fetchBlob(path, inline ? { ...params, inline: 1 } : params).catch(readFailure);
  if (inline) {
    const url = URL.createObjectURL(new Blob([blob], { type: 'application/pdf' }));
    window.open(url, '_blank', 'noopener,noreferrer');
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
    return;
  }
  saveBlob(blob, filename || fallbackName);
}
