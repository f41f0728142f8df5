import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../../core/http';
import { fakeServer, type Reply } from '../../../test/fake-server';
import { Signed } from '../../../test/signed-in';
import { formBody, numberProblems, recordToValues, valuesToBody, visibleFields, type FormField } from './form-values';
import { LocalForm, RecordForm } from './RecordForm';

// Whole dialogs under user-event: allow for a loaded CI machine (nothing here waits on time).

const original = apiClient.defaults.adapter;
beforeEach(() => localStorage.clear());
afterEach(() => {
  apiClient.defaults.adapter = original;
});

const SCHEMA: FormField[] = [
  { key: 'name', label: 'Name', required: true },
  { key: 'price', label: 'Price', type: 'money' },
  { key: 'qty', label: 'Quantity', type: 'number' },
  { key: 'active', label: 'Active', type: 'checkbox' },
  { key: 'since', label: 'Since', type: 'date' },
  { key: 'meta', label: 'Meta', type: 'json' },
  { key: 'maker_id', label: 'Maker', type: 'lookup', lookup: { path: '/manufacturers', labelFrom: 'manufacturer' } },
  { key: 'kind', label: 'Kind', type: 'select', options: [{ value: 'a', label: 'A' }] },
];

describe('values and bodies', () => {
  it('reads a record into form values', () => {
    const values = recordToValues(SCHEMA, {
      name: null,
      price: '12.50',
      active: 0,
      since: '2026-12-14T09:30:00Z',
      meta: { a: [1] },
      maker_id: 4,
    });
    expect(values).toEqual({
      name: '',
      price: '12.50',
      qty: '',
      active: false,
      since: '2026-12-14',
      meta: '{\n  "a": [\n    1\n  ]\n}',
      maker_id: 4,
      kind: '',
    });
    expect(recordToValues([{ key: 'on', label: 'On', type: 'checkbox', default: true }, { key: 'x', label: 'X', default: 'd' }], null)).toEqual({
      on: true,
      x: 'd',
    });
    expect(recordToValues([{ key: 'on', label: 'On', type: 'checkbox' }, { key: 'm', label: 'M', type: 'json' }], { on: 'false', m: null })).toEqual({
      on: false,
      m: '',
    });
  });

  it.each([
    ['an empty text', { key: 'name', label: 'N' }, '', null, null],
    ['a money text', { key: 'price', label: 'P', type: 'money' }, '12.50', 12.5, 12.5],
    ['an empty number', { key: 'qty', label: 'Q', type: 'number' }, '', null, null],
    ['a number of blanks', { key: 'qty', label: 'Q', type: 'number' }, '  ', null, null],
    ['an unset number', { key: 'qty', label: 'Q', type: 'number' }, undefined, null, null],
    ['valid JSON', { key: 'meta', label: 'M', type: 'json' }, '{"a": 1}', { a: 1 }, '{"a": 1}'],
    ['invalid JSON', { key: 'meta', label: 'M', type: 'json' }, '{a: 1', '{a: 1', '{a: 1'],
    ['empty JSON', { key: 'meta', label: 'M', type: 'json' }, '  ', null, '  '],
    ['an empty lookup', { key: 'maker_id', label: 'M', type: 'lookup' }, '', null, null],
    ['a chosen lookup', { key: 'maker_id', label: 'M', type: 'lookup' }, 9, 9, 9],
    ['a ticked box', { key: 'active', label: 'A', type: 'checkbox' }, true, true, true],
    ['an unticked box', { key: 'active', label: 'A', type: 'checkbox' }, false, false, false],
  ] as [string, FormField, unknown, unknown, unknown][])('sends %s', (_name, field, value, saved, local) => {
    expect(valuesToBody([field], { [field.key]: value })).toEqual({ [field.key]: saved });
    expect(formBody([field], { [field.key]: value })).toEqual({ [field.key]: local });
  });

  it('shows a field only with its right and in its mode', () => {
    const fields: FormField[] = [
      { key: 'a', label: 'A' },
      { key: 'margin', label: 'Margin', permission: 'sales.margin' },
      { key: 'code', label: 'Code', onlyOnCreate: true },
      { key: 'since', label: 'Since', onlyOnEdit: true },
    ];
    const can = (right?: unknown) => right !== 'sales.margin';
    expect(visibleFields(fields, can, false).map((f) => f.key)).toEqual(['a', 'code']);
    expect(visibleFields(fields, can, true).map((f) => f.key)).toEqual(['a', 'since']);
    expect(visibleFields(fields, () => true, true).map((f) => f.key)).toEqual(['a', 'margin', 'since']);
  });

  it('finds number fields that would not send a number', () => {
    const fields: FormField[] = [
      { key: 'price', label: 'Price', type: 'money' },
      { key: 'qty', label: 'Quantity', type: 'number' },
      { key: 'rate', label: 'Rate', type: 'number' },
      { key: 'name', label: 'Name' },
    ];
    expect(numberProblems(fields, { price: '1,234.50', qty: '12.5', rate: '', name: 'abc' })).toEqual({
      price: ['Price must be a number.'],
    });
  });
});

