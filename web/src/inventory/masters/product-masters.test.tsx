import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { apiClient } from '../../core/http';
import type { TabContextValue } from '../../core/workspace';
import { fakeServer } from '../../../test/fake-server';
import { InTab as SignedTab } from '../../../test/signed-in';
import CategoriesScreen from './CategoriesScreen';
import LookupMastersScreen from './LookupMastersScreen';
import { LOOKUP_TYPES, lookupTypeOf } from './lookup-types';
import { percentText } from './master-cells';
import TaxesScreen from './TaxesScreen';


const original = apiClient.defaults.adapter;
beforeEach(() => localStorage.clear());
afterEach(() => {
  apiClient.defaults.adapter = original;
});

function InTab({ params = {}, children }: { params?: TabContextValue['params']; children: ReactNode }) {
  return (
    <SignedTab permissions={['masters.view', 'masters.manage']} tab={{ params }}>
      {children}
    </SignedTab>
  );
}

const list = (rows: unknown[]) => ({ data: { data: rows, total: rows.length, last_page: 1 } });

describe('taxes and categories', () => {
  it('lists rates with two decimals and saves a new tax with cess 0', async () => {
    const server = fakeServer({
      'GET /taxes': list([{ id: 1, name: 'GST 12%', rate: 12, cess_rate: 0, is_active: true }]),
      'POST /taxes': { status: 201, data: { data: { id: 2 } } },
    });
    const user = userEvent.setup();
    render(
      <InTab>
        <TaxesScreen />
      </InTab>,
    );
    const row = (await screen.findByText('GST 12%')).closest('tr') as HTMLElement;
    expect(within(row).getAllByText('12.00').length).toBe(1);
    expect(within(row).getByText('0.00')).toBeInTheDocument();
    await user.keyboard('{F3}');
    const form = await screen.findByRole('dialog');
    await user.type(within(form).getByLabelText(/^Name/), 'GST 3%');
    await user.type(within(form).getByLabelText(/GST rate %/), '3');
    await user.keyboard('{Control>}s{/Control}');
    await screen.findByText('Tax saved');
    expect(server.callsTo('POST /taxes')[0].body).toEqual({ name: 'GST 3%', rate: 3, cess_rate: 0, is_active: true });
  });

  it('sends an emptied Max Disc % as null', async () => {
    const server = fakeServer({
      'GET /categories': list([{ id: 4, code: 'TAB', name: 'Tablets', max_discount_percent: 15 }]),
      'GET /categories/4': { data: { data: { id: 4, code: 'TAB', name: 'Tablets', max_discount_percent: 15 } } },
      'PUT /categories/4': { data: { data: { id: 4 } } },
    });
    const user = userEvent.setup();
    render(
      <InTab>
        <CategoriesScreen />
      </InTab>,
    );
    await user.click(await screen.findByText('Tablets'));
    await user.keyboard('{F4}');
    const form = await screen.findByRole('dialog');
    await user.clear(await within(form).findByDisplayValue('15'));
    await user.keyboard('{Control>}s{/Control}');
    await screen.findByText('Category saved');
    expect(server.callsTo('PUT /categories/4')[0].body).toMatchObject({ max_discount_percent: null });
  });

  it.each([
    [12, '12.00'],
    ['3.5', '3.50'],
    [null, ''],
  ])('percentText(%j) is %j', (value, text) => expect(percentText(value)).toBe(text));
});

describe('small masters', () => {
  it('accepts only the nineteen types as a path segment', () => {
    expect(LOOKUP_TYPES).toHaveLength(19);
    for (const bad of ['../items', 'items', '', null, 5, 'state/../x']) expect(lookupTypeOf(bad).type).toBe('state');
    expect(lookupTypeOf('narration').label).toBe('Narration Master');
  });

  it('opens the type of the tab; switching type starts the list and form afresh', async () => {
    const server = fakeServer({
      'GET /lookups/narration': list([{ id: 1, name: 'Being cash paid', is_active: true }]),
      'GET /lookups/area': list([{ id: 2, name: 'Kothrud', is_active: false }]),
    });
    const user = userEvent.setup();
    render(
      <InTab params={{ type: 'narration' }}>
        <LookupMastersScreen />
      </InTab>,
    );
    expect(await screen.findByRole('heading', { name: 'Narration Master' })).toBeInTheDocument();
    await screen.findByText('Being cash paid');
    await user.keyboard('{F3}');
    const form = await screen.findByRole('dialog');
    const name = within(form).getByLabelText(/^Narration/);
    expect(name.tagName).toBe('TEXTAREA');
    expect(name.closest('.span-4, [class*="span-4"]')).not.toBeNull();

    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await user.type(screen.getByPlaceholderText('Search narration master…'), 'cash');
    await waitFor(() => expect(server.callsTo('GET /lookups/narration').some((c) => (c.params as { search?: string }).search === 'cash')).toBe(true));
    await user.click(screen.getByRole('tab', { name: 'Area' }));
    expect(await screen.findByRole('heading', { name: 'Area Master' })).toBeInTheDocument();
    const row = (await screen.findByText('Kothrud')).closest('tr') as HTMLElement;
    expect(row).toHaveClass('row-muted');
    expect(screen.getByRole('columnheader', { name: /^Area/ })).toBeInTheDocument();
    expect(server.callsTo('GET /lookups/area')[0].params).toMatchObject({ page: 1 });
    expect((server.callsTo('GET /lookups/area')[0].params as { search?: string }).search ?? '').toBe('');
  });

  it('shows the State master for a type outside the list and sends nothing elsewhere', async () => {
    const server = fakeServer({ 'GET /lookups/state': list([]) });
    render(
      <InTab params={{ type: '../items' }}>
        <LookupMastersScreen />
      </InTab>,
    );
    expect(await screen.findByRole('heading', { name: 'State Master' })).toBeInTheDocument();
    await waitFor(() => expect(server.callsTo('GET /lookups/state').length).toBeGreaterThan(0));
    expect(server.calls.every((c) => c.url === '/lookups/state')).toBe(true);
  });
});
