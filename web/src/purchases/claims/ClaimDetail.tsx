// One claim memo: its print as the body, "Print memo", and for a manager of a pending memo
// "Edit" and "Cancel".
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { invalidatePrefixes, useOne } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import type { Claim, Id } from '../../core/records';
import { useAuth } from '../../core/session';
import { ErrorState, Loading, Modal, printHtml, useDialogs, useToast } from '../../kit';
import { ClaimPrint } from './ClaimPrint';
import { CANCELLED_TEXT, CLAIM_STALE_PATHS, statusText } from './claim-rules';

export interface ClaimDetailProps {
  id: Id;
  onClose: () => void;
  onEdit: (claim: Claim) => void;
}

export function ClaimDetail({ id, onClose, onEdit }: ClaimDetailProps) {
  const query = useOne<Claim>('/claims', id);
  const { can, session } = useAuth();
  const toast = useToast();
  const dialogs = useDialogs();
  const client = useQueryClient();
  const [busy, setBusy] = useState(false);
  const claim = query.data;
  const shopName = session?.company?.name ?? '';

  const print = () => {
    if (claim) printHtml(<ClaimPrint claim={claim} shopName={shopName} />, { pageSize: 'A4', margin: '10mm', title: claim.claim_no });
  };

  const cancel = async () => {
    if (!claim || busy) return;
    const reason = await dialogs.prompt('Reason for cancelling this claim memo?', {
      title: `Cancel ${claim.claim_no}`,
      required: true,
      danger: true,
    });
    if (reason == null) return;
    setBusy(true);
    try {
      await apiClient.post(`/claims/${claim.id}/cancel`, { reason });
      toast.success(CANCELLED_TEXT);
      void invalidatePrefixes(client, ...CLAIM_STALE_PATHS);
      onClose();
    } catch (failure) {
      toast.error(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  const editable = claim?.status === 'pending' && can('claims.manage');
  const footer = claim ? (
    <>
      <button type="button" className="btn" onClick={print}>
        Print memo
      </button>
      {editable ? (
        <>
          <button type="button" className="btn" disabled={busy} onClick={() => onEdit(claim)}>
            Edit
          </button>
          <button type="button" className="btn btn-danger" disabled={busy} onClick={() => void cancel()}>
            Cancel
          </button>
        </>
      ) : null}
    </>
  ) : null;

  return (
    <Modal open size="xl" onClose={onClose} title={claim ? `${claim.claim_no} - ${statusText(claim.status)}` : 'Claim memo'} footer={footer}>
      {query.isLoading ? (
        <Loading />
      ) : query.isError || !claim ? (
        <ErrorState error={query.error} onRetry={() => void query.refetch()} />
      ) : (
        <ClaimPrint claim={claim} shopName={shopName} />
      )}
    </Modal>
  );
}
