import { Send } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useAuth } from '../../core/session';
import { PdfButton } from './PdfButton';
import { SendDialog } from './SendDialog';

export interface BillActionsProps {
  saleId: number | string;
  invoiceNo: string;
  kind?: string;
  copy?: string;
}

/** A bill's PDF button and, for users who may send documents, its Send button. */
export function BillActions({ saleId, invoiceNo, kind, copy }: BillActionsProps) {
  const { can } = useAuth();
  const [sending, setSending] = useState(false);
  const extra = useMemo(() => ({ kind, copy }), [kind, copy]);
  return (
    <>
      <PdfButton path={`/sales/${saleId}/pdf`} params={extra} name={`${invoiceNo}.pdf`} />
      {can('documents.send') ? (
        <>
          <button type="button" className="btn" onClick={() => setSending(true)}>
            <Send size={14} aria-hidden /> Send
          </button>
          <SendDialog
            open={sending}
            onClose={() => setSending(false)}
            base={`/sales/${saleId}`}
            title={`Send bill ${invoiceNo}`}
            extra={extra}
          />
        </>
      ) : null}
    </>
  );
}
