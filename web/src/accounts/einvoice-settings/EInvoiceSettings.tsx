// How the Shop Server reaches the shop's GST provider: the mode, the write-only credentials
// and the provider API's addresses, paths, headers and answer mapping.
import { useEffect, useReducer, useState } from 'react';
import { useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { Checkbox, ErrorState, Field, FormSection, PageHeader, useToast } from '../../kit';
import {
  EINVOICE_CREDENTIALS,
  GSP_PATH_FIELDS,
  HEADERS_HINT,
  PROVIDERS,
  saveBody,
  secretHint,
  setupReducer,
  stateFrom,
  tokenText,
  type EInvoiceConfig,
} from './einvoice-settings';
import './einvoice-settings.css';

const PATH = '/integrations/einvoice';

const textOf = (v: unknown) => (typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v));

export default function EInvoiceSettings() {
  const toast = useToast();
  const query = useList<{ data?: Partial<EInvoiceConfig> }>(PATH, null, { staleTime: Infinity });
  const [state, dispatch] = useReducer(setupReducer, null, () => stateFrom(null));
  const [loaded, setLoaded] = useState(false);
  const [saving, setSaving] = useState(false);
  const answer = query.data?.data;

  useEffect(() => {
    if (answer && !loaded) {
      dispatch({ type: 'saved', answer });
      setLoaded(true);
    }
  }, [answer, loaded]);

  if (!loaded) {
    return (
      <div className="page einvoice-settings">
        <PageHeader title="E-invoice" />
        {query.error ? <ErrorState error={query.error} onRetry={() => void query.refetch()} /> : null}
      </div>
    );
  }

  const { config } = state;
  const automatic = config.provider === 'gsp_http';

  const save = async () => {
    if (saving) return;
    setSaving(true);
    try {
      const reply = await apiClient.put<{ data?: Partial<EInvoiceConfig> }>(PATH, saveBody(state));
      dispatch({ type: 'saved', answer: reply.data?.data ?? {} });
      toast.success('E-invoice settings saved.');
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setSaving(false);
    }
  };

  const test = async () => {
    try {
      const reply = await apiClient.post<{ data?: { ok?: boolean; message?: string } }>(`${PATH}/test`, {});
      const result = reply.data?.data;
      if (result?.ok === true) toast.success(textOf(result.message));
      else toast.error(textOf(result?.message));
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };

  return (
    <div className="page einvoice-settings">
      <PageHeader
        title="E-invoice & E-way bill"
        sub="IRN for B2B GST invoices (turnover above the e-invoice limit) and e-way bills"
        actions={
          <>
            {automatic ? (
              <button type="button" className="btn" onClick={() => void test()}>
                Test connection
              </button>
            ) : null}
            <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
              Save
            </button>
          </>
        }
      />
      <form
        className="einvoice-setup"
        autoComplete="off"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <FormSection title="Mode">
          <Field label="How IRNs are made" span={4}>
            <select
              className="input"
              aria-label="How IRNs are made"
              value={config.provider}
              onChange={(e) => dispatch({ type: 'set', key: 'provider', value: e.target.value })}
            >
              {PROVIDERS.map((p) => (
                <option key={p.value} value={p.value}>
                  {p.label}
                </option>
              ))}
            </select>
          </Field>
          {automatic ? (
            <div className="span-2 einvoice-flags">
              <Checkbox label="Sandbox (test) environment" checked={config.sandbox} onChange={(v) => dispatch({ type: 'set', key: 'sandbox', value: v })} />
              <Checkbox
                label="Generate IRN automatically after saving a B2B bill"
                checked={config.auto_generate}
                onChange={(v) => dispatch({ type: 'set', key: 'auto_generate', value: v })}
              />
            </div>
          ) : null}
        </FormSection>
        {automatic ? (
          <FormSection title="Credentials">
            <p className="muted span-4 einvoice-note">Stored encrypted on the server. Leave a box empty to keep the saved value.</p>
            {EINVOICE_CREDENTIALS.map((c) => (
              <Field key={c.key} label={c.label} hint={secretHint(config, c.key)}>
                <input
                  className="input"
                  aria-label={c.label}
                  type={c.secret ? 'password' : 'text'}
                  autoComplete={c.secret ? 'new-password' : 'off'}
                  value={state.typed[c.key] ?? ''}
                  onChange={(e) => dispatch({ type: 'secret', key: c.key, value: e.target.value })}
                />
              </Field>
            ))}
          </FormSection>
        ) : null}
        {automatic ? (
          <FormSection title="GSP API">
            {GSP_PATH_FIELDS.map((f) => (
              <Field key={f.key} label={f.label} span={f.span}>
                <input
                  className="input"
                  aria-label={f.label}
                  value={textOf(config.gsp[f.key])}
                  onChange={(e) => dispatch({ type: 'gsp', key: f.key, value: e.target.value })}
                />
              </Field>
            ))}
            <Field label="Token valid (minutes)">
              <input
                className="input"
                type="number"
                aria-label="Token valid (minutes)"
                value={tokenText(state)}
                onChange={(e) => dispatch({ type: 'token', text: e.target.value })}
              />
            </Field>
            <Field label="Auth body (JSON)" span={2}>
              <textarea
                className="input mono"
                rows={3}
                aria-label="Auth body (JSON)"
                value={textOf(config.gsp.auth_body)}
                onChange={(e) => dispatch({ type: 'gsp', key: 'auth_body', value: e.target.value })}
              />
            </Field>
            <Field label="Headers (one per line)" span={2} hint={HEADERS_HINT}>
              <textarea
                className="input mono"
                rows={5}
                aria-label="Headers (one per line)"
                value={textOf(config.gsp.headers)}
                onChange={(e) => dispatch({ type: 'gsp', key: 'headers', value: e.target.value })}
              />
            </Field>
            <details className="einvoice-map span-4">
              <summary>Response field mapping</summary>
              <div className="form-grid">
                {Object.entries(config.gsp.map ?? {}).map(([key, value]) => (
                  <Field key={key} label={key}>
                    <input
                      className="input mono"
                      aria-label={key}
                      value={textOf(value)}
                      onChange={(e) => dispatch({ type: 'map', key, value: e.target.value })}
                    />
                  </Field>
                ))}
              </div>
            </details>
          </FormSection>
        ) : null}
      </form>
    </div>
  );
}
