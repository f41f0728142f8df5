import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, sessionBody, type Route } from '../../../test/fake-server';
import { AuthProvider } from '../../core/session';
import { KitProviders } from '../KitProviders';
import { BillActions } from './BillActions';
import { PdfButton } from './PdfButton';
import { SendDialog } from './SendDialog';

const DEFAULTS = {
  phone: '9876543210',
  email: 'a@b.c',
  subject: 'Bill INV-7',
  messages: { whatsapp: 'Your bill {{link}}', sms: 'SMS bill {{link}}', email: 'Please find the bill attached.' },
  drivers: { whatsapp: 'log', sms: 'msg91', email: 'smtp' },
};

function wrap(children: ReactNode) {
  return <KitProviders>{children}</KitProviders>;
}

beforeEach(() => {
  localStorage.clear();
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('SendDialog', () => {
  function openDialog(routes: Record<string, Route>) {
    const server = fakeServer({ 'GET /sales/7/send-defaults': { data: { data: DEFAULTS } }, ...routes });
    const onClose = vi.fn();
    render(wrap(<SendDialog open onClose={onClose} base="/sales/7" title="Send bill INV-7" extra={{ kind: 'tax', copy: 'original' }} />));
    return { server, onClose };
  }

  it('fills from the defaults, warns about a logging driver, and replaces typed text on a channel switch', async () => {
    const { server } = openDialog({});
    const phone = await screen.findByDisplayValue('9876543210');
    expect(server.callsTo('GET /sales/7/send-defaults')[0].params).toEqual({ kind: 'tax', copy: 'original' });
    expect(
      screen.getByText(/No WhatsApp provider is configured - the message is only logged\. Set it up in System → Messaging\./),
    ).toBeInTheDocument();
    expect(phone).toHaveFocus();
    const message = screen.getByLabelText(/^Message/);
    await userEvent.clear(message);
    await userEvent.type(message, 'typed by hand');
    await userEvent.click(screen.getByRole('radio', { name: 'Email' }));
    expect(screen.getByLabelText(/^Message/)).toHaveValue('Please find the bill attached.');
    expect(screen.getByLabelText('To (email, comma separated)')).toHaveValue('a@b.c');
    expect(screen.getByText('The PDF is attached.')).toBeInTheDocument();
    expect(screen.queryByText(/provider is configured/)).toBeNull();
    await userEvent.click(screen.getByRole('radio', { name: 'SMS' }));
    expect(screen.queryByText(/provider is configured/)).toBeNull();
  });

  it('posts the message with the document parameters, toasts and closes', async () => {
    const { server, onClose } = openDialog({ 'POST /sales/7/send': { data: { data: { queued: true } } } });
    await screen.findByDisplayValue('9876543210');
    await userEvent.click(screen.getByRole('radio', { name: 'Email' }));
    await userEvent.type(screen.getByLabelText('Cc'), 'c@d.e');
    await userEvent.click(screen.getByRole('button', { name: 'Send' }));
    expect(await screen.findByText('Email queued for a@b.c.')).toBeInTheDocument();
    expect(onClose).toHaveBeenCalledOnce();
    expect(server.callsTo('POST /sales/7/send')[0].body).toEqual({
      kind: 'tax',
      copy: 'original',
      channel: 'email',
      to: 'a@b.c',
      cc: 'c@d.e',
      subject: 'Bill INV-7',
      message: 'Please find the bill attached.',
    });
  });

  it('keeps the dialog with the failure text in red', async () => {
    const { onClose } = openDialog({ 'POST /sales/7/send': { status: 422, data: { message: 'The to field is required.', errors: { to: ['The to field is required.'] } } } });
    await screen.findByDisplayValue('9876543210');
    await userEvent.click(screen.getByRole('button', { name: 'Send' }));
    const alert = await screen.findByRole('alert');
    expect(alert).toHaveTextContent('The to field is required.');
    expect(alert).toHaveStyle({ color: 'var(--red)' });
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Send' })).toBeEnabled();
  });

  it('shows a failed defaults request and keeps Send disabled', async () => {
    openDialog({ 'GET /sales/7/send-defaults': 'no-answer' });
    expect(await screen.findByRole('alert')).toHaveTextContent('Cannot reach server - check your connection.');
    expect(screen.getByRole('button', { name: 'Send' })).toBeDisabled();
  });
});

describe('PdfButton', () => {
  it('reads "…" while busy and saves the file under the fallback name', async () => {
    let release: (reply: { data: Blob }) => void = () => {};
    fakeServer({ 'GET /sales/7/pdf': () => new Promise((resolve) => (release = resolve)) });
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:pdf');
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    const names: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download);
    });
    render(wrap(<PdfButton path="/sales/7/pdf" params={{ kind: 'tax' }} name="INV-7.pdf" />));
    const button = screen.getByTitle('Download PDF');
    expect(button).toHaveTextContent('PDF');
    await userEvent.click(button);
    expect(button).toHaveTextContent('…');
    expect(button).toBeDisabled();
    release({ data: new Blob(['%PDF-1.4']) });
    await waitFor(() => expect(button).toBeEnabled());
    expect(names).toEqual(['INV-7.pdf']);
  });

  it("toasts the server's message of a failed file request", async () => {
    fakeServer({ 'GET /sales/8/pdf': { status: 404, data: new Blob([JSON.stringify({ message: 'Not found.' })]) } });
    render(wrap(<PdfButton path="/sales/8/pdf" />));
    await userEvent.click(screen.getByTitle('Download PDF'));
    expect(await screen.findByText('Not found.')).toBeInTheDocument();
  });

  it('toasts the fallback text on a failure without a message', async () => {
    fakeServer({ 'GET /sales/7/pdf': () => Promise.reject(new Error('')) });
    render(wrap(<PdfButton path="/sales/7/pdf" />));
    await userEvent.click(screen.getByTitle('Download PDF'));
    expect(await screen.findByText('Could not create the PDF')).toBeInTheDocument();
    expect(screen.getByTitle('Download PDF')).toBeEnabled();
  });
});

describe('BillActions', () => {
  async function showFor(permissions: string[]) {
    localStorage.setItem('qv.token', 'tok');
    fakeServer({
      'GET /auth/me': { data: sessionBody({ permissions }) },
      'GET /sales/9/send-defaults': { data: { data: DEFAULTS } },
    });
    render(
      <QueryClientProvider client={new QueryClient()}>
        <AuthProvider>{wrap(<BillActions saleId={9} invoiceNo="INV-7" kind="tax" copy="original" />)}</AuthProvider>
      </QueryClientProvider>,
    );
    await waitFor(() => expect(screen.getByTitle('Download PDF')).toBeInTheDocument());
  }

  it('offers Send only with documents.send', async () => {
    await showFor(['sales.view', 'documents.send']);
    await userEvent.click(await screen.findByRole('button', { name: 'Send' }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Send bill INV-7')).toBeInTheDocument();
  });

  it('hides Send without the right', async () => {
    await showFor(['sales.view']);
    await waitFor(() => expect(screen.getByTitle('Download PDF')).toBeInTheDocument());
    expect(screen.queryByRole('button', { name: 'Send' })).toBeNull();
  });
});
