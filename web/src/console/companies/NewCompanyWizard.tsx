import { ArrowRight, Building2 } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import type { Tenant } from '../../core/records';
import { useAuth } from '../../core/session';
import { Field, Kbd, Modal, useShortcut } from '../../kit';
import { GST_STATES, PasswordField, ShareActions, adminPost, appOrigin, useAdminAction, useOpenCompany } from '../api';
import {
  COMPANY_FIELDS,
  STEPS,
  checkStep,
  credentialsText,
  editField,
  emptyForm,
  mergeServerErrors,
  requestBody,
  webAddressHint,
  type WizardErrors,
  type WizardField,
} from './wizard';

interface Created {
  company: Tenant;
  admin: { username: string | null; email: string };
  password: string;
}

type FieldSpec = [field: WizardField, label: string, span: 1 | 2 | 4, type?: string];
const COMPANY_LAYOUT: readonly FieldSpec[] = [
  ['name', 'Pharmacy / company name', 2],
  ['legal_name', 'Legal name', 2],
  ['owner_name', 'Owner name', 2],
  ['gstin', 'GSTIN', 1],
  ['drug_licence_no', 'Drug licence no.', 1],
  ['phone', 'Phone / WhatsApp', 1, 'tel'],
  ['email', 'Email', 1, 'email'],
  ['city', 'City', 1],
  ['pincode', 'Pincode', 1],
  ['address', 'Address', 4],
  ['subdomain', 'Shop web address', 2],
  ['domain', 'Own domain (optional)', 2],
  ['state', 'State', 2],
  ['state_code', 'State code', 1],
];

