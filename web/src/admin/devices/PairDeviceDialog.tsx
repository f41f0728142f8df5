// Pair a phone: the server makes a pairing text, shown as a QR code and as text to paste.
import { Copy } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { Checkbox, Modal, useToast } from '../../kit';
import { lanAddress, pairBody, pairingQr } from './devices';

interface Paired {
  pairing_text: string;
  remote: boolean;
}

export function PairDeviceDialog({ onClose }: { onClose: () => void }) {
  const toast = useToast();
  const users = useList<{ data: { id: number; name: string }[] }>('/users', { per_page: 200 });
  const local = useList<{ data: { network?: { port?: number; lan_ips?: string[] } } }>('/local-server');
  const known = lanAddress(local.data?.data.network);
  const [name, setName] = useState('');
  const [userId, setUserId] = useState('');
  const [address, setAddress] = useState('');
  const [remote, setRemote] = useState(false);
  const [result, setResult] = useState<Paired | null>(null);
  const [qr, setQr] = useState('');
  const [busy, setBusy] = useState(false);

  // An empty address field takes the local server's shop-network address, at first and when emptied.
  useEffect(() => {
    if (!address && known) setAddress(known);
  }, [address, known]);
  useEffect(() => {
    if (result) void pairingQr(result.pairing_text).then(setQr);
  }, [result]);

  const create = async () => {
    const made = pairBody({ name, userId, remote, address });
    if ('error' in made) {
      toast.error(made.error);
      return;
    }
    setBusy(true);
    try {
      const { data } = await apiClient.post<{ data: Paired }>('/devices/pair', made.body);
      setResult(data.data);
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusy(false);
    }
  };
  const copy = async () => {
    if (!result || !navigator.clipboard) return;
    try {
      await navigator.clipboard.writeText(result.pairing_text);
      toast.success('Copied');
    } catch {
      toast.error('Copy failed');
    }
  };

  return (
    <Modal
      open
      onClose={onClose}
      title="Add device (pair a phone)"
      initialFocus="#pair-name"
      footer={
        result ? (
          <button type="button" className="btn btn-primary" onClick={onClose}>
            Done
          </button>
        ) : (
          <>
            <button type="button" className="btn" onClick={onClose}>
              Cancel
            </button>
            <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void create()}>
              Create pairing QR
            </button>
          </>
        )
      }
    >
      {result ? (
        <div className="pair-result">
          <div className="pair-qr">{qr ? <img src={qr} width={280} alt="Pairing QR code" /> : null}</div>
          <p>
            On the phone: Quillmere ▸ <b>Connection</b> ▸ <b>Scan QR</b> (or paste the text below). Show this only to the device owner - it
            contains the phone&apos;s secret key.
          </p>
          {!result.remote ? (
            <p className="alert alert-info">Shop network only. For outside-the-shop access, switch on the secure remote connection first.</p>
          ) : null}
          <div className="pair-text">
            <input className="input mono" readOnly aria-label="Pairing text" value={result.pairing_text} onFocus={(e) => e.currentTarget.select()} />
            <button type="button" className="btn btn-icon" title="Copy" aria-label="Copy" onClick={() => void copy()}>
              <Copy size={14} />
            </button>
          </div>
        </div>
      ) : (
        <div className="device-form">
          <label className="field">
            <span className="field-label">Device name</span>
            <input id="pair-name" className="input" required placeholder="Owner's phone" value={name} onChange={(e) => setName(e.target.value)} />
          </label>
          <label className="field">
            <span className="field-label">User</span>
            <select className="input" value={userId} onChange={(e) => setUserId(e.target.value)}>
              <option value="">Any user</option>
              {(users.data?.data ?? []).map((u) => (
                <option key={u.id} value={String(u.id)}>
                  {u.name}
                </option>
              ))}
            </select>
          </label>
          <label className="field device-wide">
            <span className="field-label">Shop server address on Wi-Fi</span>
            <input className="input" value={address} onChange={(e) => setAddress(e.target.value)} />
            <span className="field-hint">Phone uses this inside the shop (default port 786)</span>
          </label>
          <div className="device-wide">
            <Checkbox
              label="Allow this phone outside the shop (secure remote connection - must be switched on in System ▸ Local Server)"
              checked={remote}
              onChange={setRemote}
            />
          </div>
        </div>
      )}
    </Modal>
  );
}
