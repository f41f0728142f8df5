import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { Signed } from '../../../test/signed-in';
import { WorkspaceProvider } from '../../core/workspace';
import type { DeletionRequest } from '../../core/records';
import { CONSOLE_MODULES_BY_KEY } from '../registry';
import Deletions from './Deletions';

function row(id: number, status: string, patch: Partial<DeletionRequest> = {}): DeletionRequest {
  return {
    id,
    company_id: 40 + id,
    company_name: `Shop ${id}`,
    status,
    reason: `Reason ${id}`,
    retention_days: 7,
    created_at: '2027-01-15T08:00:00Z',
    ...patch,
  };
}

function renderScreen() {
  render(
    <Signed permissions={[]}>
      <WorkspaceProvider modules={CONSOLE_MODULES_BY_KEY} canOpen={() => true} storageKey="qv.test.sa.tabs">
        <Deletions />
      </WorkspaceProvider>
    </Signed>,
  );
}

const rowOf = async (text: string) => (await screen.findByText(text)).closest('tr')!;

describe('Deletions', () => {
  it('offers verify only on requested rows, cancel on open ones, and mutes the closed', async () => {
    fakeServer({
      'GET /admin/deletion-requests': {
        data: {
          data: [
            row(1, 'requested'),
            row(2, 'verified'),
            row(3, 'scheduled'),
            row(4, 'deleted'),
            row(5, 'cancelled'),
            row(6, 'requested', { company_name: '' }),
          ],
        },
      },
    });
    renderScreen();
    const cases: [string, string[], boolean][] = [
      ['Shop 1', ['Verify', 'Cancel'], false],
      ['Shop 2', ['Cancel'], false],
      ['Shop 3', ['Cancel'], false],
      ['Shop 4', [], true],
      ['Shop 5', [], true],
      ['#46', ['Verify', 'Cancel'], false],
    ];
    for (const [name, buttons, muted] of cases) {
      const tr = await rowOf(name);
      const actions = within(tr)
        .queryAllByRole('button')
        .map((b) => b.textContent)
        .filter((t) => t === 'Verify' || t === 'Cancel');
      expect(actions, name).toEqual(buttons);
      expect(tr.classList.contains('row-muted'), name).toBe(muted);
    }
  });

  it('verifies after naming the company and its retention, then reads the list again', async () => {
    let reads = 0;
    const server = fakeServer({
      'GET /admin/deletion-requests': () => ({ data: { data: [row(1, reads++ ? 'scheduled' : 'requested', { company_name: '' })] } }),
      'POST /admin/deletion-requests/1/verify': { data: { data: row(1, 'scheduled') } },
    });
    const user = userEvent.setup();
    renderScreen();
    await user.click(within(await rowOf('#41')).getByRole('button', { name: 'Verify' }));
    const ask = await screen.findByRole('dialog');
    expect(ask).toHaveTextContent('Verify deletion');
    expect(ask).toHaveTextContent('Verify the deletion of company #41?');
    expect(ask).toHaveTextContent('Data is purged after 7 days unless cancelled.');
    await user.click(within(ask).getByRole('button', { name: /Verify & archive/ }));
    expect(await screen.findByText('Verified - archive created and company emailed')).toBeInTheDocument();
    await waitFor(() => expect(within(screen.getByRole('table')).getByText('Scheduled')).toBeInTheDocument());
    expect(server.callsTo('POST /admin/deletion-requests/1/verify')).toHaveLength(1);
  });
});
