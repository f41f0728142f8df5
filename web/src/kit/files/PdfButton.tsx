import { FileDown } from 'lucide-react';
import { useState } from 'react';
import { errorMessage } from '../../core/http';
import { useToast } from '../toast/ToastProvider';
import { downloadPdf } from './pdf';
import type { DocumentParams } from './types';

export interface PdfButtonProps {
  path: string;
  params?: DocumentParams;
  /** The file name when the server gives none. */
  name?: string;
  label?: string;
  className?: string;
}

/** Downloads a PDF made by the Shop Server; a failure is an error toast and the button stays usable. */
export function PdfButton({ path, params, name, label = 'PDF', className = 'btn' }: PdfButtonProps) {
  const toast = useToast();
  const [busy, setBusy] = useState(false);
  const run = async () => {
    setBusy(true);
    try {
      await downloadPdf(path, params, name);
    } catch (failure) {
      toast.error(errorMessage(failure, 'Could not create the PDF'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <button type="button" className={className} title="Download PDF" disabled={busy} onClick={() => void run()}>
      {busy ? (
        '…'
      ) : (
        <>
          <FileDown size={14} aria-hidden /> {label}
        </>
      )}
    </button>
  );
}
