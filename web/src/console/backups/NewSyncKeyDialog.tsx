import { Copy, KeyRound } from 'lucide-react';
import { useState } from 'react';
import { Combobox, Field, Kbd, Modal, copyText, useToast } from '../../kit';
import { ADMIN_BASE, adminPost, useAdminAction } from '../api';

const DEFAULT_NAME = 'Shop server';

/** Issues a key for one shop; mounted only while open, so each opening starts afresh. */
export function NewSyncKeyDialog({ onClose, onCreated }: { onClose: () => void; onCreated: (key: string) => void }) {
  const { run, busy, errors } = useAdminAction();
  const [shop, setShop] = useState<{ id: number; name: string } | null>(null);
  const [name, setName] = useState(DEFAULT_NAME);

  const create = async () => {
    if (!shop || busy) return;
    const body = await run<{ key?: string }>(() => adminPost('/cloud-backups/keys', { company_id: shop.id, name: name.trim() }));
    if (body?.key) onCreated(body.key);
  };

  return (
    <Modal
      open
      onClose={onClose}
      size="md"
      title="New cloud sync key"
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel <Kbd k="Esc" />
          </button>
          <button type="button" className="btn btn-primary" disabled={!shop || busy} onClick={() => void create()}>
            <KeyRound size={14} aria-hidden="true" /> Create key
          </button>
        </>
      }
    >
      <div className="form-grid">
        <Field label="Shop" required span={4} error={errors.company_id}>
          <Combobox<{ id: number; name: string }>
            path={`${ADMIN_BASE}/companies`}
            value={shop?.id ?? null}
            valueLabel={shop?.name ?? null}
            aria-label="Shop"
            autoFocus
            onChange={(id, option) => setShop(id === null || !option ? null : { id: Number(id), name: option.label })}
          />
        </Field>
        <Field label="Key name (computer)" span={4} error={errors.name}>
          <input className="input" value={name} onChange={(e) => setName(e.target.value)} />
        </Field>
      </div>
    </Modal>
  );
}

/** Shows a new key once; the caller forgets it when this closes. */
export function SyncKeyCreatedDialog({ syncKey, onClose }: { syncKey: string; onClose: () => void }) {
  const toast = useToast();
  return (
    <Modal
      open
      onClose={onClose}
      size="md"
      title="Sync key created"
      footer={
        <button type="button" className="btn btn-primary" onClick={onClose}>
          Close <Kbd k="Esc" />
        </button>
      }
    >
      <p>Copy this key now - it is shown only once. Give it to the shop.</p>
      <code className="bk-key">{syncKey}</code>
      <div className="bk-key-actions">
        <button
          type="button"
          className="btn btn-sm"
          onClick={() => void copyText(syncKey).then((ok) => (ok ? toast.success('Copied') : toast.error('Copy failed')))}
        >
          <Copy size={14} aria-hidden="true" /> Copy
        </button>
      </div>
    </Modal>
  );
}
