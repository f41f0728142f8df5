import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import Support from './Support';

const ticket = (id: number, subject: string, status = 'resolved') => ({
  id,
  ticket_no: `TKT-${String(id).padStart(6, '0')}`,
  subject,
  category: 'bug',
  priority: 'high',
  status,
  created_at: '2027-01-05T10:00:00Z',
  messages_count: 2,
  messages: [
    { id: 1, body: 'Printer stopped', is_staff: false, user: { name: 'Chetan Cashier' }, created_at: '2027-01-05T10:00:00Z' },
    { id: 2, body: 'Resolved', is_staff: true, user: { name: 'Sunita Support' }, created_at: '2027-01-05T11:00:00Z' },
  ],
});

describe('shop Support', () => {
  it('sends the reply as typed, never blanks, and tells that a reply re-opens', async () => {
    const server = fakeServer({
      'GET /support-tickets': { data: { data: [ticket(4, 'Printer stopped')], total: 1, last_page: 1 } },
      'GET /support-tickets/4': { data: { data: ticket(4, 'Printer stopped') } },
      'POST /support-tickets/4/reply': { data: { data: ticket(4, 'Printer stopped', 'open') } },
    });
    render(
      <InTab permissions={[]}>
        <Support />
      </InTab>,
    );
    expect(await screen.findByText('Replying re-opens this ticket.')).toBeInTheDocument();
    expect(screen.getByText('2 msg')).toBeInTheDocument();
    const box = screen.getByRole('textbox', { name: 'Reply' });
    const send = screen.getByRole('button', { name: 'Send reply' });
    fireEvent.change(box, { target: { value: ' \n ' } });
    fireEvent.click(send);
    expect(server.callsTo('POST /support-tickets/4/reply')).toHaveLength(0);
    fireEvent.change(box, { target: { value: '  Still blank \n' } });
    fireEvent.click(send);
    await waitFor(() => expect(server.callsTo('POST /support-tickets/4/reply')).toHaveLength(1));
    expect(server.callsTo('POST /support-tickets/4/reply')[0]!.body).toEqual({ body: '  Still blank \n' });
    await waitFor(() => expect(box).toHaveValue(''));
  });

  it('refuses a blank new ticket on the page and selects the one created', async () => {
    const made = ticket(9, 'Stock wrong', 'open');
    let listed: unknown[] = [];
    const server = fakeServer({
      'GET /support-tickets': () => ({ data: { data: listed, total: listed.length, last_page: 1 } }),
      'POST /support-tickets': () => {
        listed = [made];
        return { status: 201, data: { data: made } };
      },
      'GET /support-tickets/9': { data: { data: made } },
    });
    render(
      <InTab permissions={[]}>
        <Support />
      </InTab>,
    );
    expect(await screen.findByText('No tickets yet. Use “New ticket” to contact support.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: /New ticket/ }));
    const subject = await screen.findByRole('textbox', { name: /Subject/ });
    fireEvent.change(subject, { target: { value: 'Stock wrong' } });
    fireEvent.click(screen.getByRole('button', { name: 'Submit' }));
    expect(await screen.findByText('Write a subject and describe the problem')).toBeInTheDocument();
    expect(server.callsTo('POST /support-tickets')).toHaveLength(0);
    fireEvent.change(screen.getByRole('textbox', { name: /Message/ }), { target: { value: ' Batch B12 shows 0 ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Submit' }));
    expect(await screen.findByText('Ticket TKT-000009 created - our team will reply here.')).toBeInTheDocument();
    expect(server.callsTo('POST /support-tickets')[0]!.body).toEqual({
      subject: 'Stock wrong',
      category: 'general',
      priority: 'normal',
      body: ' Batch B12 shows 0 ',
    });
    expect(await screen.findByRole('heading', { name: 'Stock wrong' })).toBeInTheDocument();
  });
});
