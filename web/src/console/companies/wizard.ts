// The new-company wizard's rules: field edits, checks per step, the request body, and where
// server errors send the user.
import { GST_STATES, GSTIN_PATTERN, passwordProblem } from '../api/helpers';

export const COMPANY_FIELDS = [
  'name', 'legal_name', 'owner_name', 'gstin', 'drug_licence_no', 'phone', 'email', 'address',
  'city', 'state', 'state_code', 'pincode', 'subdomain', 'domain',
] as const;
export const ADMIN_FIELDS = ['admin_name', 'admin_email', 'admin_username', 'admin_password'] as const;
export const STEPS = ['Company', 'Admin user', 'Review'] as const;

export type WizardField = (typeof COMPANY_FIELDS)[number] | (typeof ADMIN_FIELDS)[number];
export type WizardForm = Record<WizardField, string>;
export type WizardErrors = Record<string, string[]>;

export const SAMPLE_GSTIN = '27ABCDE1234F1Z5';
const EMAIL = /^\S+@\S+\.\S+$/;
const STATE_NAMES = new Set(Object.values(GST_STATES));

export function emptyForm(): WizardForm {
  return Object.fromEntries([...COMPANY_FIELDS, ...ADMIN_FIELDS].map((f) => [f, ''])) as WizardForm;
}

/** One edit: the GSTIN is upper-cased without blanks and fills the state; a state name fills its code. */
export function editField(form: WizardForm, field: WizardField, value: string): WizardForm {
  const next = { ...form, [field]: value };
  if (field === 'gstin') {
    next.gstin = value.toUpperCase().replace(/\s+/g, '');
    const code = next.gstin.slice(0, 2);
    const state = /^\d{2}$/.test(code) ? GST_STATES[code] : undefined;
    if (state) {
      next.state_code = code;
      if (!form.state || STATE_NAMES.has(form.state)) next.state = state;
    }
  }
  if (field === 'state') {
    const code = Object.keys(GST_STATES).find((c) => GST_STATES[c] === value);
    if (code) next.state_code = code;
  }
  return next;
}

/** "Shri Ram & Sons" -> "shri-ram-sons". */
export function slug(name: string): string {
  return name.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '');
}

/** The live hint under "Shop web address". */
export function webAddressHint(form: WizardForm, domain: string): string {
  const sub = form.subdomain.trim() || slug(form.name) || 'shopname';
  return `${sub}.${domain} - leave empty to make it from the name`;
}

/** The messages of one step (0 company, 1 admin user). */
export function checkStep(form: WizardForm, step: number): WizardErrors {
  const errors: WizardErrors = {};
  const add = (field: string, message: string) => (errors[field] = [message]);
  if (step === 0) {
    if (!form.name.trim()) add('name', 'Company name is required.');
    if (form.gstin && !GSTIN_PATTERN.test(form.gstin)) add('gstin', `GSTIN format looks wrong (15 characters, e.g. ${SAMPLE_GSTIN}).`);
    if (form.email.trim() && !EMAIL.test(form.email.trim())) add('email', 'Enter a valid email.');
  }
  if (step === 1) {
    if (!form.admin_name.trim()) add('admin_name', 'Admin name is required.');
    if (!EMAIL.test(form.admin_email.trim())) add('admin_email', 'A valid email is required.');
    if (form.admin_username.trim() && !/^[A-Za-z0-9_-]+$/.test(form.admin_username.trim()))
      add('admin_username', 'Letters, numbers, - and _ only.');
    const problem = passwordProblem(form.admin_password, 8);
    if (problem) add('admin_password', problem);
  }
  return errors;
}

/** The request: trimmed non-empty fields; the password exactly as typed. */
export function requestBody(form: WizardForm): Record<string, string> {
  const body: Record<string, string> = {};
  for (const f of [...COMPANY_FIELDS, 'admin_name', 'admin_email', 'admin_username'] as const) {
    const v = form[f].trim();
    if (v) body[f] = v;
  }
  if (form.admin_password) body.admin_password = form.admin_password;
  return body;
}

/** Server errors under the client's own (which win), and the earliest step holding one. */
export function mergeServerErrors(client: WizardErrors, server: WizardErrors): { errors: WizardErrors; step: number } {
  const errors = { ...server, ...client };
  const fields = Object.keys(errors);
  const step = fields.some((f) => (COMPANY_FIELDS as readonly string[]).includes(f))
    ? 0
    : fields.some((f) => (ADMIN_FIELDS as readonly string[]).includes(f))
      ? 1
      : 2;
  return { errors, step };
}

/** The login sheet handed to the customer. */
export function credentialsText(company: string, origin: string, login: string, password: string): string {
  return [
    `Welcome to Quillmere, ${company}!`,
    `Login: ${origin}`,
    `Username: ${login}`,
    `Password: ${password}`,
    'Please change the password after first login.',
  ].join('\n');
}
