// An item's previous purchases, orders or sales.
import { useList } from '../../core/data';
import type { Id } from '../../core/records';
import { AutoTable, Loading, Modal } from '../../kit';
import { HISTORY_TITLES, type HistoryKind } from './item-query';

export function QueryHistoryModal({ itemId, kind, onClose }: { itemId: Id; kind: HistoryKind; onClose: () => void }) {
  const query = useList<{ data?: Record<string, unknown>[] }>(`/query/items/${itemId}/${kind}`);
  return (
    <Modal open size="xl" title={HISTORY_TITLES[kind]} onClose={onClose}>
      {query.isLoading ? (
        <Loading />
      ) : (
        <AutoTable rows={query.data?.data ?? []} id={`iq-${kind}`} hide={['id']} maxHeight={480} />
      )}
    </Modal>
  );
}
