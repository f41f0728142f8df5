import 'fake-indexeddb/auto';
import { render, screen, waitFor, within } from '@testing-library/react';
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

it.each([
  ['booked', { data: { data: [{ id: 9, invoice_no: 'SALE-9', client_uuid: 'bbbbbbbb-0000-4000-8000-000000000000' }] } }, 'This bill was already booked as SALE-9.'],
  ['no answer', new Error('Network Error'), 'The shop server must confirm first whether this bill was booked.'],
])('Discard of a bill that was sent asks the server first: %s', async (_name, answer, text) => {
  await enqueueOfflineSale({ client_uuid: 'bbbbbbbb-0000-4000-8000-000000000000' }, { amount: 1, sent: true }, scope);
  vi.spyOn(apiClient, 'get').mockImplementation(async () => {
    if (answer instanceof Error) throw Object.assign(answer, { isAxiosError: true, config: {} });
    return answer;
  });
  show();
  const row = (await screen.findByText('bbbbbbbb…')).closest('tr')!;
  await userEvent.click(within(row).getByRole('button', { name: 'Discard' }));
  await userEvent.click(within(await screen.findByRole('dialog', { name: 'Please confirm' })).getByRole('button', { name: 'Discard' }));
  expect(await screen.findByText(text)).toBeInTheDocument();
  expect(screen.getByText('bbbbbbbb…')).toBeInTheDocument();
});
