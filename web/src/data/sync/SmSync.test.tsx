// The daily sync against a fake Shop Server: the card's profile, the profile switches, the
// token shown once, and the uploader command.
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import type { ImportProfile, ImportType } from '../../core/records';
import SmSync from './SmSync';
import { cardProfile, profileSwitchBody, syncProgram, uploaderCommand, type SyncStatus } from './sync';


const TYPES: ImportType[] = [
  { key: 'items', label: 'Item master', sources: ['generic', 'samarth', 'marg'], fields: [] },
  { key: 'stock_snapshot', label: 'Stock snapshot', sources: ['generic', 'samarth'], fields: [] },
  { key: 'purchase_bill', label: 'Purchase bill', sources: ['bill'], fields: [] },
];

function profile(id: number, extra: Partial<ImportProfile> = {}): ImportProfile {
  return { id, name: `P${id}`, type: 'items', source: 'samarth', mapping: { name: 'Item', code: null, gst_rate: 'Tax' }, options: {}, last_used_at: null, ...extra };
}

function setup(status: SyncStatus, routes: Record<string, unknown> = {}) {
  const server = fakeServer({
    'GET /samarth/status': { data: { data: status } },
    'GET /imports/types': { data: { data: TYPES } },
    'GET /imports': { data: { data: [], total: 0, last_page: 1 } },
    ...(routes as Record<string, never>),
  });
  render(
    <InTab permissions={['samarth.sync']} tab={{ moduleKey: 'samarth', params: { software: 'samarth' } }}>
      <SmSync />
    </InTab>,
  );
  return server;
}

describe('daily sync rules', () => {
  it('picks the profile used last for a card, never-used ones last, only of its type and program', () => {
    const profiles = [
      profile(1, { last_used_at: null }),
      profile(2, { last_used_at: '2026-12-01T10:00:00Z' }),
      profile(3, { last_used_at: '2026-12-15T10:00:00Z' }),
      profile(4, { last_used_at: '2026-12-16T10:00:00Z', source: 'marg' }),
      profile(5, { last_used_at: '2026-12-17T10:00:00Z', type: 'stock_snapshot' }),
    ];
    expect(cardProfile(profiles, 'items', 'samarth')?.id).toBe(3);
    expect(cardProfile([profile(1), profile(2)], 'items', 'samarth')?.id).toBe(1);
    expect(cardProfile(profiles, 'doctors', 'samarth')).toBeNull();
  });

  it.each([
    ['samarth', 'samarth'],
    ['marg', 'marg'],
    ['tally', 'samarth'],
    [undefined, 'samarth'],
    [7, 'samarth'],
  ])('reads the tab parameter %s as %s', (param, expected) => {
    expect(syncProgram(param)).toBe(expected);
  });

  it('sends both switches as booleans with the changed one set, keeping other options', () => {
    const p = profile(1, { options: { auto_commit: 'yes' as unknown as boolean, header_row: 3 } });
    expect(profileSwitchBody(p, 'apply_updates', true)).toEqual({
      name: 'P1',
      mapping: p.mapping,
      options: { auto_commit: false, apply_updates: true, header_row: 3 },
    });
  });

  it('builds the uploader command exactly', () => {
    expect(uploaderCommand('tok_A-b', 'marg', 'https://shop.example:786')).toBe(
      'curl -H "X-Sync-Token: tok_A-b" -F software=marg -F type=stock_snapshot -F file=@stock.xlsx https://shop.example:786/api/v1/samarth/upload',
    );
  });
});

