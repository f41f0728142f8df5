// The Message Log against a fake Shop Server: a failed message offers "Retry" only to users
// who may send documents; reading the log under `audit.view` alone offers nothing to press.
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { Signed } from '../../../test/signed-in';
import MessageLogScreen from './MessageLogScreen';


const ROW = {
  id: 41,
  created_at: '2026-12-17T10:00:00Z',
  channel: 'whatsapp',
  to: '9800000009',
  template: 'Test',
  related_label: 'Test',
  subject: null,
  body: 'Test message from Quillmere',
  status: 'failed',
  provider: 'generic_http',
  error: 'The development server does not send to providers',
  user: { name: 'Asha Rao' },
};

function setup(permissions: string[]) {
  const server = fakeServer({
    'GET /message-logs': { data: { data: [ROW, { ...ROW, id: 42, to: '9800000010', status: 'sent', error: null }], total: 2, last_page: 1 } },
    'POST /message-logs/41/retry': { data: { data: { status: 'sent' }, message: 'Queued again.' } },
  });
  render(
    <Signed permissions={permissions}>
      <MessageLogScreen />
    </Signed>,
  );
  return server;
}

describe('Message Log', () => {
  it('shows no "Retry" to a user holding audit.view alone', async () => {
    const server = setup(['audit.view']);
    expect(await screen.findByText('9800000009')).toBeTruthy();
    expect(screen.getAllByText('failed').length).toBeGreaterThan(0);
    expect(screen.queryByRole('button', { name: 'Retry' })).toBeNull();
    expect(server.callsTo('POST /message-logs/41/retry')).toHaveLength(0);
  });

  it('offers "Retry" on the failed row only to a sender, and queues it again', async () => {
    const server = setup(['documents.send']);
    const failed = (await screen.findByText('9800000009')).closest('tr') as HTMLTableRowElement;
    const sent = screen.getByText('9800000010').closest('tr') as HTMLTableRowElement;
    expect(within(sent).queryByRole('button', { name: 'Retry' })).toBeNull();
    await userEvent.click(within(failed).getByRole('button', { name: 'Retry' }));
    expect(await screen.findByText('Queued again.')).toBeTruthy();
    expect(server.callsTo('POST /message-logs/41/retry')).toHaveLength(1);
  });
});
