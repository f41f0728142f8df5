import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as download from '../../core/download';
import { apiClient } from '../../core/http';
import { fakeServer, type Route } from '../../../test/fake-server';
import { Signed } from '../../../test/signed-in';
import { DefaultMastersPanel } from './DefaultMastersPanel';
import { addedText, backupFileName, backupSizeLabel, offeredParts } from './default-masters';


const original = apiClient.defaults.adapter;
beforeEach(() => localStorage.clear());
afterEach(() => {
  apiClient.defaults.adapter = original;
  vi.restoreAllMocks();
});

const counts = (n: number) => ({ items: n, categories: n, manufacturers: n, suppliers: n });
const status = (overrides: Record<string, unknown> = {}) => ({
  data: {
    data: {
      items_mode: 'own',
      shop: counts(0),
      available: { items: 1500, categories: 40, manufacturers: 300, suppliers: 25 },
      imported_items: 0,
      catalogue_items: 250000,
      backups: [],
      ...overrides,
    },
  },
});

function panel(routes: Record<string, Route>, permissions = ['masters.manage', 'backup.manage']) {
  const server = fakeServer(routes);
  render(
    <Signed permissions={permissions}>
      <DefaultMastersPanel />
    </Signed>,
  );
  return server;
}

describe('default masters rules', () => {
  it.each([
    [1_572_864, '1.5 MB'],
    [300, '1 KB'],
    [10_240, '10 KB'],
    [0, '1 KB'],
    [1_048_576, '1.0 MB'],
  ])('backupSizeLabel(%i) is %s', (bytes, label) => expect(backupSizeLabel(bytes)).toBe(label));

  it('names a download without a server name after its id, and groups counts the Indian way', () => {
    expect(backupFileName(undefined, 'ab12')).toBe('shop-backup-ab12.zip');
    expect(backupFileName('shop-backup-2027-01-02-ab12cd34.zip', 'ab12')).toBe('shop-backup-2027-01-02-ab12cd34.zip');
    expect(addedText({ items: 123456, manufacturers: 1234, suppliers: 0, categories: 12 })).toBe(
      'Added 1,23,456 medicines, 1,234 companies, 0 suppliers, 12 categories.',
    );
    expect(offeredParts('shared').map((p) => p.key)).toEqual(['categories', 'manufacturers', 'suppliers']);
  });
});

describe('DefaultMastersPanel', () => {
  it('offers three parts in shared mode and never sends items', async () => {
    const server = panel({
      'GET /default-masters': status({ items_mode: 'shared', shop: counts(5) }),
      'POST /default-masters/import': { data: { data: { added: { items: 0, manufacturers: 1234, suppliers: 2, categories: 3 } } } },
    });
    const user = userEvent.setup();
    expect(await screen.findByText(/all 2,50,000 medicines of the Quillmere catalogue/)).toBeInTheDocument();
    expect(screen.queryByText('Medicines')).toBeNull();
    expect(screen.getByText(/Add any of our ready-made masters/)).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Import now' }));
    const confirm = await screen.findByRole('dialog');
    expect(confirm).toHaveTextContent('Import the Quillmere default categories, companies (manufacturers), suppliers / distributors?');
    expect(confirm).not.toHaveTextContent('A backup of your shop data is taken first.');
    await user.click(within(confirm).getByRole('button', { name: 'Import now' }));
    expect(await screen.findByText('Added 0 medicines, 1,234 companies, 2 suppliers, 3 categories.')).toBeInTheDocument();
    expect(server.callsTo('POST /default-masters/import')[0].body).toEqual({
      parts: ['categories', 'manufacturers', 'suppliers'],
      backup: false,
    });
    // Every cached query is read again afterwards.
    await waitFor(() => expect(server.callsTo('GET /default-masters')).toHaveLength(2));
  });

  it('disables both buttons when nothing is ticked', async () => {
    panel({ 'GET /default-masters': status() });
    const user = userEvent.setup();
    expect(await screen.findByText(/Your shop was created empty/)).toBeInTheDocument();
    for (const label of ['Categories', 'Companies (manufacturers)', 'Suppliers / distributors', 'Medicines'])
      await user.click(screen.getByText(label));
    expect(screen.getByRole('button', { name: /Take backup & import/ })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Import now' })).toBeDisabled();
  });

  it('takes a backup, imports, then downloads the archive under its id when the server names none', async () => {
    const saved = vi.spyOn(download, 'saveBlob').mockImplementation(() => undefined);
    panel({
      'GET /default-masters': status({ imported_items: 1234 }),
      'POST /default-masters/import': { data: { data: { added: counts(1), backup: { id: 'feedbeef' } } } },
      'GET /default-masters/backups/feedbeef': { data: new Blob(['zip']) },
    });
    const user = userEvent.setup();
    expect(await screen.findByText('1,234')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: /Take backup & import/ }));
    const confirm = await screen.findByRole('dialog');
    expect(confirm).toHaveTextContent('categories, companies (manufacturers), suppliers / distributors, medicines?');
    expect(confirm).toHaveTextContent('A backup of your shop data is taken first.');
    await user.click(within(confirm).getByRole('button', { name: 'Take backup & import' }));
    expect(await screen.findByText('Added 1 medicines, 1 companies, 1 suppliers, 1 categories.')).toBeInTheDocument();
    await waitFor(() => expect(saved).toHaveBeenCalledTimes(1));
    expect(saved.mock.calls[0][1]).toBe('shop-backup-feedbeef.zip');
  });

  it('shows no backup links to a user without a backup right', async () => {
    panel(
      { 'GET /default-masters': status({ backups: [{ id: 'ab', created_at: '2027-01-02T10:00:00Z', size: 300 }] }) },
      ['masters.manage'],
    );
    await screen.findByText(/Your shop was created empty/);
    expect(screen.queryByText('Backups taken before an import:')).toBeNull();
  });
});
