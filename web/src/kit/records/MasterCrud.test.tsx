import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../../core/http';
import { TabContext, type TabContextValue } from '../../core/workspace';
import { fakeServer, type Route } from '../../../test/fake-server';
import { Signed } from '../../../test/signed-in';
import { ShortcutScope, useShortcut, useShortcutApi } from '../keyboard/ShortcutProvider';
import type { FormField } from './form-values';
import { MasterCrud } from './MasterCrud';

// Whole dialogs under user-event: allow for a loaded CI machine (nothing here waits on time).

const original = apiClient.defaults.adapter;
beforeEach(() => localStorage.clear());
afterEach(() => {
  apiClient.defaults.adapter = original;
});

const FIELDS: FormField[] = [
  { key: 'name', label: 'Name', required: true },
  { key: 'is_active', label: 'Active', type: 'checkbox', default: true },
];

const ROWS = [
  { id: 1, name: 'Sunrise Pharma', is_active: true },
  { id: null, source: 'catalog', catalog_id: 901, name: 'Abbott India' },
  { id: null, source: 'catalog', catalog_id: 902, name: 'Broken Catalogue Row' },
];

function listRoutes(extra: Record<string, Route> = {}): Record<string, Route> {
  return {
    'GET /manufacturers': { data: { data: ROWS, total: 3, last_page: 1 } },
    'GET /manufacturers/1': { data: { data: ROWS[0] } },
    ...extra,
  };
}

/** Handlers outside the tab: they get a key only when the screen declines it. */
const fallback = { edit: vi.fn(), delete: vi.fn() };
function Fallback() {
  useShortcut('edit', () => fallback.edit());
  useShortcut('delete', () => fallback.delete());
  return null;
}

function ActiveTab({ id }: { id: string }) {
  const { setActiveScope } = useShortcutApi();
  useEffect(() => setActiveScope(id), [id, setActiveScope]);
  return null;
}

function Screen({ permissions, tab }: { permissions: string[]; tab?: Partial<TabContextValue> }) {
  const context: TabContextValue = { tabId: 't1', moduleKey: 'manufacturers', params: {}, nonce: 1, active: true, ...tab };
  return (
    <Signed permissions={permissions}>
      <Fallback />
      <ActiveTab id="t1" />
      <TabContext.Provider value={context}>
        <ShortcutScope id="t1">
          <MasterCrud
            title="Manufacturers"
            entity="Manufacturer"
            path="/manufacturers"
            fields={FIELDS}
            columns={[{ key: 'name', label: 'Name', sortable: true }]}
            managePermission="masters.manage"
            catalog
          />
        </ShortcutScope>
      </TabContext.Provider>
    </Signed>
  );
}

function rowOf(name: string): HTMLElement {
  return screen.getByText(name).closest('tr') as HTMLElement;
}

beforeEach(() => {
  fallback.edit.mockReset();
  fallback.delete.mockReset();
});

