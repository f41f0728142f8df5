// The record forms of the party masters, as data for MasterCrud.
import {
  BLOOD_GROUPS,
  CUSTOMER_DEFAULTS,
  CUSTOMER_TYPES,
  PRICE_LISTS,
  SUPPLIER_DEFAULTS,
  TAX_DEDUCTIONS,
  TAX_DEDUCTION_LABELS,
} from '../../core/records';
import { humanize, type FormField } from '../../kit';

const BASIC = 'Basic';
const CREDIT = 'Compliance & credit';

export const PARTY_FIELDS: FormField[] = [
  { section: BASIC, key: 'name', label: 'Name', required: true, span: 2 },
  { section: BASIC, key: 'code', label: 'Code' },
  { section: BASIC, key: 'contact_person', label: 'Contact person' },
  { section: BASIC, key: 'phone', label: 'Phone', type: 'tel' },
  { section: BASIC, key: 'email', label: 'Email', type: 'email' },
  { section: BASIC, key: 'address', label: 'Address', type: 'textarea', span: 2 },
  { section: BASIC, key: 'city', label: 'City' },
  { section: BASIC, key: 'state_code', label: 'State code', placeholder: 'e.g. 27' },
  { section: BASIC, key: 'pincode', label: 'Pincode' },
  { section: BASIC, key: 'is_active', label: 'Active', type: 'checkbox', default: true },
  { section: CREDIT, key: 'gstin', label: 'GSTIN' },
  { section: CREDIT, key: 'drug_licence_no', label: 'Drug licence no.' },
  { section: CREDIT, key: 'credit_limit', label: 'Credit limit', type: 'money', default: 0 },
  { section: CREDIT, key: 'credit_days', label: 'Credit days', type: 'number', step: 1, default: 0 },
  { section: CREDIT, key: 'opening_balance', label: 'Opening balance', type: 'money', default: 0, hint: '+ve = they owe us' },
];

export const CUSTOMER_FIELDS: FormField[] = [
  ...PARTY_FIELDS,
  {
    section: 'Pricing',
    key: 'type',
    label: 'Customer type',
    type: 'select',
    required: true,
    default: CUSTOMER_DEFAULTS.type,
    options: CUSTOMER_TYPES.map((t) => ({ value: t, label: humanize(t) })),
  },
  {
    section: 'Pricing',
    key: 'price_list',
    label: 'Price list',
    type: 'select',
    required: true,
    default: CUSTOMER_DEFAULTS.price_list,
    options: PRICE_LISTS.map((p) => ({ value: p, label: humanize(p) })),
  },
  { section: 'Pricing', key: 'discount_percent', label: 'Default discount %', type: 'number', step: 0.01, default: 0 },
];

const BANK = 'Bank & sales';
const MORE = 'More details';

export const SUPPLIER_FIELDS: FormField[] = [
  ...PARTY_FIELDS,
  { section: BANK, key: 'bank_name', label: 'Bank name' },
  { section: BANK, key: 'bank_account', label: 'Bank account no.' },
  { section: BANK, key: 'ifsc', label: 'IFSC' },
  { section: BANK, key: 'sales_rep', label: 'Sales rep' },
  { section: BANK, key: 'lead_time_days', label: 'Lead time (days)', type: 'number', step: 1, default: SUPPLIER_DEFAULTS.lead_time_days },
  { section: MORE, key: 'short_name', label: 'Short name' },
  { section: MORE, key: 'mobile', label: 'Mobile no.' },
  { section: MORE, key: 'fax', label: 'Fax no.' },
  { section: MORE, key: 'pay_to_name', label: 'Pay to … on cheque', span: 2 },
  { section: MORE, key: 'visiting_person', label: 'Visiting person' },
  { section: MORE, key: 'visit_days', label: 'Visit days', placeholder: 'e.g. Mon, Thu' },
  { section: MORE, key: 'supplier_class', label: 'Class' },
  { section: MORE, key: 'pan', label: 'PAN no.', placeholder: 'ABCDE1234F' },
  { section: MORE, key: 'aadhaar', label: 'Aadhaar no.' },
  { section: MORE, key: 'drug_licence_no_2', label: 'Drug licence no. 2' },
  {
    section: MORE,
    key: 'tax_deduction',
    label: 'TCS / TDS',
    type: 'select',
    default: SUPPLIER_DEFAULTS.tax_deduction,
    options: TAX_DEDUCTIONS.map((t) => ({ value: t, label: TAX_DEDUCTION_LABELS[t] })),
  },
  { section: MORE, key: 'tds_percent', label: 'TDS %', type: 'number', step: 0.01 },
  {
    section: MORE,
    key: 'exclude_from_reports',
    label: 'Exclude in purchase / GST reports',
    type: 'checkbox',
    default: SUPPLIER_DEFAULTS.exclude_from_reports,
  },
  { section: MORE, key: 'remarks', label: 'Remarks', type: 'textarea', span: 4 },
];

export const DOCTOR_FIELDS: FormField[] = [
  { key: 'name', label: 'Name', required: true, span: 2 },
  { key: 'registration_no', label: 'Registration no.' },
  { key: 'specialization', label: 'Specialization' },
  { key: 'hospital', label: 'Hospital / clinic', span: 2 },
  { key: 'phone', label: 'Phone', type: 'tel' },
  { key: 'email', label: 'Email', type: 'email' },
  { key: 'address', label: 'Address', type: 'textarea', span: 3 },
  { key: 'commission_percent', label: 'Commission %', type: 'number', step: 0.01, default: 0 },
  { key: 'is_active', label: 'Active', type: 'checkbox', default: true },
];

const PATIENT = 'Patient';
const LINKS = 'Links';
const MEDICAL = 'Medical (confidential)';

export const PATIENT_FIELDS: FormField[] = [
  { section: PATIENT, key: 'name', label: 'Name', required: true, span: 2 },
  { section: PATIENT, key: 'dob', label: 'Date of birth', type: 'date' },
  {
    section: PATIENT,
    key: 'gender',
    label: 'Gender',
    type: 'select',
    options: [
      { value: 'male', label: 'Male' },
      { value: 'female', label: 'Female' },
      { value: 'other', label: 'Other' },
    ],
  },
  { section: PATIENT, key: 'phone', label: 'Phone', type: 'tel' },
  { section: PATIENT, key: 'email', label: 'Email', type: 'email' },
  { section: PATIENT, key: 'blood_group', label: 'Blood group', type: 'select', options: BLOOD_GROUPS.map((b) => ({ value: b, label: b })) },
  { section: PATIENT, key: 'address', label: 'Address', type: 'textarea', span: 4 },
  { section: LINKS, key: 'customer_id', label: 'Linked customer', type: 'lookup', lookup: { path: '/customers', labelFrom: 'customer' }, span: 2 },
  { section: LINKS, key: 'doctor_id', label: 'Doctor', type: 'lookup', lookup: { path: '/doctors', labelFrom: 'doctor' }, span: 2 },
  { section: MEDICAL, key: 'allergies', label: 'Allergies', type: 'textarea', span: 2, permission: 'patients.medical' },
  { section: MEDICAL, key: 'chronic_medication', label: 'Chronic medication', type: 'textarea', span: 2, permission: 'patients.medical' },
  { section: MEDICAL, key: 'medical_notes', label: 'Medical notes', type: 'textarea', span: 4, permission: 'patients.medical' },
];
