// The lines of one bill of a patient query.
import { useList } from '../../core/data';
import type { Id } from '../../core/records';
import { AutoTable, ErrorState, Loading, Modal } from '../../kit';

export function BillItemsDialog({ saleId, onClose }: { saleId: Id; onClose: () => void }) {
  const lines = useList<{ data?: Record<string, unknown>[] }>(`/query/sales/${String(saleId)}/lines`);
  return (
    <Modal open onClose={onClose} size="lg" title="Bill items">
      {lines.isError ? (
        <ErrorState error={lines.error} onRetry={() => void lines.refetch()} />
      ) : lines.data ? (
        <AutoTable rows={lines.data.data ?? []} id="query-sale-lines" />
      ) : (
        <Loading />
      )}
    </Modal>
  );
}