/** Three steps (company, admin user, review) ending with the login sheet for the customer. */
export function NewCompanyWizard({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { session } = useAuth();
  const domain = session?.platform_domain || window.location.hostname;
  const { run, busy, errors: serverErrors } = useAdminAction();
  const openCompany = useOpenCompany();
  const [form, setForm] = useState(emptyForm);
  const [step, setStep] = useState(0);
  const [errors, setErrors] = useState<WizardErrors>({});
  const [created, setCreated] = useState<Created | null>(null);

  const close = () => {
    setForm(emptyForm());
    setStep(0);
    setErrors({});
    setCreated(null);
    onClose();
  };
  const set = (field: WizardField, value: string) => setForm((f) => editField(f, field, value));
  const shown = { ...serverErrors, ...errors };

  const goTo = (target: number) => {
    if (target <= step) return setStep(target);
    const found = checkStep(form, step);
    setErrors(found);
    if (Object.keys(found).length === 0) setStep(Math.min(target, STEPS.length - 1));
  };
  const create = async () => {
    for (const s of [0, 1]) {
      const found = checkStep(form, s);
      if (Object.keys(found).length) {
        setErrors(found);
        setStep(s);
        return;
      }
    }
    setErrors({});
    const password = form.admin_password;
    let failed: WizardErrors = {};
    const answer = await run<{ data: Omit<Created, 'password'> }>(async () => {
      try {
        return await adminPost('/companies', requestBody(form));
      } catch (error) {
        failed = (error as { response?: { data?: { errors?: WizardErrors } } }).response?.data?.errors ?? {};
        throw error;
      }
    }, 'Company created');
    if (answer?.data) {
      setCreated({ ...answer.data, password });
      return;
    }
    const merged = mergeServerErrors({}, failed);
    if (Object.keys(failed).length) setStep(merged.step);
  };
  const main = () => {
    if (created || busy) return;
    if (step < 2) goTo(step + 1);
    else void create();
  };
  useShortcut('save', () => (open ? (main(), true) : false));
  useShortcut('confirm', () => (open ? (main(), true) : false));
  const submit = (e: FormEvent) => {
    e.preventDefault();
    main();
  };

  const input = ([field, label, span, type]: FieldSpec) => (
    <Field
      key={field}
      label={label}
      span={span}
      required={field === 'name'}
      error={shown[field]}
      hint={
        field === 'gstin'
          ? 'State code is filled automatically'
          : field === 'subdomain'
            ? webAddressHint(form, domain)
            : field === 'domain'
              ? 'e.g. shop.example.com - point its DNS to this server'
              : undefined
      }
    >
      <input
        className="input"
        type={type ?? 'text'}
        list={field === 'state' ? 'gst-states' : undefined}
        value={form[field]}
        onChange={(e) => set(field, e.target.value)}
      />
    </Field>
  );

  const login = created ? created.admin.username || created.admin.email : '';
  const sheet = created ? credentialsText(created.company.name, appOrigin(), login, created.password) : '';

  return (
    <Modal
      open={open}
      onClose={close}
      size="xl"
      title={
        <>
          <Building2 size={16} aria-hidden="true" /> {created ? 'Company created' : 'New company'}
        </>
      }
      footer={
        created ? (
          <>
            <button type="button" className="btn" onClick={close}>
              Close
            </button>
            <button
              type="button"
              className="btn btn-primary"
              onClick={() => {
                openCompany(created.company);
                close();
              }}
            >
              Open company
            </button>
          </>
        ) : (
          <>
            <button type="button" className="btn" onClick={close}>
              Cancel <Kbd k="Esc" />
            </button>
            {step > 0 ? (
              <button type="button" className="btn" onClick={() => setStep(step - 1)}>
                Back
              </button>
            ) : null}
            <button type="submit" form="new-company-form" className="btn btn-primary" disabled={busy}>
              {step < 2 ? (
                <>
                  Next <ArrowRight size={14} aria-hidden="true" />
                </>
              ) : busy ? (
                'Creating…'
              ) : (
                'Create company'
              )}{' '}
              <Kbd k="Ctrl+S" />
            </button>
          </>
        )
      }
    >
      {created ? (
        <div className="stack">
          <div className="alert alert-success">
            {created.company.name} is ready
            {created.company.code ? (
              <>
                {' '}
                (code <span className="mono">{created.company.code}</span>)
              </>
            ) : null}
            . Share the login details with the customer:
          </div>
          <pre className="cred-box">{sheet}</pre>
          <ShareActions text={sheet} phone={created.company.phone} />
          <p className="muted">The password is shown only now - it is not stored in readable form.</p>
        </div>
      ) : (
        <form id="new-company-form" onSubmit={submit}>
          <div className="wizard-steps">
            {STEPS.map((label, i) => (
              <button
                key={label}
                type="button"
                className={`wizard-step${i === step ? ' on' : i < step ? ' done' : ''}`}
                aria-current={i === step ? 'step' : undefined}
                onClick={() => goTo(i)}
              >
                <span className="num">{i + 1}</span>
                {label}
              </button>
            ))}
          </div>
          {step === 0 ? (
            <div className="form-grid">
              {COMPANY_LAYOUT.map(input)}
              <datalist id="gst-states">
                {Object.values(GST_STATES).map((s) => (
                  <option key={s} value={s} />
                ))}
              </datalist>
            </div>
          ) : null}
          {step === 1 ? (
            <div className="form-grid">
              {input(['admin_name', 'Admin full name', 2])}
              {input(['admin_email', 'Admin email', 2, 'email'])}
              <Field label="Username" span={2} error={shown.admin_username} hint="Optional login id (letters, numbers, - _)">
                <input className="input" value={form.admin_username} onChange={(e) => set('admin_username', e.target.value)} />
              </Field>
              <Field label="Password" span={2} required error={shown.admin_password} hint="Min 8 characters, letters and numbers">
                <PasswordField value={form.admin_password} onChange={(v) => set('admin_password', v)} />
              </Field>
            </div>
          ) : null}
          {step === 2 ? (
            <div className="sa-grid-eq">
              <div className="card">
                <h3>Company</h3>
                {COMPANY_FIELDS.filter((f) => form[f].trim()).map((f) => (
                  <div key={f}>
                    <span className="muted">{f.replace(/_/g, ' ')}</span> {form[f].trim()}
                  </div>
                ))}
              </div>
              <div className="card">
                <h3>Admin</h3>
                <div>
                  <span className="muted">Admin</span> {form.admin_name} · {form.admin_email}
                </div>
                <div>
                  <span className="muted">Login</span> <span className="mono">{form.admin_username || form.admin_email}</span>
                </div>
              </div>
            </div>
          ) : null}
        </form>
      )}
    </Modal>
  );
}
