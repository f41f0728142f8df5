import 'fake-indexeddb/auto';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import Dexie from 'dexie';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { apiClient } from '../../core/http/client';
import { closeOutboxDatabase, enqueueOfflineSale, setOutboxScopeReader } from '../../core/outbox';
import { storageRemove, storageSet, TOKEN_KEY } from '../../core/storage';
import { KitProviders } from '../../kit';
import { OutboxDialog } from './OutboxDialog';

const scope = { company_id: 1, branch_id: 10, user_id: 5 };

beforeEach(async () => {
  storageSet(TOKEN_KEY, 't');
  setOutboxScopeReader(() => scope);
  await enqueueOfflineSale(
    { client_uuid: 'abcdef12-0000-4000-8000-000000000000' },
    { amount: 1234.5, customer_name: 'Ravi' },
    scope,
  );
});

afterEach(async () => {
  vi.restoreAllMocks();
  closeOutboxDatabase();
  await Dexie.delete('quillmere');
  storageRemove(TOKEN_KEY);
});

function show() {
  return render(
    <KitProviders>
      <OutboxDialog onClose={() => undefined} />
    </KitProviders>,
  );
}

it('lists the stored bill and answers "Still offline" when the browser is offline', async () => {
  show();
  expect(await screen.findByText('abcdef12…')).toBeInTheDocument();
  expect(screen.getByText('Ravi')).toBeInTheDocument();
  expect(screen.getByText('1,234.50')).toBeInTheDocument();
  vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
  await userEvent.click(screen.getByRole('button', { name: 'Sync now (retry failed)' }));
  expect(await screen.findByText('Still offline')).toBeInTheDocument();
});

it('disables Discard while a run is in progress', async () => {
  let answer: (value: unknown) => void = () => undefined;
  const post = vi.spyOn(apiClient, 'post').mockImplementation(() => new Promise((resolve) => (answer = resolve)));
  show();
  await userEvent.click(await screen.findByRole('button', { name: 'Sync now (retry failed)' }));
  await waitFor(() => expect(screen.getByRole('button', { name: 'Discard' })).toBeDisabled());
  await waitFor(() => expect(post).toHaveBeenCalled());
  answer({ data: { data: [{ client_uuid: 'abcdef12-0000-4000-8000-000000000000', status: 'created', invoice_no: 'SALE-7' }] } });
  expect(await screen.findByText('SALE-7')).toBeInTheDocument();
  expect(await screen.findByText('Synced 1, failed 0')).toBeInTheDocument();
  expect(screen.queryByRole('button', { name: 'Discard' })).toBeNull();
});
