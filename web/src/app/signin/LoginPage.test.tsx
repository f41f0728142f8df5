import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { fakeServer, sessionBody, type Route } from '../../../test/fake-server';
import { AppRoot } from '../App';

const signedIn = { data: { ...sessionBody(), token: 'tok-1' } };
const challenge = { data: { two_factor: true, challenge_token: 'ch-1' } };
const noShop: Route = { status: 404, data: { message: 'This server does not hold exactly one shop.' } };

function openLogin(routes: Record<string, Route>) {
  const server = fakeServer({ 'GET /auth/shop': noShop, ...routes });
  window.location.hash = '#/login';
  render(<AppRoot />);
  return server;
}

/** The input of a form cell whose label begins with the text (hints and marks follow it). */
function input(label: string | RegExp) {
  return screen.getByLabelText(typeof label === 'string' ? new RegExp(`^${label.replace(/[/()]/g, '\\$&')}`) : label);
}

function type(label: string | RegExp, value: string) {
  fireEvent.change(input(label), { target: { value } });
}

async function submitSignIn() {
  type('Phone / Email', 'asha@example.com');
  type('Password', 'secret');
  fireEvent.click(screen.getByRole('button', { name: 'Login' }));
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  delete window.qvHost;
});

describe('LoginPage', () => {
  it('signs in, remembers the identifier and company code, and leaves the sign-in page', async () => {
    const server = openLogin({ 'POST /auth/login': signedIn });
    await screen.findByLabelText(/Company Code/);
    type(/Company Code/, '  demo ');
    await submitSignIn();
    await waitFor(() => expect(screen.getByRole('button', { name: 'User menu' })).toBeInTheDocument());
    expect(server.callsTo('POST /auth/login')[0].body).toMatchObject({ email: 'asha@example.com', company: 'demo' });
    expect(localStorage.getItem('qv.shop')).toBe('demo');
    expect(localStorage.getItem('qv.login.remember')).toBeNull();
    expect(localStorage.getItem('qv.token')).toBe('tok-1');
    expect(window.location.hash).toBe('#/');
  });

  it('hides the company field and sends no company when the server names its shop', async () => {
    localStorage.setItem('qv.shop', 'old');
    const server = openLogin({
      'GET /auth/shop': { data: { data: { code: 'demo', name: 'Demo Pharmacy' }, platform_domain: null } },
      'POST /auth/login': signedIn,
    });
    await screen.findByText('Demo Pharmacy');
    expect(screen.queryByLabelText(/Company Code/)).toBeNull();
    fireEvent.click(screen.getByLabelText('Remember me'));
    await submitSignIn();
    await screen.findByRole('button', { name: 'User menu' });
    expect(server.callsTo('POST /auth/login')[0].body).not.toHaveProperty('company');
    expect(localStorage.getItem('qv.login.remember')).toBe('asha@example.com');
  });

  it('shows the company hint when the server asks which company', async () => {
    openLogin({
      'POST /auth/login': {
        status: 422,
        data: { errors: { company: ['This login is used in more than one company: enter your company code.'] } },
      },
    });
    await screen.findByLabelText(/Company Code/);
    expect(screen.queryByText(/Not needed for e-mail login/)).toBeNull();
    await submitSignIn();
    expect(await screen.findByRole('alert')).toHaveTextContent('enter your company code');
    expect(screen.getByText(/Your shop code or address \(yourshop\..*\)\. Not needed for e-mail login\./)).toBeInTheDocument();
  });

  it('inside the desktop host asks for the server address before any request', async () => {
    window.qvHost = {};
    const server = openLogin({});
    await screen.findByText('Server URL');
    await submitSignIn();
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Enter the Server URL first (Advanced): your cloud address or the shop LAN server, e.g. http://192.168.1.10:8080',
    );
    expect(server.callsTo('POST /auth/login')).toHaveLength(0);
  });

  it('sends an authenticator code without blanks and a recovery code trimmed with its hyphen', async () => {
    const server = openLogin({
      'POST /auth/login': challenge,
      'POST /auth/2fa/challenge': (call) =>
        (call.body as { code?: string }).code === '123456'
          ? { status: 422, data: { errors: { code: ['The code is not valid.'] } } }
          : signedIn,
    });
    await submitSignIn();
    await screen.findByText('Two-step verification');
    type('Authentication code', '123 456');
    fireEvent.click(screen.getByRole('button', { name: 'Verify' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('The code is not valid.');

    fireEvent.click(screen.getByRole('button', { name: 'Lost your phone? Use a recovery code' }));
    expect(screen.queryByRole('alert')).toBeNull();
    type('Recovery code', '  ABCDE-12345 ');
    fireEvent.click(screen.getByRole('button', { name: 'Verify' }));
    await screen.findByRole('button', { name: 'User menu' });
    const sent = server.callsTo('POST /auth/2fa/challenge').map((c) => c.body);
    expect(sent[0]).toMatchObject({ challenge_token: 'ch-1', code: '123456' });
    expect(sent[1]).toMatchObject({ challenge_token: 'ch-1', recovery_code: 'ABCDE-12345' });
    expect(sent[1]).not.toHaveProperty('code');
  });

  it('goes back to the sign-in form when the challenge has expired', async () => {
    openLogin({
      'POST /auth/login': challenge,
      'POST /auth/2fa/challenge': {
        status: 422,
        data: { errors: { code: ['The sign-in challenge has expired - sign in again.'] } },
      },
    });
    await submitSignIn();
    await screen.findByText('Two-step verification');
    type('Authentication code', '654321');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Verify' })));
    expect(await screen.findByRole('alert')).toHaveTextContent('expired');
    expect(screen.getByRole('button', { name: 'Login' })).toBeInTheDocument();
  });
});
