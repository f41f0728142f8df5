// The support sessions list: a session past its expiry reads "Ended" and offers no "End now",
// even when the server never marked it ended; a row opens its changes.
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { Signed } from '../../../test/signed-in';
import SupportSessions from './SupportSessions';
import type { SupportSession } from './support-sessions';


const hour = 3600_000;
const at = (offset: number) => new Date(Date.now() + offset).toISOString();
const base = { admin: { name: 'Platform Owner', email: 'owner@q.test' }, target: { name: 'Asha' }, visible_to_company: true };
const SESSIONS: SupportSession[] = [
  { ...base, id: 1, started_at: at(-2 * hour), expires_at: at(-hour), ended_at: null, company: { name: 'Expired Shop' }, reason: 'Old look', actions_count: 2 },
  { ...base, id: 2, started_at: at(-60_000), expires_at: at(hour), ended_at: null, company: { name: 'Live Shop' }, reason: 'Stock fix', actions_count: 0, visible_to_company: false },
  { ...base, id: 3, started_at: at(-60_000), expires_at: at(hour), ended_at: at(-1000), company: { name: 'Signed Out Shop' }, reason: 'Quick look', actions_count: 1 },
];

function setup() {
  const server = fakeServer({
    'GET /admin/support-sessions': { data: { data: SESSIONS, total: 3, last_page: 1 } },
    'POST /admin/support-sessions/2/end': { data: { message: 'Session ended.' } },
    'GET /admin/support-sessions/1': {
      data: { data: { ...SESSIONS[0], ip: '10.0.0.9', actions: [{ at: at(-90 * 60_000), method: 'PUT', path: '/api/v1/customers/4', status: 200 }] } },
    },
  });
  render(
    <Signed permissions={[]}>
      <SupportSessions />
    </Signed>,
  );
  return server;
}

const rowOf = (shop: string) => screen.getByText(shop).closest('tr')!;

describe('support sessions', () => {
  it('shows an expired or signed-out session as Ended without "End now"; ends a live one', async () => {
    const server = setup();
    await screen.findByText('Expired Shop');
    for (const shop of ['Expired Shop', 'Signed Out Shop']) {
      expect(within(rowOf(shop)).getByText('Ended')).toBeTruthy();
      expect(within(rowOf(shop)).queryByRole('button', { name: 'End now' })).toBeNull();
    }
    const live = rowOf('Live Shop');
    expect(within(live).getByText('Active')).toBeTruthy();
    expect(within(live).getByText('shop keeps no history')).toBeTruthy();
    await userEvent.click(within(live).getByRole('button', { name: 'End now' }));
    await waitFor(() => expect(server.calls.some((c) => c.method === 'POST' && c.url === '/admin/support-sessions/2/end')).toBe(true));
  });

  it('opens a session with its changes', async () => {
    setup();
    await userEvent.dblClick(await screen.findByText('Expired Shop'));
    const dialog = await screen.findByRole('dialog', { name: 'Support session #1' });
    expect(within(dialog).getByText('Platform Owner → Expired Shop as Asha: Old look')).toBeTruthy();
    expect(await within(dialog).findByText('PUT /api/v1/customers/4')).toBeTruthy();
    expect(within(dialog).getByText(/IP 10\.0\.0\.9/)).toBeTruthy();
  });
});
