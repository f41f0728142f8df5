import { Plus, Save } from 'lucide-react';
import { useState } from 'react';
import { useList } from '../../core/data';
import { errorMessage, validationErrors } from '../../core/http';
import { Loading, ErrorState, PageHeader, Spinner, useDialogs, useToast } from '../../kit';
import { ADMIN_BASE, adminPut } from '../api';
import { envRows, inputValue, settingName, type EnvChanges, type EnvSetting } from './env';

interface EnvAnswer {
  data?: EnvSetting[];
  writable?: boolean;
}

const SUB =
  'Settings of this server (.env). Secrets are hidden - type a new value to replace one. Pending database updates install themselves.';

/** The server's settings file: secrets stay hidden, a changed value replaces the stored one. */
export default function Environment() {
  const query = useList<EnvAnswer>(`${ADMIN_BASE}/env`);
  const dialogs = useDialogs();
  const toast = useToast();
  const [changes, setChanges] = useState<EnvChanges>({});
  const [added, setAdded] = useState<string[]>([]);
  const [filter, setFilter] = useState('');
  const [saving, setSaving] = useState(false);
  const [errors, setErrors] = useState<Record<string, string[]>>({});
  const answer = query.data;
  const writable = answer?.writable !== false;
  const count = Object.keys(changes).length;

  const addSetting = async () => {
    const typed = await dialogs.prompt('New setting name (CAPITALS, e.g. GOOGLE_DRIVE_CLIENT_ID)', { required: true });
    if (typed === null) return;
    const name = settingName(typed);
    if (!name) return;
    setAdded((list) => [name, ...list.filter((n) => n !== name)]);
    setChanges((c) => ({ ...c, [name]: c[name] ?? '' }));
  };

  const save = async () => {
    if (!(await dialogs.confirm(`Save ${count} change(s) to the server .env? A backup copy is kept.`))) return;
    setSaving(true);
    setErrors({});
    try {
      const response = await adminPut('/env', { changes });
      toast.success(String((response.data as { message?: string })?.message ?? 'Saved'));
      setChanges({});
      setAdded([]);
      await query.refetch();
    } catch (error) {
      setErrors(validationErrors(error));
      toast.error(errorMessage(error));
    } finally {
      setSaving(false);
    }
  };

  const header = (
    <PageHeader
      title="Server Environment"
      sub={SUB}
      actions={
        answer ? (
          <>
            <button type="button" className="btn" onClick={() => void addSetting()}>
              <Plus size={14} aria-hidden="true" /> Add setting
            </button>
            <button type="button" className="btn btn-primary" disabled={!count || !writable || saving} onClick={() => void save()}>
              {saving ? <Spinner /> : <Save size={14} aria-hidden="true" />} Save
            </button>
          </>
        ) : null
      }
    />
  );
  if (!answer) {
    return (
      <section className="page sa-env">
        {header}
        {query.error ? <ErrorState error={query.error} onRetry={() => void query.refetch()} /> : <Loading />}
      </section>
    );
  }
  const rows = envRows(answer.data ?? [], added, filter);
  return (
    <section className="page sa-env">
      {header}
      {!writable ? (
        <div className="alert alert-warn" role="alert">
          The .env file is not writable on this server - change it on the server itself.
        </div>
      ) : null}
      <input
        className="input"
        placeholder="Filter…"
        aria-label="Filter settings"
        value={filter}
        onChange={(e) => setFilter(e.target.value)}
      />
      <table className="table sa-env-table">
        <thead>
          <tr>
            <th style={{ width: 300 }}>Setting</th>
            <th>Value</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((s) => {
            const error = errors[`changes.${s.key}`]?.[0];
            return (
              <tr key={s.key}>
                <td className="mono">{s.key}</td>
                <td>
                  {s.locked ? (
                    <span className="muted">{s.value ? 'set' : 'not set'} - cannot be changed here</span>
                  ) : (
                    <input
                      className="input mono"
                      aria-label={s.key}
                      autoComplete="off"
                      type={s.secret ? 'password' : 'text'}
                      placeholder={s.secret ? s.value || 'not set' : undefined}
                      value={inputValue(s, changes)}
                      onChange={(e) => {
                        const value = e.target.value;
                        setChanges((c) => ({ ...c, [s.key]: value }));
                      }}
                    />
                  )}
                  {error ? <div className="err-text">{error}</div> : null}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </section>
  );
}
