// The Company Profile screen: the shop's name, address and statutory numbers, which the bill
// header prints. Saves only the profile (never the settings) and reloads the session after.
import { useEffect, useState } from 'react';
import { useList } from '../../core/data';
import type { Company } from '../../core/records';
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
  type FormValues,
} from '../../kit';
import { useCompanySave } from '../company-save';
import { COMPANY_PROFILE_FIELDS, profileBody } from './company-profile';
import './company.css';

export default function CompanyProfileScreen() {
  const query = useList<{ data?: Company }>('/company');
  const company = query.data?.data;
  const [values, setValues] = useState<FormValues | null>(null);
  const [baseline, setBaseline] = useState('');
  const { saving, errors, run } = useCompanySave();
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

  const save = () => {
    if (!values || !dirty) return;
    void run(profileBody(values), 'Company profile saved', () => setBaseline(JSON.stringify(values)));
  };
  useShortcut('save', save);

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
            <button type="button" className="btn btn-primary" disabled={!dirty || saving} onClick={save}>
              {saving ? 'Saving…' : 'Save'} <Kbd action="save" />
            </button>
          </>
        }
      />
      <form
        className="card company-card"
        onSubmit={(event) => {
          event.preventDefault();
          save();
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
