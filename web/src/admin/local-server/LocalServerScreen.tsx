// "Local Server": the health of the Shop Server this application talks to, a diagnostics file
// for support, and the secure remote connection through the relay.
import { Globe, RefreshCw, FileText } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { useList } from '../../core/data';
import { apiClient, errorMessage, fetchBlob } from '../../core/http';
import { Badge, ErrorState, Field, Loading, PageHeader, formatDateTime, saveBlob, useToast } from '../../kit';
import { bridgeConnected, codeSendable, gigabytes, runtimeState, shopCode, type LocalServerInfo } from './local-server';
import './local-server.css';

const okBadge = (ok: boolean) => (ok ? <Badge tone="green">OK</Badge> : <Badge tone="red">Problem</Badge>);

function Card({ title, first, muted }: { title: string; first: ReactNode; muted?: ReactNode }) {
  return (
    <section className="ls-card" aria-label={title}>
      <h3>{title}</h3>
      <div>{first}</div>
      {muted ? <div className="muted small">{muted}</div> : null}
    </section>
  );
}

export default function LocalServerScreen() {
  const toast = useToast();
  const query = useList<{ data?: LocalServerInfo }>('/local-server', null, { refetchInterval: 30_000 });
  const [typed, setTyped] = useState('');
  const [busy, setBusy] = useState(false);
  const info = query.data?.data;

  const switchBridge = async (enabled: boolean) => {
    setBusy(true);
    try {
      await apiClient.post('/local-server/bridge', enabled ? { enabled, code: typed } : { enabled });
      toast.success(enabled ? 'Secure remote connection is on' : 'Remote connection switched off');
      void query.refetch();
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusy(false);
    }
  };

  const diagnostics = async () => {
    try {
      const { blob } = await fetchBlob('/local-server/diagnostics');
      saveBlob(blob, 'quillmere-diagnostics.txt');
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };

  const cloud = info?.deployment?.mode === 'cloud';
  const header = (
    <PageHeader
      title="Local Server"
      sub={info ? `${cloud ? 'Quillmere cloud' : 'Shop server'} · v${info.server?.version ?? ''}` : undefined}
      actions={
        <>
          <button type="button" className="btn" onClick={() => void query.refetch()}>
            <RefreshCw size={14} /> Refresh
          </button>
          <button type="button" className="btn" onClick={() => void diagnostics()}>
            <FileText size={14} /> Diagnostics
          </button>
        </>
      }
    />
  );
  if (query.error) return <div className="page">{header}<ErrorState error={query.error} onRetry={() => void query.refetch()} /></div>;
  if (!info) return <div className="page">{header}<Loading /></div>;

  const { server = {}, database = {}, backup = {}, php = {}, storage = {}, network = {}, devices = {}, deployment = {}, bridge = {} } = info;
  const runtime = runtimeState(php.extensions);
  const last = backup.last_backup;
  const code = shopCode(typed);
  return (
    <div className="page">
      {header}
      <div className="ls-grid">
        <Card
          title="Server"
          first={<>{okBadge(true)} Running on {server.hostname || '-'} ({server.os})</>}
          muted={`Background tasks last ran: ${server.scheduler_last_run ? formatDateTime(server.scheduler_last_run) : 'not yet'}`}
        />
        <Card
          title="Database"
          first={<>{okBadge(!!database.ok)} {database.driver} {database.version ?? ''}</>}
          muted={database.migrations ? (database.migrations.pending ? `${database.migrations.pending} update step(s) pending` : 'Up to date') : undefined}
        />
        <Card
          title="Backup"
          first={last ? <>{okBadge(last.status !== 'failed')} {formatDateTime(last.created_at)}</> : <Badge tone="orange">No backup yet</Badge>}
          muted={
            backup.last_sync
              ? `Google Drive: ${backup.last_sync.drive_status ?? '-'} · Cloud copy: ${backup.last_sync.cloud_status ?? '-'}${backup.pending ? ' · PENDING retry' : ''}`
              : undefined
          }
        />
        <Card title="PHP runtime" first={<>{okBadge(runtime.ok)} PHP {php.version}</>} muted={`${runtime.line} · memory ${php.memory_limit ?? '-'}`} />
        <Card
          title="Storage & network"
          first={`Free ${gigabytes(storage.free_bytes)} of ${gigabytes(storage.total_bytes)}`}
          muted={`Port ${network.port ?? '-'} · LAN ${network.lan_ips?.length ? network.lan_ips.join(', ') : '-'}`}
        />
        <Card
          title="Devices"
          first={`${devices.online ?? 0} connected now · ${devices.total ?? 0} registered${devices.blocked ? ` · ${devices.blocked} blocked` : ''}`}
        />
        <Card
          title="Data policy"
          first={
            deployment.data_policy === 'local_only' ? <Badge tone="green">Business data stays on this server</Badge> : <Badge tone="blue">Cloud</Badge>
          }
          muted={`Remote access: ${deployment.remote_access ?? '-'} · backups: ${deployment.backup_mode ?? '-'}`}
        />
      </div>
      <section className="ls-bridge">
        <h3>Secure remote connection (phones outside the shop)</h3>
        {bridge.available && bridge.enabled ? (
          <>
            <p>
              {bridgeConnected(bridge.last_poll_at) ? <Badge tone="green">Connected</Badge> : <Badge tone="orange">Waiting for internet</Badge>} Shop code{' '}
              <strong>{bridge.code}</strong> · relay {bridge.relay}
            </p>
            {bridge.last_error ? <p className="ls-error small">{bridge.last_error}</p> : null}
            <p className="muted">
              Requests are end-to-end encrypted; Quillmere only passes them on and keeps no copy. Allow each phone in System ▸ Devices.
            </p>
            <button type="button" className="btn" disabled={busy} onClick={() => void switchBridge(false)}>
              Switch off
            </button>
          </>
        ) : bridge.available ? (
          <div className="form-grid">
            <Field label="Shop code (phones type this)" span={2} hint="Letters, numbers, dots or dashes - must be unique">
              <input className="input" value={code} placeholder="e.g. sharma-medicals" onChange={(e) => setTyped(shopCode(e.target.value))} />
            </Field>
            <div className="ls-switch">
              <button type="button" className="btn btn-primary" disabled={busy || !codeSendable(code)} onClick={() => void switchBridge(true)}>
                <Globe size={14} /> Switch on
              </button>
            </div>
          </div>
        ) : (
          <p className="muted">
            Not available on this installation (remote access: {bridge.remote_access ?? '-'}). Phones work on the shop Wi-Fi. Ask Quillmere to enable
            secure remote access.
          </p>
        )}
      </section>
    </div>
  );
}
