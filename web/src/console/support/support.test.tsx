import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import { WorkspaceProvider } from '../../core/workspace';
import { CONSOLE_MODULES_BY_KEY } from '../registry';
import { uploadNote, uploadSizeText, uploadTone } from './support-uploads';
import SupportUploads from './SupportUploads';
import Tickets from './Tickets';

const ticket = (id: number, subject: string, extra: Record<string, unknown> = {}) => ({
  id,
  ticket_no: `TKT-${String(id).padStart(6, '0')}`,
  subject,
  category: 'bug',
  priority: 'normal',
  status: 'open',
  created_at: '2027-01-05T10:00:00Z',
  company_id: 1,
  company: { name: 'Demo Pharmacy', phone: null },
  messages: [],
  ...extra,
});

function renderTickets(params: Record<string, unknown>) {
  return render(
    <InTab permissions={[]} tab={{ params, moduleKey: 'sa-tickets' }}>
      <WorkspaceProvider modules={CONSOLE_MODULES_BY_KEY} canOpen={() => true} storageKey="qv.test.sa.tabs">
        <Tickets />
      </WorkspaceProvider>
    </InTab>,
  );
}

describe('Support Tickets', () => {
  it('opened with {id: 7} shows ticket 7 though the page lists others', async () => {
    fakeServer({
      'GET /admin/tickets': { data: { data: [ticket(1, 'First on the page'), ticket(2, 'Second')], total: 60, last_page: 2 } },
      'GET /admin/tickets/7': { data: { data: ticket(7, 'Printer stopped') } },
      'GET /admin/tickets/1': { data: { data: ticket(1, 'First on the page') } },
    });
    renderTickets({ id: 7 });
    expect(await screen.findByRole('heading', { name: 'Printer stopped' })).toBeInTheDocument();
    const list = await screen.findByRole('listbox', { name: 'Tickets' });
    expect(within(list).getAllByRole('option').every((o) => o.getAttribute('aria-selected') === 'false')).toBe(true);
    expect(screen.getByText('page 1 of 2 · 60 tickets')).toBeInTheDocument();
  });

  it('sends the staff reply trimmed with the chosen status, never blanks, then starts over', async () => {
    const server = fakeServer({
      'GET /admin/tickets': { data: { data: [ticket(1, 'Printer stopped')], total: 1, last_page: 1 } },
      'GET /admin/tickets/1': { data: { data: ticket(1, 'Printer stopped') } },
      'POST /admin/tickets/1/reply': { data: { data: ticket(1, 'Printer stopped') } },
    });
    renderTickets({});
    const box = await screen.findByRole('textbox', { name: 'Reply' });
    const send = screen.getByRole('button', { name: 'Send reply' });
    fireEvent.change(box, { target: { value: '  \n ' } });
    expect(send).toBeDisabled();
    fireEvent.click(send);
    fireEvent.change(box, { target: { value: '  Restart the spooler.\n' } });
    fireEvent.change(screen.getByRole('combobox', { name: 'Set status to' }), { target: { value: 'resolved' } });
    fireEvent.click(send);
    await waitFor(() => expect(server.callsTo('POST /admin/tickets/1/reply')).toHaveLength(1));
    expect(server.callsTo('POST /admin/tickets/1/reply')[0]!.body).toEqual({ body: 'Restart the spooler.', status: 'resolved' });
    expect(await screen.findByText('Reply sent - the company is notified')).toBeInTheDocument();
    await waitFor(() => expect(box).toHaveValue(''));
    expect(screen.getByRole('combobox', { name: 'Set status to' })).toHaveValue('waiting_customer');
  });
});

describe('support data cells', () => {
  it.each([
    [{ status: 'deleted', deletion_proof: 'Deleted 2027-01-05 by Owner · SHA-256 ab', expires_at: '2027-01-19T10:00:00Z' }, 'gray', 'Deleted 2027-01-05 by Owner · SHA-256 ab'],
    [{ status: 'repaired', expires_at: null }, 'green', ''],
    [{ status: 'sent', expires_at: '2027-01-19T10:00:00Z' }, 'blue', /^deleted on 19\/01\/2027/],
  ] as const)('%j', (row, tone, note) => {
    expect(uploadTone(row.status)).toBe(tone);
    expect(uploadNote(row)).toMatch(note);
  });

  it.each([
    [1_572_864, '1.5 MB'],
    ['1048576', '1.0 MB'],
    [null, '0.0 MB'],
    ['junk', '0.0 MB'],
  ])('%j bytes -> %s', (size, text) => {
    expect(uploadSizeText(size)).toBe(text);
  });
});

describe('Support Data', () => {
  const rows = [
    { id: 1, uuid: 'a'.repeat(32), created_at: '2027-01-05T10:00:00Z', shop_name: 'Demo Pharmacy', uploaded_by: 'Asha Admin', ticket_ref: 'TKT-000001', reason: 'Stock wrong', size: 2_097_152, status: 'sent', expires_at: '2027-01-19T10:00:00Z' },
    { id: 2, uuid: 'b'.repeat(32), created_at: '2027-01-04T10:00:00Z', shop_name: 'Twin Branch Chemists', reason: 'Ledger', size: 0, status: 'deleted', deletion_proof: 'Deleted 2027-01-06 by Owner · SHA-256 ab12' },
  ];

  it('shows a deleted copy\'s proof without actions and sends a repaired copy for the row that asked', async () => {
    const server = fakeServer({
      'GET /admin/support-uploads': { data: { data: rows, total: 2, last_page: 1 } },
      'POST /admin/support-uploads/1/repaired': { data: { data: { id: 1, status: 'repaired' } } },
    });
    render(
      <InTab permissions={[]}>
        <SupportUploads />
      </InTab>,
    );
    const deleted = (await screen.findByText('Deleted 2027-01-06 by Owner · SHA-256 ab12')).closest('tr')!;
    expect(within(deleted).queryByRole('button')).toBeNull();
    const sent = screen.getByText('Stock wrong').closest('tr')!;
    expect(within(sent).getByText('2.0 MB')).toBeInTheDocument();
    fireEvent.click(within(sent).getByRole('button', { name: /Repaired/ }));
    const picker = screen.getByLabelText<HTMLInputElement>('Repaired copy');
    const file = new File(['PK'], 'fixed.zip', { type: 'application/zip' });
    fireEvent.change(picker, { target: { files: [file] } });
    await waitFor(() => expect(server.callsTo('POST /admin/support-uploads/1/repaired')).toHaveLength(1));
    expect((server.callsTo('POST /admin/support-uploads/1/repaired')[0]!.body as FormData).get('file')).toBe(file);
    expect(await screen.findByText('Repaired backup available to the shop')).toBeInTheDocument();
    expect(picker.value).toBe('');
  });
});
