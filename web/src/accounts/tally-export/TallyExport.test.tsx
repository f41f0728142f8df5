// The Tally export against a fake Shop Server: the masters tick, the file's name and one
// request for a double press.
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as download from '../../core/download';
import { fakeServer, type Reply } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import TallyExport from './TallyExport';

afterEach(() => vi.restoreAllMocks());

function setup(answer: () => Promise<Reply> | Reply) {
  const server = fakeServer({ 'GET /tally-export': () => answer() });
  render(
    <InTab permissions={['accounts.view']} tab={{ moduleKey: 'tally-export' }}>
      <TallyExport />
    </InTab>,
  );
  return server;
}

describe('tally export', () => {
  it('unticked sends masters=0; the file is named after the period; a double press sends one request', async () => {
    const saved = vi.spyOn(download, 'saveBlob').mockImplementation(() => undefined);
    let release: (r: Reply) => void = () => undefined;
    const server = setup(() => new Promise<Reply>((resolve) => (release = resolve)));
    const user = userEvent.setup();
    expect(screen.getByRole('checkbox', { name: /Include ledger masters/ })).toBeChecked();
    await user.click(screen.getByRole('checkbox', { name: /Include ledger masters/ }));
    const button = screen.getByRole('button', { name: 'Create XML' });
    await user.dblClick(button);
    expect(await screen.findByRole('button', { name: 'Creating…' })).toBeDisabled();
    expect(server.callsTo('GET /tally-export')).toHaveLength(1);
    const params = server.callsTo('GET /tally-export')[0].params as Record<string, unknown>;
    expect(params.masters).toBe(0);
    release({ data: new Blob(['<ENVELOPE/>']) });
    await waitFor(() => expect(saved).toHaveBeenCalledTimes(1));
    expect(saved.mock.calls[0][1]).toBe(`tally-${String(params.from)}-to-${String(params.to)}.xml`);
    expect(await screen.findByRole('button', { name: 'Create XML' })).toBeEnabled();
    expect(screen.getByText('Open Tally (ERP 9 or Prime) and select the company.')).toBeTruthy();
  });

  it('a failure shows the error toast and frees the button', async () => {
    const saved = vi.spyOn(download, 'saveBlob').mockImplementation(() => undefined);
    setup(() => ({ status: 422, data: { message: 'The to date cannot be before the from date.' } }));
    await userEvent.click(screen.getByRole('button', { name: 'Create XML' }));
    expect(await screen.findByText('The to date cannot be before the from date.')).toBeTruthy();
    expect(saved).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Create XML' })).toBeEnabled();
  });
});
