// The save step of the screens that write the company through PUT /company: one save at a
// time, the server's field messages kept, the /company queries refreshed and the session
// reloaded without waiting (a failed reload is ignored).
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useRef, useState } from 'react';
import { invalidatePrefixes } from '../core/data';
import { apiClient, errorMessage, validationErrors } from '../core/http';
import { useAuth } from '../core/session';
import { useToast, type FieldErrors } from '../kit';

export function useCompanySave() {
  const client = useQueryClient();
  const { refresh } = useAuth();
  const toast = useToast();
  const running = useRef(false);
  const [saving, setSaving] = useState(false);
  const [errors, setErrors] = useState<FieldErrors>({});

  /** Sends the body (none: nothing to send), then calls `saved` and toasts `done`. */
  const run = useCallback(
    async (body: Record<string, unknown> | null, done: string, saved: () => void) => {
      if (running.current) return;
      running.current = true;
      setSaving(true);
      setErrors({});
      try {
        if (body) await apiClient.put('/company', body);
        saved();
        toast.success(done);
        await invalidatePrefixes(client, '/company');
        void refresh().catch(() => undefined);
      } catch (error) {
        setErrors(validationErrors(error));
        toast.error(errorMessage(error));
      } finally {
        running.current = false;
        setSaving(false);
      }
    },
    [client, refresh, toast],
  );
  return { saving, errors, setErrors, run };
}
