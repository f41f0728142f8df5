// The daily sync's steps, its upload cards and its saved profiles.
import { useQueryClient } from '@tanstack/react-query';
import { Download, FileCheck, Upload } from 'lucide-react';
import { useRef, useState } from 'react';
import { invalidatePrefixes } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import type { ImportProfile, ImportType } from '../../core/records';
import { useTab } from '../../core/workspace';
import { StatusBadge, formatDateTime, useDialogs, useToast } from '../../kit';
import { IMPORT_ACCEPT, uploadImport, type ImportProgram } from '../imports/import-api';
import { cardProfile, lastSyncOf, mappedFields, profileFlag, profileLine, profileSwitchBody, switchAsks, type ProfileSwitch, type SyncStatus } from './sync';

export function SyncSteps({ program }: { program: ImportProgram }) {
  const steps = [
    {
      icon: Download,
      title: `Export today's data from ${program.label}`,
      text: `Stock snapshot, sales register or purchase register (and masters when they change) as Excel / CSV - ${program.exportHint}.`,
    },
    {
      icon: Upload,
      title: 'Upload it here - one click',
      text: `Use the button on the matching card below, or let the uploader on the ${program.label} PC send it automatically with a sync token.`,
    },
    {
      icon: FileCheck,
      title: 'Review the preview (or auto-commit)',
      text: 'New records are created; nothing existing is overwritten unless apply updates is turned on.',
    },
  ];
  return (
    <section className="card sam-section">
      <h3>Keep using {program.label} in parallel - daily sync in 3 steps</h3>
      <div className="sam-flow">
        {steps.map((s, i) => (
          <div key={s.title} className="sam-step">
            <span className="sam-step-icon">
              <s.icon size={18} aria-hidden />
              <span className="sam-step-no">{i + 1}</span>
            </span>
            <div>
              <strong>{s.title}</strong>
              <p className="muted">{s.text}</p>
            </div>
          </div>
        ))}
      </div>
    </section>
  );
}

export function SyncUploadCard({ type, program, status }: { type: ImportType; program: ImportProgram; status: SyncStatus | undefined }) {
  const tab = useTab();
  const toast = useToast();
  const client = useQueryClient();
  const input = useRef<HTMLInputElement>(null);
  const [progress, setProgress] = useState<number | null>(null);
  const last = lastSyncOf(status, type.key);
  const profile = cardProfile(status?.profiles, type.key, program.key);

  const upload = async (file: File) => {
    setProgress(0);
    try {
      const answer = await uploadImport({ file, type: type.key, source: program.key, profile_id: profile?.id ?? null }, setProgress);
      void invalidatePrefixes(client, '/samarth/status', '/imports');
      if (answer.warning) toast.info(answer.warning);
      else toast.success(answer.data.status === 'preview' ? 'Uploaded - review the preview.' : 'Uploaded - map the columns.');
      tab.open('imports', { importId: answer.data.id, ...(answer.warning ? { warning: answer.warning } : {}) }, { newInstance: true });
    } catch (e) {
      toast.error(errorMessage(e));
    } finally {
      setProgress(null);
    }
  };

  const failed = Number(last?.failed_rows) || 0;
  return (
    <div className="card sam-card" data-type={type.key}>
      <div className="sam-card-head">
        <strong>{type.label}</strong>
        {last && <StatusBadge status={last.status} />}
      </div>
      <dl className="kv">
        <dt>Last sync</dt>
        <dd>
          {last?.created_at ? formatDateTime(last.created_at) : 'never'}
          {last?.trigger ? ` · ${last.trigger}` : ''}
        </dd>
        {last?.batch_code && (
          <>
            <dt>Import ID</dt>
            <dd className="mono">{last.batch_code}</dd>
            <dt>Result</dt>
            <dd>
              {`${Number(last.imported_rows) || 0} new · ${Number(last.updated_rows) || 0} updated`}
              {failed > 0 ? ` · ${failed} failed` : ''}
            </dd>
          </>
        )}
        <dt>Profile</dt>
        <dd>{profile ? profileLine(profile) : <span className="sam-none">none yet</span>}</dd>
      </dl>
      {!profile && (
        <p className="muted sam-hint">
          First upload goes through column mapping - tick &quot;Save as profile&quot; there so later uploads are one click.
        </p>
      )}
      <input
        ref={input}
        type="file"
        hidden
        accept={IMPORT_ACCEPT}
        aria-label={`File for ${type.label}`}
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = '';
          if (file) void upload(file);
        }}
      />
      <button type="button" className="btn btn-primary" disabled={progress !== null} onClick={() => input.current?.click()}>
        {progress !== null ? `Uploading… ${progress}%` : `Upload today's ${program.label} export`}
      </button>
    </div>
  );
}