describe('MasterCrud', () => {
  it('lists with the catalogue and offers no delete on a catalogue row', async () => {
    const server = fakeServer(listRoutes());
    render(<Screen permissions={['masters.manage']} />);
    await screen.findByText('Abbott India');
    expect(server.callsTo('GET /manufacturers')[0].params).toMatchObject({ with_catalog: 1, page: 1, per_page: 25 });
    expect(screen.getByPlaceholderText('Search manufacturers…')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /New Manufacturer/ })).toHaveAttribute('title', 'New (Ctrl+N / F3)');

    const shop = within(rowOf('Sunrise Pharma'));
    expect(shop.getByText('My shop')).toBeInTheDocument();
    expect(shop.getByRole('button', { name: 'Edit (F4)' })).toBeInTheDocument();
    expect(shop.getByRole('button', { name: 'Delete (Ctrl+Y)' })).toBeInTheDocument();
    const catalogue = within(rowOf('Abbott India'));
    expect(catalogue.getByText('Quillmere')).toBeInTheDocument();
    expect(catalogue.getByRole('button', { name: 'Use in my shop & edit' })).toBeInTheDocument();
    expect(catalogue.queryByRole('button', { name: 'Delete (Ctrl+Y)' })).toBeNull();
  });

  it('adopts a catalogue row and then opens the new record; a failed adoption opens nothing', async () => {
    const server = fakeServer(
      listRoutes({
        'POST /default-masters/adopt': (call) =>
          (call.body as { catalog_id: number }).catalog_id === 901
            ? { status: 201, data: { data: { id: 31 } } }
            : { status: 500, data: { message: 'Catalogue is offline.' } },
        'GET /manufacturers/31': { data: { data: { id: 31, name: 'Abbott India', is_active: true } } },
      }),
    );
    const user = userEvent.setup();
    render(<Screen permissions={['masters.manage']} />);
    await screen.findByText('Broken Catalogue Row');

    await user.click(within(rowOf('Broken Catalogue Row')).getByRole('button', { name: 'Use in my shop & edit' }));
    expect(await screen.findByText('Catalogue is offline.')).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).toBeNull();

    await user.click(within(rowOf('Abbott India')).getByRole('button', { name: 'Use in my shop & edit' }));
    expect(await screen.findByDisplayValue('Abbott India')).toBeInTheDocument();
    expect(screen.getByRole('dialog')).toHaveTextContent('Edit Manufacturer');
    expect(server.callsTo('POST /default-masters/adopt').map((c) => c.body)).toEqual([{ catalog_id: 902 }, { catalog_id: 901 }]);
    expect(server.callsTo('GET /manufacturers/31')).toHaveLength(1);
    expect(screen.getByText('"Abbott India" added to your shop from the Quillmere masters.')).toBeInTheDocument();
  });

  it('F4 and Ctrl+Y decline without a selected row, and act on the selected one', async () => {
    const server = fakeServer(listRoutes({ 'DELETE /manufacturers/1': { status: 204 } }));
    const user = userEvent.setup();
    render(<Screen permissions={['masters.manage']} />);
    await screen.findByText('Sunrise Pharma');

    await user.keyboard('{F4}');
    await user.keyboard('{Control>}y{/Control}');
    expect(fallback.edit).toHaveBeenCalledTimes(1);
    expect(fallback.delete).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();

    // A catalogue row is selected: Ctrl+Y still declines.
    await user.click(screen.getByText('Abbott India'));
    await user.keyboard('{Control>}y{/Control}');
    expect(fallback.delete).toHaveBeenCalledTimes(2);

    await user.click(screen.getByText('Sunrise Pharma'));
    await user.keyboard('{F4}');
    expect(await screen.findByDisplayValue('Sunrise Pharma')).toBeInTheDocument();
    expect(fallback.edit).toHaveBeenCalledTimes(1);
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    await user.keyboard('{Control>}y{/Control}');
    const confirm = await screen.findByRole('dialog');
    expect(confirm).toHaveTextContent('Delete this manufacturer?');
    await user.click(within(confirm).getByRole('button', { name: 'Delete' }));
    expect(await screen.findByText('Manufacturer deleted')).toBeInTheDocument();
    expect(server.callsTo('DELETE /manufacturers/1')).toHaveLength(1);
    expect(fallback.delete).toHaveBeenCalledTimes(2);
  });

  it('opens the record named by the tab parameters, again on a new nonce', async () => {
    const server = fakeServer(listRoutes({ 'GET /manufacturers/42': { data: { data: { id: 42, name: 'Medley' } } } }));
    const user = userEvent.setup();
    const view = render(<Screen permissions={['masters.manage']} tab={{ params: { id: 42 }, nonce: 1 }} />);
    expect(await screen.findByDisplayValue('Medley')).toBeInTheDocument();
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    view.rerender(<Screen permissions={['masters.manage']} tab={{ params: { id: 42 }, nonce: 1 }} />);
    expect(screen.queryByRole('dialog')).toBeNull();
    view.rerender(<Screen permissions={['masters.manage']} tab={{ params: { id: 42 }, nonce: 2 }} />);
    expect(await screen.findByDisplayValue('Medley')).toBeInTheDocument();
    expect(server.callsTo('GET /manufacturers/42')).toHaveLength(2);

    await user.keyboard('{Escape}');
    view.rerender(<Screen permissions={['masters.manage']} tab={{ params: { mode: 'new' }, nonce: 3 }} />);
    expect(await screen.findByRole('dialog')).toHaveTextContent('New Manufacturer');
  });

  it('shows a user without the manage right no New, Edit or Delete, and takes none of the keys', async () => {
    fakeServer(listRoutes({ 'GET /manufacturers/42': { data: { data: { id: 42, name: 'Medley' } } } }));
    const user = userEvent.setup();
    render(<Screen permissions={['masters.view']} tab={{ params: { id: 42 }, nonce: 1 }} />);
    await screen.findByText('Sunrise Pharma');
    expect(screen.queryByRole('button', { name: /New Manufacturer/ })).toBeNull();
    expect(screen.queryByRole('button', { name: /Edit \(F4\)|Use in my shop|Delete/ })).toBeNull();
    await user.dblClick(screen.getByText('Sunrise Pharma'));
    await user.keyboard('{F4}');
    expect(fallback.edit).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
