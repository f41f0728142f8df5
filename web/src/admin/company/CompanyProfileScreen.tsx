// The Company Profile screen: the shop's name, address and statutory numbers, which the bill
// header prints. Saves only the profile (never the settings) and reloads the session after.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState } from 'react';
import { invalidatePrefixes, useList } from '../../core/data';
import { apiClient, errorMessage, validationErrors } from '../../core/http';
import type { Company } from '../../core/records';
import { useAuth } from '../../core/session';
import { useDirty } from '../../core/workspace';
import {
  ErrorState,
  ExpiryBadge,
  Kbd,
  Loading,
  PageHeader,
  RecordFields,
  recordToValues,
  useShortcut,
  useToast,
  type FieldErrors,
  type FormValues,
} from '../../kit';
import { COMPANY_PROFILE_FIELDS, profileBody } from './company-profile';
import './company.css';

export default function CompanyProfileScreen() {
  const query = useList<{ data?: Company }>('/company');
  const client = useQueryClient();
  const { refresh } = useAuth();
  const toast = useToast();
  const company = query.data?.data;
  const [values, setValues] = useState<FormValues | null>(null);
  const [baseline, setBaseline] = useState('');
  const [errors, setErrors] = useState<FieldErrors>({});
  const [saving, setSaving] = useState(false);
  const running = useRef(false);
  const dirty = values !== null && JSON.stringify(values) !== baseline;
  useDirty(dirty);

  // A fresh answer fills the form only while nothing is typed.
  useEffect(() => {
    if (!company || dirty) return;
    const next = recordToValues(COMPANY_PROFILE_FIELDS, company);
    setValues(next);
    setBaseline(JSON.stringify(next));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [company]);

  const save = useCallback(async () => {
    if (!values || !dirty || running.current) return;
    running.current = true;
    setSaving(true);
    setErrors({});
    try {
      await apiClient.put('/company', profileBody(values));
      setBaseline(JSON.stringify(values));
      toast.success('Company profile saved');
      await invalidatePrefixes(client, '/company');
      void refresh().catch(() => undefined);
    } catch (error) {
      setErrors(validationErrors(error));
      toast.error(errorMessage(error));
    } finally {
      running.current = false;
      setSaving(false);
    }
  }, [values, dirty, toast, client, refresh]);
  useShortcut('save', () => void save());

  if (query.isError && !values) return <ErrorState error={query.error} onRetry={() => void query.refetch()} />;
  if (!values) return <Loading />;

  const expiry = typeof values.drug_licence_expiry === 'string' ? values.drug_licence_expiry : '';
  return (
    <div className="page company-profile">
      <PageHeader
        title="Company Profile"
        sub={company?.code ? `Code ${company.code}` : undefined}
        actions={
          <>
            <button type="button" className="btn" disabled={!dirty || saving} onClick={() => setValues(JSON.parse(baseline))}>
              Revert
            </button>
            <button type="button" className="btn btn-primary" disabled={!dirty || saving} onClick={() => void save()}>
              {saving ? 'Saving…' : 'Save'} <Kbd action="save" />
            </button>
          </>
        }
      />
      <form
        className="card company-card"
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <RecordFields
          fields={COMPANY_PROFILE_FIELDS}
          values={values}
          setValue={(key, value) => setValues((v) => ({ ...(v ?? {}), [key]: value }))}
          errors={errors}
          record={company}
        />
        {expiry ? (
          <div className="company-licence">
            Drug licence: <ExpiryBadge date={expiry} reminderDays={60} />
          </div>
        ) : null}
      </form>
    </div>
  );
}
