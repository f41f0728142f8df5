// The short book from the billing screen (Alt+B, "Short Book"): the current line's item with a
// quantity, or a typed name. `useShortBook` gives the screen its handler props and the part
// that lives inside the bill's context.
import { useMemo, useRef, type MutableRefObject, type ReactNode } from 'react';
import { errorMessage } from '../../core/http';
import { postShortBook, reorderQty } from '../../core/sales/short-book';
import { sessionCan, useAuth } from '../../core/session';
import { useDialogs, useToast } from '../../kit';
import { useBill, type SalesEntryViewProps } from './bill-context';

export const SHORT_BOOK_RIGHTS = ['orders.manage', 'sales.create'];

export function useShortBook(): { viewProps: Pick<SalesEntryViewProps, 'onShortBook' | 'shortBookButton'>; parts: ReactNode } {
  const handler = useRef<(() => void) | null>(null);
  const { session } = useAuth();
  const button = sessionCan(session, SHORT_BOOK_RIGHTS);
  const viewProps = useMemo(() => ({ onShortBook: () => handler.current?.(), shortBookButton: button }), [button]);
  return { viewProps, parts: <ShortBookPart handler={handler} /> };
}

function ShortBookPart({ handler }: { handler: MutableRefObject<(() => void) | null> }) {
  const { current, requestFocus } = useBill();
  const dialogs = useDialogs();
  const toast = useToast();

  const note = async () => {
    const answer = current
      ? await dialogs.prompt(`Quantity of ${current.name} to re-order:`, { title: 'Short Book', defaultValue: '1' })
      : await dialogs.prompt('Item name to add to the Short Book:', { title: 'Short Book', defaultValue: '', required: true });
    if (answer === null) {
      requestFocus('search');
      return;
    }
    try {
      await postShortBook(
        current
          ? { item_id: current.item_id, quantity: reorderQty(answer), source: 'sales' }
          : { item_name: answer.trim(), quantity: 1, source: 'sales' },
      );
      toast.success('Added to Short Book');
    } catch (error) {
      toast.error(errorMessage(error));
    }
    requestFocus('search');
  };

  handler.current = () => void note();
  return null;
}
