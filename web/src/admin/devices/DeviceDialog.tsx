// Edit one device: name, status, remote access, or reset its pairing.
import { useState } from 'react';
import { apiClient, errorMessage } from '../../core/http';
import { Checkbox, Modal, formatDateTime, useToast } from '../../kit';
import { DEVICE_STATUSES, type Device, type DeviceStatus } from './devices';

export function DeviceDialog({ d, onClose }: { d: Device; onClose: () => void }) {
  const toast = useToast();
  const [name, setName] = useState(d.name ?? '');
  const [status, setStatus] = useState<DeviceStatus>(d.status);
  const [remote, setRemote] = useState(!!d.remote_allowed);
  const [busy, setBusy] = useState(false);
  const send = async (reset: boolean) => {
    setBusy(true);
    try {
      const body = { name, status, remote_allowed: remote, ...(reset ? { reset_pairing: true } : {}) };
      await apiClient.put(`/devices/${String(d.id)}`, body);
      toast.success('Saved');
      onClose();
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal
      open
      onClose={onClose}
      title={`Device - ${d.name}`}
      footer={
        <>
          <button type="button" className="btn btn-danger" disabled={busy} onClick={() => void send(true)}>
            Reset pairing (revoke)
          </button>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void send(false)}>
            Save
          </button>
        </>
      }
    >
      <div className="device-form">
        <label className="field device-wide">
          <span className="field-label">Name</span>
          <input className="input" value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <label className="field">
          <span className="field-label">Status</span>
          <select className="input" value={status} onChange={(e) => setStatus(e.target.value as DeviceStatus)}>
            {DEVICE_STATUSES.map((s) => (
              <option key={s} value={s}>
                {s}
              </option>
            ))}
          </select>
        </label>
        <Checkbox label="May connect from outside the shop" checked={remote} onChange={setRemote} />
      </div>
      <p className="muted small">
        Device id: <span className="mono">{d.device_id}</span>
        {d.paired_at ? ` · paired ${formatDateTime(d.paired_at)}` : ''}
        {d.last_ip ? ` · last IP ${d.last_ip}` : ''}
      </p>
    </Modal>
  );
}