export function SyncProfiles({ profiles, types, program }: { profiles: ImportProfile[]; types: ImportType[]; program: ImportProgram }) {
  const dialogs = useDialogs();
  const toast = useToast();
  const client = useQueryClient();
  const [saving, setSaving] = useState<string | null>(null);
  const typeLabel = (key: string) => types.find((t) => t.key === key)?.label ?? key;

  const toggle = async (p: ImportProfile, flag: ProfileSwitch, next: boolean) => {
    if (
      switchAsks(flag, next) &&
      !(await dialogs.confirm(
        `With "apply updates" on, uploads for ${typeLabel(p.type)} will OVERWRITE existing records with ${program.label}'s values when committed. Continue?`,
        { danger: true, confirmText: 'Allow updates' },
      ))
    )
      return;
    setSaving(String(p.id));
    try {
      await apiClient.put(`/import-profiles/${p.id}`, profileSwitchBody(p, flag, next));
      toast.success('Profile updated.');
      void invalidatePrefixes(client, '/samarth/status', '/import-profiles');
    } catch (e) {
      toast.error(errorMessage(e));
    } finally {
      setSaving(null);
    }
  };

  const remove = async (p: ImportProfile) => {
    if (
      !(await dialogs.confirm(`Delete profile "${p.name}"? The next ${typeLabel(p.type)} upload will need column mapping again.`, {
        danger: true,
        confirmText: 'Delete',
      }))
    )
      return;
    try {
      await apiClient.delete(`/import-profiles/${p.id}`);
      toast.success('Profile deleted.');
      void invalidatePrefixes(client, '/samarth/status', '/import-profiles');
    } catch (e) {
      toast.error(errorMessage(e));
    }
  };

  return (
    <section className="card sam-section">
      <h3>Saved {program.label} profiles</h3>
      <p className="muted">
        A profile remembers the column mapping for a {program.label} report. Auto-commit imports uploader files without review; Apply updates
        lets them change existing records (off = only new records are created).
      </p>
      {profiles.length === 0 ? (
        <p className="muted">
          No {program.label} profiles yet - upload a {program.label} export once and tick &quot;Save as profile&quot; on the mapping step.
        </p>
      ) : (
        <table className="table sam-table" aria-label="Saved profiles">
          <thead>
            <tr>
              <th>Profile</th>
              <th>Type</th>
              <th>Mapped fields</th>
              <th>Last used</th>
              <th>Auto-commit</th>
              <th>Apply updates</th>
              <th aria-label="Actions" />
            </tr>
          </thead>
          <tbody>
            {profiles.map((p) => (
              <tr key={String(p.id)}>
                <td>{p.name}</td>
                <td>{typeLabel(p.type)}</td>
                <td>{mappedFields(p)}</td>
                <td>{p.last_used_at ? formatDateTime(p.last_used_at) : 'never'}</td>
                {(['auto_commit', 'apply_updates'] as const).map((flag) => (
                  <td key={flag}>
                    <input
                      type="checkbox"
                      aria-label={`${flag === 'auto_commit' ? 'Auto-commit' : 'Apply updates'} ${p.name}`}
                      checked={profileFlag(p, flag)}
                      disabled={saving === String(p.id)}
                      onChange={(e) => void toggle(p, flag, e.target.checked)}
                    />
                  </td>
                ))}
                <td>
                  <button type="button" className="btn btn-sm btn-danger" onClick={() => void remove(p)}>
                    Delete
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}
