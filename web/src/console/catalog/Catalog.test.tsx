import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import Catalog from './Catalog';
import { addBody, emptyAddForm } from './catalog';

const ENTRIES = [
  { id: 1, name: 'Approved Tab', status: 'approved', source: 'catalog', mrp: 12 },
  { id: 2, name: 'Rejected Syrup', status: 'rejected', source: 'shop', submitted_company: { name: 'Demo Pharmacy' } },
  { id: 3, name: 'Pending Gel', status: 'pending', source: 'shop', submitted_company: null },
];

function catalogServer(extra: Record<string, Route> = {}) {
  return fakeServer({
    'GET /admin/catalog/stats': { data: { data: { items: { total: 3, pending: 1 }, supplier: { total: 0, pending: 0 } } } },
    'GET /admin/catalog/items': (call) => {
      const status = (call.params as { status?: string }).status;
      const rows = status ? ENTRIES.filter((e) => e.status === status) : ENTRIES;
      return { data: { data: rows, total: rows.length, last_page: 1 } };
    },
    'GET /admin/catalog/supplier': { data: { data: [], total: 0, last_page: 1 } },
    ...extra,
  });
}

const renderCatalog = () =>
  render(
    <InTab permissions={[]}>
      <Catalog />
    </InTab>,
  );

const actionsOf = (row: HTMLElement) => within(row).queryAllByRole('button').map((b) => b.getAttribute('title'));

describe('Master Catalogue', () => {
  it('offers approve only before approval, reject only while pending, remove always', async () => {
    catalogServer();
    renderCatalog();
    expect(actionsOf(await screen.findByRole('row', { name: /Approved Tab/ }))).toEqual(['Remove']);
    const rejected = screen.getByRole('row', { name: /Rejected Syrup/ });
    expect(actionsOf(rejected)).toEqual(['Approve - shared catalogue for every shop (used on demand, not copied)', 'Remove']);
    expect(rejected).toHaveTextContent('Shop: Demo Pharmacy');
    const pending = screen.getByRole('row', { name: /Pending Gel/ });
    expect(actionsOf(pending)).toHaveLength(3);
    expect(pending).toHaveTextContent('Shop: ?');
    expect(screen.getByRole('tab', { name: /Medicines/ })).toHaveTextContent('1 pending');
  });

  it('asks nothing when the dry run counts no copies', async () => {
    const user = userEvent.setup();
    const server = catalogServer({ 'POST /admin/catalog/prune': { data: { data: { count: 0 } } } });
    renderCatalog();
    await user.click(await screen.findByRole('button', { name: 'Free up storage' }));
    expect(await screen.findByText('Nothing to clean - online shops hold only the catalogue medicines they use.')).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(server.callsTo('POST /admin/catalog/prune').map((c) => c.body)).toEqual([{ dry_run: true }]);
  });

  it('asks with the count, then removes and reports how many', async () => {
    const user = userEvent.setup();
    const server = catalogServer({
      'POST /admin/catalog/prune': (call) => ({ data: { data: { count: (call.body as { dry_run?: boolean }).dry_run ? 12345 : 12340 } } }),
    });
    renderCatalog();
    await user.click(await screen.findByRole('button', { name: 'Free up storage' }));
    const dialog = await screen.findByRole('dialog');
    expect(dialog).toHaveTextContent('Remove 12,345 catalogue medicine copies that online shops never used?');
    await user.click(within(dialog).getByRole('button', { name: 'Free up storage' }));
    expect(await screen.findByText('Removed 12,340 unused copies')).toBeInTheDocument();
    const calls = server.callsTo('POST /admin/catalog/prune');
    expect(calls.map((c) => c.body)).toEqual([{ dry_run: true }, {}]);
  });

  it('shows every supplier after leaving medicines filtered to rejected', async () => {
    const user = userEvent.setup();
    const server = catalogServer();
    renderCatalog();
    await screen.findByRole('row', { name: /Approved Tab/ });
    await user.selectOptions(screen.getByRole('combobox', { name: 'Status' }), 'rejected');
    await waitFor(() => expect(screen.queryByRole('row', { name: /Approved Tab/ })).toBeNull());
    await user.click(screen.getByRole('tab', { name: /Suppliers/ }));
    await waitFor(() => expect(server.callsTo('GET /admin/catalog/supplier').length).toBeGreaterThan(0));
    for (const call of server.callsTo('GET /admin/catalog/supplier')) expect((call.params as { status?: string }).status ?? '').toBe('');
    expect(screen.getByRole('combobox', { name: 'Status' })).toHaveValue('');
    expect(screen.getByRole('button', { name: /Add supplier/ })).toBeInTheDocument();
  });

  it('adds an entry; a blank name sends nothing', async () => {
    const user = userEvent.setup();
    const server = catalogServer({ 'POST /admin/catalog/items': { status: 201, data: { data: { id: 9 } } } });
    renderCatalog();
    await user.click(await screen.findByRole('button', { name: /Add medicine/ }));
    const dialog = await screen.findByRole('dialog', { name: 'Add to catalogue - Medicines' });
    await user.click(within(dialog).getByRole('button', { name: 'Add to catalogue' }));
    expect(await screen.findByText('Enter the name')).toBeInTheDocument();
    expect(server.callsTo('POST /admin/catalog/items')).toHaveLength(0);
    const [name] = within(dialog).getAllByRole('textbox');
    await user.type(name!, 'New Tab');
    await user.click(within(dialog).getByRole('button', { name: 'Add to catalogue' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(server.callsTo('POST /admin/catalog/items')[0]?.body).toMatchObject({ name: 'New Tab', gst_rate: 5, hsn_code: '3004', mrp: 0 });
  });
});

describe('catalogue entry bodies', () => {
  it.each([
    ['a non-numeric MRP goes as 0', 'items' as const, { mrp: 'abc' }, { mrp: 0 }],
    ['an empty GST goes as 0, blanks as null', 'items' as const, { gst_rate: ' ', pack: '  ' }, { gst_rate: 0, pack: null }],
    ['an empty max discount goes as null', 'category' as const, { max_discount: '' }, { data: { max_discount: null } }],
    ['a max discount goes as a number', 'category' as const, { max_discount: '7.5' }, { data: { max_discount: 7.5 } }],
    ['a supplier keeps its GSTIN', 'supplier' as const, { gstin: '27ABCDE1234F1Z5' }, { data: { address: null, phone: null, gstin: '27ABCDE1234F1Z5' } }],
  ])('%s', (_why, kind, patch, expected) => {
    expect(addBody(kind, { ...emptyAddForm(), name: ' X ', ...patch })).toMatchObject({ name: 'X', ...expected });
  });
});