/** A reply the test settles by hand. */
function deferred() {
  let settle: (reply: Reply) => void = () => {};
  const promise = new Promise<Reply>((resolve) => (settle = resolve));
  return { promise, settle };
}

const MANUFACTURER: FormField[] = [
  { key: 'name', label: 'Name', required: true },
  { key: 'code', label: 'Code' },
  { key: 'credit_limit', label: 'Credit limit', type: 'money' },
  { key: 'meta', label: 'Meta', type: 'json' },
  { key: 'is_active', label: 'Active', type: 'checkbox', default: true },
  { key: 'secret_rate', label: 'Secret rate', type: 'number', permission: 'masters.secret' },
];

function dialog() {
  return screen.getByRole('dialog');
}

describe('RecordForm', () => {
  it('sends a new record with nulls for empty fields, numbers as numbers and bad JSON as text', async () => {
    const server = fakeServer({ 'POST /manufacturers': { status: 201, data: { data: { id: 5, name: 'Zenit' } } } });
    const onSaved = vi.fn();
    const onClose = vi.fn();
    const user = userEvent.setup();
    render(
      <Signed permissions={['masters.manage']}>
        <RecordForm open path="/manufacturers" fields={MANUFACTURER} title="Manufacturer" onSaved={onSaved} onClose={onClose} />
      </Signed>,
    );
    expect(await screen.findByText('New Manufacturer')).toBeInTheDocument();
    expect(screen.getByRole('checkbox', { name: 'Active' })).toBeChecked();
    expect(screen.queryByText('Secret rate')).toBeNull();
    await user.type(screen.getByRole('textbox', { name: /Name/ }), 'Zenit');
    await user.type(screen.getByRole('spinbutton', { name: 'Credit limit' }), '12.50');
    await user.click(screen.getByRole('textbox', { name: 'Meta' }));
    await user.paste('{not json');
    await user.click(screen.getByRole('button', { name: /^Save/ }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(server.callsTo('POST /manufacturers').map((c) => c.body)).toEqual([
      { name: 'Zenit', code: null, credit_limit: 12.5, meta: '{not json', is_active: true },
    ]);
    expect(onSaved).toHaveBeenCalledWith({ id: 5, name: 'Zenit' });
    expect(await screen.findByText('Manufacturer saved')).toBeInTheDocument();
  });

  it('leaves out a field whose right the user lacks, even when the record holds a value', async () => {
    const server = fakeServer({
      'GET /manufacturers/8': { data: { data: { id: 8, name: 'Sunrise', code: 'SUN', secret_rate: 4, is_active: 1 } } },
      'PUT /manufacturers/8': { data: { data: { id: 8 } } },
    });
    const user = userEvent.setup();
    render(
      <Signed permissions={['masters.manage']}>
        <RecordForm open id={8} path="/manufacturers" fields={MANUFACTURER} title="Manufacturer" onClose={() => {}} />
      </Signed>,
    );
    expect(await screen.findByDisplayValue('Sunrise')).toBeInTheDocument();
    expect(screen.getByText('Edit Manufacturer')).toBeInTheDocument();
    expect(screen.queryByText('Secret rate')).toBeNull();
    await user.keyboard('{Control>}s{/Control}');
    await waitFor(() => expect(server.callsTo('PUT /manufacturers/8')).toHaveLength(1));
    const body = server.callsTo('PUT /manufacturers/8')[0].body as Record<string, unknown>;
    expect(body).toEqual({ name: 'Sunrise', code: 'SUN', credit_limit: null, meta: null, is_active: true });
    expect('secret_rate' in body).toBe(false);
  });

  it('keeps the dialog open with 422 messages under the fields; Ctrl+S resends, twice at once sends once', async () => {
    const first = deferred();
    let calls = 0;
    const server = fakeServer({
      'POST /manufacturers': () => {
        calls++;
        return calls === 1 ? first.promise : { status: 201, data: { data: { id: 6 } } };
      },
    });
    const onClose = vi.fn();
    const user = userEvent.setup();
    render(
      <Signed permissions={['masters.manage']}>
        <RecordForm open path="/manufacturers" fields={MANUFACTURER} title="Manufacturer" onClose={onClose} />
      </Signed>,
    );
    await user.type(await screen.findByRole('textbox', { name: /Name/ }), 'Dup');
    await user.keyboard('{Control>}s{/Control}');
    await user.keyboard('{Control>}s{/Control}');
    await user.keyboard('{Control>}{Enter}{/Control}');
    expect(screen.getByRole('button', { name: /Saving…/ })).toBeDisabled();
    expect(server.callsTo('POST /manufacturers')).toHaveLength(1);

    await act(async () =>
      first.settle({ status: 422, data: { message: 'Invalid', errors: { name: ['The name has already been taken.'], code: ['Too long.', 'Other.'] } } }),
    );
    const nameCell = screen.getByRole('textbox', { name: /Name/ }).closest('.field') as HTMLElement;
    expect(within(nameCell).getByRole('alert')).toHaveTextContent('The name has already been taken.');
    const codeCell = screen.getByRole('textbox', { name: /^Code/ }).closest('.field') as HTMLElement;
    expect(within(codeCell).getByRole('alert')).toHaveTextContent(/^Too long\.$/);
    expect(dialog()).toBeInTheDocument();
    expect(screen.getByRole('textbox', { name: /Name/ })).toHaveValue('Dup');
    expect(onClose).not.toHaveBeenCalled();
    expect(document.querySelector('.toast-error')).toHaveTextContent('The name has already been taken. Too long. Other.');

    await user.keyboard('{Control>}s{/Control}');
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(server.callsTo('POST /manufacturers')).toHaveLength(2);
  });

  it('shows a lookup by the linked record name and sends the chosen id, or null when cleared', async () => {
    const fields: FormField[] = [
      { key: 'name', label: 'Name' },
      { key: 'manufacturer_id', label: 'Manufacturer', type: 'lookup', lookup: { path: '/manufacturers', labelFrom: 'manufacturer' } },
      { key: 'generic_id', label: 'Generic', type: 'lookup', lookup: { path: '/generics', labelFrom: 'generic_name' } },
    ];
    const server = fakeServer({
      'GET /items/2': { data: { data: { id: 2, name: 'Dolo', manufacturer_id: 4, manufacturer: { id: 4, name: 'Sunrise' }, generic_id: 7 } } },
      'GET /manufacturers': { data: { data: [{ id: 4, name: 'Sunrise' }, { id: 11, name: 'Zenit Labs' }] } },
      'PUT /items/2': { data: { data: { id: 2 } } },
    });
    const user = userEvent.setup();
    render(
      <Signed permissions={[]}>
        <RecordForm open id={2} path="/items" fields={fields} title="Item" onClose={() => {}} />
      </Signed>,
    );
    const maker = await screen.findByRole('combobox', { name: 'Manufacturer' });
    expect(maker).toHaveValue('Sunrise');
    expect(screen.getByRole('combobox', { name: 'Generic' })).toHaveValue('#7');
    await user.click(maker);
    await user.click(await screen.findByText('Zenit Labs'));
    expect(maker).toHaveValue('Zenit Labs');
    const genericCell = screen.getByRole('combobox', { name: 'Generic' }).closest('.field') as HTMLElement;
    await user.click(within(genericCell).getByRole('button', { name: 'Clear', hidden: true }));
    await user.keyboard('{Control>}s{/Control}');
    await waitFor(() => expect(server.callsTo('PUT /items/2')).toHaveLength(1));
    expect(server.callsTo('PUT /items/2')[0].body).toEqual({ name: 'Dolo', manufacturer_id: 11, generic_id: null });
  });

  it('sends a numeric select choice as a number', async () => {
    const server = fakeServer({ 'POST /taxes': { data: { data: { id: 1 } } } });
    const user = userEvent.setup();
    const fields: FormField[] = [
      { key: 'rate', label: 'Rate', type: 'select', options: [{ value: 5, label: '5 %' }, { value: 12, label: '12 %' }] },
      { key: 'kind', label: 'Kind', type: 'select', required: true, options: [{ value: 'gst', label: 'GST' }] },
    ];
    render(
      <Signed permissions={[]}>
        <RecordForm open path="/taxes" fields={fields} initial={{ kind: 'gst' }} title="Tax" onClose={() => {}} />
      </Signed>,
    );
    const rate = await screen.findByRole('combobox', { name: 'Rate' });
    expect([...(rate as HTMLSelectElement).options].map((o) => o.text)).toEqual(['-', '5 %', '12 %']);
    expect([...(screen.getByRole('combobox', { name: /^Kind/ }) as HTMLSelectElement).options].map((o) => o.text)).toEqual(['GST']);
    await user.selectOptions(rate, '12 %');
    await user.keyboard('{Control>}s{/Control}');
    await waitFor(() => expect(server.callsTo('POST /taxes')).toHaveLength(1));
    expect(server.callsTo('POST /taxes')[0].body).toEqual({ rate: 12, kind: 'gst' });
  });

  it('shows the load error instead of the form and cannot save', async () => {
    const server = fakeServer({ 'GET /manufacturers/9': { status: 404, data: { message: 'Manufacturer not found.' } } });
    const user = userEvent.setup();
    render(
      <Signed permissions={['masters.manage']}>
        <RecordForm open id={9} path="/manufacturers" fields={MANUFACTURER} title="Manufacturer" onClose={() => {}} />
      </Signed>,
    );
    expect(await screen.findByText('Manufacturer not found.')).toBeInTheDocument();
    expect(screen.queryByRole('textbox', { name: /Name/ })).toBeNull();
    expect(screen.getByRole('button', { name: /^Save/ })).toBeDisabled();
    await user.keyboard('{Control>}s{/Control}');
    expect(server.calls.filter((c) => c.method !== 'GET')).toHaveLength(0);
  });

  it('passes the body through transform with the edit flag', async () => {
    const server = fakeServer({ 'POST /taxes': { data: { data: { id: 1 } } } });
    const transform = vi.fn((body: Record<string, unknown>, isEdit: boolean) => ({ ...body, edited: isEdit }));
    const user = userEvent.setup();
    render(
      <Signed permissions={[]}>
        <RecordForm
          open
          path="/taxes"
          fields={[{ key: 'name', label: 'Name' }]}
          initial={{ name: 'GST 5' }}
          title="Tax"
          transform={transform}
          onClose={() => {}}
        />
      </Signed>,
    );
    await user.click(await screen.findByRole('textbox', { name: 'Name' }));
    await user.keyboard('{Enter}');
    await waitFor(() => expect(server.callsTo('POST /taxes')).toHaveLength(1));
    expect(server.callsTo('POST /taxes')[0].body).toEqual({ name: 'GST 5', edited: false });
  });
});

describe('LocalForm', () => {
  const FIELDS: FormField[] = [
    { key: 'name', label: 'Name' },
    { key: 'rate', label: 'Rate', type: 'money' },
    { key: 'rules', label: 'Rules', type: 'json' },
    { key: 'account_id', label: 'Account', type: 'lookup', lookup: { path: '/accounts' } },
  ];

  it('hands the body to onSubmit with json text and lookups unchanged', async () => {
    fakeServer();
    const onSubmit = vi.fn(async () => {});
    const onClose = vi.fn();
    const user = userEvent.setup();
    render(
      <Signed permissions={[]}>
        <LocalForm open title="Rule" fields={FIELDS} record={{ id: 3, name: 'A', rate: '5', rules: { x: 1 }, account_id: 12 }} onSubmit={onSubmit} onClose={onClose} />
      </Signed>,
    );
    expect(await screen.findByText('Edit Rule')).toBeInTheDocument();
    await user.keyboard('{Control>}s{/Control}');
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(onSubmit).toHaveBeenCalledWith({ name: 'A', rate: 5, rules: '{\n  "x": 1\n}', account_id: 12 }, true);
    expect(screen.getByText('Rule saved')).toBeInTheDocument();
  });

  it('saves nothing while extraValid objects or a number field holds no number', async () => {
    fakeServer();
    const onSubmit = vi.fn(async () => {});
    const user = userEvent.setup();
    let objection: string | null = 'Lines do not balance.';
    render(
      <Signed permissions={[]}>
        <LocalForm open title="Rule" fields={FIELDS} record={{ name: 'A', rate: '1,250.00' }} onSubmit={onSubmit} onClose={() => {}} extraValid={() => objection} />
      </Signed>,
    );
    expect(await screen.findByText('New Rule')).toBeInTheDocument();
    await user.keyboard('{Control>}s{/Control}');
    expect(await screen.findByText('Lines do not balance.')).toBeInTheDocument();
    objection = null;
    await user.keyboard('{Control>}s{/Control}');
    expect(await screen.findAllByText('Rate must be a number.')).not.toHaveLength(0);
    expect(onSubmit).not.toHaveBeenCalled();
  });

  it('shows a rejected 422 under the fields and hands the errors to extra', async () => {
    const server = fakeServer({ 'POST /rules': { status: 422, data: { errors: { name: ['Name is taken.'], lines: ['Add a line.'] } } } });
    const onClose = vi.fn();
    const user = userEvent.setup();
    render(
      <Signed permissions={[]}>
        <LocalForm
          open
          title="Rule"
          fields={FIELDS}
          record={{ name: 'A' }}
          onSubmit={(body) => apiClient.post('/rules', body)}
          onClose={onClose}
          extra={(errors) => <p data-testid="extra">{errors.lines?.[0]}</p>}
        />
      </Signed>,
    );
    await user.click(await screen.findByRole('button', { name: /^Save/ }));
    expect(await screen.findByTestId('extra')).toHaveTextContent('Add a line.');
    const nameCell = screen.getByRole('textbox', { name: /^Name/ }).closest('.field') as HTMLElement;
    expect(within(nameCell).getByRole('alert')).toHaveTextContent('Name is taken.');
    expect(onClose).not.toHaveBeenCalled();
    expect(server.calls).toHaveLength(1);
  });
});
