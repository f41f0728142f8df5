// One request of a tool at a time: busy while it runs, its success text toasted, a failure's
// error text toasted and what was typed kept.
import { useCallback, useState } from 'react';
import { errorMessage } from '../../core/http';
import { useToast } from '../../kit';

export function useToolAction() {
  const toast = useToast();
  const [busy, setBusy] = useState(false);
  const run = useCallback(
    async (work: () => Promise<string | undefined>) => {
      setBusy(true);
      try {
        const done = await work();
        if (done) toast.success(done);
      } catch (error) {
        toast.error(errorMessage(error));
      } finally {
        setBusy(false);
      }
    },
    [toast],
  );
  return { busy, run };
}
