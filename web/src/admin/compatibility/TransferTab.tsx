// Export and import of the whole compatibility setting as a file.
import { useRef, useState } from 'react';
import { saveBlob } from '../../core/download';
import { apiClient, errorMessage, fetchBlob } from '../../core/http';
import { useToast } from '../../kit';
import { importMessage } from './compat-rules';
import { useCompatSave } from './use-compat-save';

export function TransferTab() {
  const toast = useToast();
  const save = useCompatSave();
  const input = useRef<HTMLInputElement>(null);
  const [busy, setBusy] = useState(false);

  const exportFile = async () => {
    try {
      const { blob, filename } = await fetchBlob('/compatibility/export');
      saveBlob(blob, filename || 'compatibility-settings.json');
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };

  const importFile = async (file: File) => {
    setBusy(true);
    const form = new FormData();
    form.append('file', file);
    await save(
      async () => (await apiClient.post<{ data?: { profiles?: number; skipped?: string[] } }>('/compatibility/import', form)).data,
      (answer) => importMessage((answer as { data?: { profiles?: number; skipped?: string[] } } | undefined)?.data),
    );
    setBusy(false);
  };

  return (
    <div className="compat-tab">
      <p>
        Copy the experience profiles, company shortcuts and menu configuration to another company or keep them as a backup. Branches are matched by
        code and users by e-mail; business data is never touched.
      </p>
      <div className="compat-toolbar">
        <button type="button" className="btn" onClick={() => void exportFile()}>
          Export settings
        </button>
        <button type="button" className="btn" disabled={busy} onClick={() => input.current?.click()}>
          Import settings
        </button>
        <input
          ref={input}
          type="file"
          hidden
          data-testid="compat-import-file"
          accept=".json,application/json"
          onChange={(e) => {
            const file = e.target.files?.[0];
            // Cleared at once, so that the same file can be chosen again.
            e.target.value = '';
            if (file) void importFile(file);
          }}
        />
      </div>
      <p className="muted small">The full company backup (System → Backups / server backup) also contains these settings.</p>
    </div>
  );
}
