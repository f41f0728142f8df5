import { Camera, Link2, RefreshCw, Unlink, Wifi } from 'lucide-react';
import { useState } from 'react';
import {
  CONNECTION_MODES,
  connectionMode,
  lanUrl,
  resolveConnection,
  setConnectionMode,
  setLanUrl,
  useConnectionStatus,
  type ConnectionMode,
  type ResolvedConnection,
} from '../../core/connection';
import { applyPairing, bridgePairing, forgetPairing, parsePairingCode } from '../../core/relay';
import { Badge, Field } from '../../kit';
import { PairingScanner } from './PairingScanner';
import './connection.css';

export const NOT_A_PAIRING_TEXT = 'This is not a Quillmere pairing code.';
export const SAVED_UNREACHABLE_TEXT = 'Saved - but the shop server cannot be reached right now.';

const CONNECTED_WORDS: Record<Exclude<ResolvedConnection, 'unavailable'>, string> = {
  lan: 'local shop server',
  bridge: 'secure remote connection',
  cloud: 'Quillmere cloud',
};

interface Message {
  tone: 'error' | 'success';
  text: string;
}

function StatusBadge({ status }: { status: ResolvedConnection | null }) {
  if (status === 'unavailable') return <Badge tone="red">Server unavailable</Badge>;
  const text = status === 'lan' ? 'Local shop server' : status === 'bridge' ? 'Secure remote connection' : 'Cloud / saved server';
  return <Badge tone="green">{text}</Badge>;
}

/** The connection panel: mode, shop-network address and pairing with the shop. */
export function ConnectionSettings({ onDone }: { onDone?: () => void }) {
  const status = useConnectionStatus();
  const pairing = bridgePairing();
  const [mode, setMode] = useState<ConnectionMode>(() => connectionMode());
  const [address, setAddress] = useState(() => lanUrl());
  const [pairText, setPairText] = useState('');
  const [message, setMessage] = useState<Message | null>(null);
  const [scanning, setScanning] = useState(false);
  const [saving, setSaving] = useState(false);

  const pair = (text: string) => {
    const parsed = parsePairingCode(text);
    if (!parsed) {
      setMessage({ tone: 'error', text: NOT_A_PAIRING_TEXT });
      return;
    }
    applyPairing(parsed);
    setAddress(lanUrl());
    setMode('auto');
    setPairText('');
    setScanning(false);
    const who = parsed.company || parsed.shop;
    setMessage({
      tone: 'success',
      text: `Paired with ${who}${parsed.key ? ' - remote access ready' : ' - shop network only'}.`,
    });
    void resolveConnection(true);
  };

  const save = async () => {
    setSaving(true);
    try {
      setConnectionMode(mode);
      setLanUrl(address);
      const result = await resolveConnection(true);
      setMessage(
        result === 'unavailable'
          ? { tone: 'error', text: SAVED_UNREACHABLE_TEXT }
          : { tone: 'success', text: `Connected: ${CONNECTED_WORDS[result]}.` },
      );
    } finally {
      setSaving(false);
    }
    onDone?.();
  };

  return (
    <div className="conn-settings">
      <div className="conn-status">
        <span>Now:</span> <StatusBadge status={status} />
        {pairing ? <Badge tone="blue">Shop code: {pairing.shop}</Badge> : null}
      </div>

      <div className="conn-modes" role="radiogroup" aria-label="Connection mode">
        {CONNECTION_MODES.map((option) => (
          <label key={option.mode} className={option.mode === mode ? 'conn-mode active' : 'conn-mode'}>
            <input
              type="radio"
              name="conn-mode"
              value={option.mode}
              checked={option.mode === mode}
              onChange={() => setMode(option.mode)}
            />
            <span>
              <b>{option.label}</b>
              <span className="muted small conn-hint">{option.hint}</span>
            </span>
          </label>
        ))}
      </div>

      <Field label="Local shop server address" hint="On the shop Wi-Fi: http://<server IP>:786">
        <input
          className="input"
          placeholder="http://192.168.1.10:786"
          value={address}
          onChange={(e) => setAddress(e.target.value)}
        />
      </Field>

      <Field
        label="Pair with the shop server"
        hint="Shop admin: System ▸ Devices ▸ Add device shows a QR code and a pairing text."
      >
        <span className="conn-pair-row">
          <input
            className="input"
            placeholder="QVPAIR:…"
            value={pairText}
            onChange={(e) => setPairText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && pairText.trim()) {
                e.preventDefault();
                pair(pairText);
              }
            }}
          />
          <button type="button" className="btn" disabled={!pairText.trim()} onClick={() => pair(pairText)}>
            <Link2 size={16} aria-hidden="true" /> Pair
          </button>
          <button type="button" className="btn" onClick={() => setScanning(true)}>
            <Camera size={16} aria-hidden="true" /> Scan QR
          </button>
        </span>
      </Field>

      {pairing ? (
        <div className="conn-paired">
          {`Paired as “${pairing.name || pairing.device_id}” with ${pairing.company || pairing.shop}.`}{' '}
          <button
            type="button"
            className="link-btn"
            onClick={() => {
              forgetPairing();
              setAddress('');
            }}
          >
            <Unlink size={14} aria-hidden="true" /> Forget pairing
          </button>
        </div>
      ) : null}

      {message ? (
        <div className={message.tone === 'error' ? 'alert alert-error' : 'alert alert-success'} role="status">
          {message.text}
        </div>
      ) : null}

      <div className="conn-actions">
        <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
          <Wifi size={16} aria-hidden="true" /> Save &amp; connect
        </button>
        <button type="button" className="btn" onClick={() => void resolveConnection(true)}>
          <RefreshCw size={16} aria-hidden="true" /> Check again
        </button>
      </div>

      {scanning ? <PairingScanner onText={pair} onClose={() => setScanning(false)} /> : null}
    </div>
  );
}
