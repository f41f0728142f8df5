// After every successful save, removal or import: the success text, every cached answer under
// /compatibility read again, and the session loaded again so that its resolved profile follows.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import { invalidatePrefixes } from '../../core/data';
import { errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { useToast } from '../../kit';

export function useCompatSave() {
  const client = useQueryClient();
  const { refresh } = useAuth();
  const toast = useToast();
  /** Runs the request; true when it succeeded (a failure has shown its error toast). */
  return useCallback(
    async (request: () => Promise<unknown>, success: string | ((answer: unknown) => string)): Promise<boolean> => {
      let answer: unknown;
      try {
        answer = await request();
      } catch (error) {
        toast.error(errorMessage(error));
        return false;
      }
      toast.success(typeof success === 'string' ? success : success(answer));
      void invalidatePrefixes(client, '/compatibility');
      refresh().catch(() => {});
      return true;
    },
    [client, refresh, toast],
  );
}