describe('daily sync screen', () => {
  it('shows a card per type of the program with its profile, or "none yet"', async () => {
    setup({
      profiles: [profile(1, { name: 'Old', last_used_at: '2026-12-01T10:00:00Z' }), profile(2, { name: 'New', last_used_at: '2026-12-10T10:00:00Z', options: { auto_commit: true } })],
      last_syncs: [{ type: 'items', status: 'completed', created_at: '2026-12-10T10:00:00Z', trigger: 'uploader: Counter PC', batch_code: 'IMP-1', imported_rows: 3, updated_rows: 0, failed_rows: 1 }],
      tokens: [],
      inbox_path: '',
    });
    const items = await waitFor(() => {
      const card = document.querySelector<HTMLElement>('[data-type="items"]');
      if (!card) throw new Error('no items card yet');
      return card;
    });
    expect(within(items).getByText('New · auto-commit')).toBeTruthy();
    expect(within(items).getByText(/uploader: Counter PC/)).toBeTruthy();
    expect(within(items).getByText('3 new · 0 updated · 1 failed')).toBeTruthy();
    const stock = document.querySelector('[data-type="stock_snapshot"]') as HTMLElement;
    expect(within(stock).getByText('none yet')).toBeTruthy();
    expect(within(stock).getByText('never')).toBeTruthy();
    expect(document.querySelector('[data-type="purchase_bill"]')).toBeNull();
  });

  it('asks only when "Apply updates" is turned on', async () => {
    const server = setup(
      {
        profiles: [profile(1, { name: 'Items SM', options: { apply_updates: true } }), profile(2, { name: 'Stock SM', type: 'stock_snapshot' })],
        tokens: [],
      },
      { 'PUT /import-profiles/1': { data: { message: 'Saved.' } }, 'PUT /import-profiles/2': { data: { message: 'Saved.' } } },
    );
    const user = userEvent.setup();
    await user.click(await screen.findByRole('checkbox', { name: 'Apply updates Items SM' }));
    await waitFor(() => expect(server.callsTo('PUT /import-profiles/1')).toHaveLength(1));
    expect((server.callsTo('PUT /import-profiles/1')[0].body as { options: object }).options).toEqual({ auto_commit: false, apply_updates: false });
    await user.click(screen.getByRole('checkbox', { name: 'Auto-commit Stock SM' }));
    await waitFor(() => expect(server.callsTo('PUT /import-profiles/2')).toHaveLength(1));
    expect(screen.queryByRole('dialog')).toBeNull();

    await user.click(screen.getByRole('checkbox', { name: 'Apply updates Stock SM' }));
    const dialog = await screen.findByRole('dialog');
    expect(dialog.textContent).toContain('will OVERWRITE existing records with SM');
    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(server.callsTo('PUT /import-profiles/2')).toHaveLength(1);
  });

  it('shows a new token once with its command; after "I have saved it" only its hint remains', async () => {
    const token = 'Zr9k2PqX8mN4vB7cT1yW6hJ3dF5gL0sA-_eUoIiKkQm';
    let created = false;
    const server = setup({ tokens: [] }, {
      'GET /samarth/status': () => ({
        data: { data: { tokens: created ? [{ id: 4, name: 'Counter PC', token_hint: 'kKQm', user: { name: 'Asha Rao' }, last_used_at: null, revoked_at: null }] : [] } },
      }),
      'POST /samarth/tokens': () => {
        created = true;
        return { status: 201, data: { data: { id: 4, name: 'Counter PC', token, token_hint: 'kKQm' } } };
      },
    });
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: /Generate token/ }));
    const prompt = await screen.findByRole('dialog');
    await user.type(within(prompt).getByLabelText(/Token name/), 'Counter PC');
    await user.click(within(prompt).getByRole('button', { name: 'Generate' }));
    const shown = await screen.findByRole('dialog', { name: 'Token "Counter PC" created' });
    expect(within(shown).getByTestId('sync-token').textContent).toBe(token);
    expect(within(shown).getByTestId('sync-command').textContent).toBe(uploaderCommand(token, 'samarth'));
    expect((server.callsTo('POST /samarth/tokens')[0].body as { name: string }).name).toBe('Counter PC');
    await user.click(within(shown).getByRole('button', { name: 'I have saved it' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await screen.findByText('…kKQm')).toBeTruthy();
    expect(document.body.textContent).not.toContain(token);
  });
});
