import { act, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearConnectionCache, resolveConnection } from '../../core/connection';
import { LOCAL_SERVER_UNAVAILABLE_EVENT } from '../../core/http';
import { KitProviders } from '../../kit';
import { ConnectionChip, ConnectionSettings, FindLanServer, LocalServerGate, PairingScanner } from '.';
import { CAMERA_REFUSED_TEXT, CANNOT_SCAN_TEXT } from './PairingScanner';

// Rendering the whole page is slow on a loaded machine: wait for conditions, generously.
configure({ asyncUtilTimeout: 10_000 });

const REMOTE = { device_id: 'web-p1', shop: 'demo', key: 'a2V5', relay: 'https://relay.test/', name: 'Counter phone', company: 'Demo Pharmacy' };

function pairingText(json: object): string {
  return 'QVPAIR:' + btoa(JSON.stringify(json)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** The LAN ping answers `ping`; the relay says the shop is online. */
function fakeNetwork(ping: number | 'error' = 'error') {
  const fetchFake = vi.fn(async (input: RequestInfo | URL) => {
    const url = String(input);
    if (url.includes('/bridge/status')) return new Response('{"data":{"online":true}}');
    if (ping === 'error') throw new TypeError('Failed to fetch');
    return new Response('{}', { status: ping });
  });
  vi.stubGlobal('fetch', fetchFake);
  return fetchFake;
}

function raise(detail: object) {
  act(() => {
    window.dispatchEvent(new CustomEvent(LOCAL_SERVER_UNAVAILABLE_EVENT, { detail }));
  });
}

beforeEach(() => {
  localStorage.clear();
  clearConnectionCache();
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.qvHost;
});

describe('LocalServerGate', () => {
  it.each([
    ['no code', { message: 'Shop server is off.' }, 'Shop server is off.'],
    ['LOCAL_SERVER_TIMEOUT', { message: 'Timed out.', code: 'LOCAL_SERVER_TIMEOUT' }, 'Timed out.'],
    ['BRIDGE_UNKNOWN_SHOP', { message: 'Unknown shop.', code: 'BRIDGE_UNKNOWN_SHOP' }, 'Unknown shop.'],
    ['SHOP_SERVER_REQUIRED without message', { message: '', code: 'SHOP_SERVER_REQUIRED' }, 'Local Server Unavailable'],
    ['BRIDGE_CRYPTO', { message: 'Mismatch.', code: 'BRIDGE_CRYPTO' }, null],
    ['DEVICE_NOT_ALLOWED', { message: 'Revoked.', code: 'DEVICE_NOT_ALLOWED' }, null],
  ])('an event with %s', (_name, detail, shown) => {
    render(<LocalServerGate reload={vi.fn()} />);
    raise(detail);
    if (shown === null) {
      expect(screen.queryByRole('alertdialog')).toBeNull();
      return;
    }
    const dialog = screen.getByRole('alertdialog', { name: 'Local Server Unavailable' });
    expect(dialog).toHaveTextContent(shown);
    expect(dialog).toHaveTextContent(
      'Nothing can be saved or opened until the shop server answers again. Your data stays on the shop server - nothing is taken from the cloud instead.',
    );
  });

  it('a later event replaces the message', () => {
    render(<LocalServerGate reload={vi.fn()} />);
    raise({ message: 'First.' });
    raise({ message: 'Second.', code: 'LOCAL_SERVER_UNAVAILABLE' });
    expect(screen.getByRole('alertdialog')).toHaveTextContent('Second.');
    expect(screen.getByRole('alertdialog')).not.toHaveTextContent('First.');
  });

  it('Retry stays while unavailable and reloads once a way is found', async () => {
    localStorage.setItem('qv.lan', '192.168.1.10:786');
    const ping = fakeNetwork('error');
    const reload = vi.fn();
    render(<LocalServerGate reload={reload} />);
    raise({ message: 'Down.' });
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(ping).toHaveBeenCalled());
    await waitFor(() => expect(screen.getByRole('button', { name: 'Retry' })).toBeEnabled());
    expect(reload).not.toHaveBeenCalled();
    expect(screen.getByRole('alertdialog')).toBeInTheDocument();

    fakeNetwork(200);
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('"Switch to shop Wi-Fi" shows only with an address, sets lan and retries', async () => {
    fakeNetwork('error');
    const reload = vi.fn();
    const { unmount } = render(<LocalServerGate reload={reload} />);
    raise({ message: 'Down.' });
    expect(screen.queryByRole('button', { name: /Switch to shop Wi-Fi/ })).toBeNull();
    expect(screen.getByRole('link', { name: /Contact administrator/ })).toHaveAttribute('href', 'tel:');
    unmount();

    localStorage.setItem('qv.lan', '192.168.1.10:786');
    render(<LocalServerGate reload={reload} />);
    raise({ message: 'Down.' });
    fireEvent.click(screen.getByRole('button', { name: /Switch to shop Wi-Fi/ }));
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
    expect(localStorage.getItem('qv.conn.mode')).toBe('lan');
  });

  it('"Connection settings" replaces the actions; saving retries', async () => {
    fakeNetwork('error');
    const reload = vi.fn();
    render(
      <KitProviders>
        <LocalServerGate reload={reload} />
      </KitProviders>,
    );
    raise({ message: 'Down.' });
    fireEvent.click(screen.getByRole('button', { name: 'Connection settings' }));
    expect(screen.queryByRole('button', { name: 'Retry' })).toBeNull();
    fireEvent.click(screen.getByLabelText(/^Online cloud/));
    fireEvent.click(screen.getByRole('button', { name: /Save & connect/ }));
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
  });
});

function renderSettings(onDone?: () => void) {
  return render(
    <KitProviders>
      <ConnectionSettings onDone={onDone} />
    </KitProviders>,
  );
}

function pasteAndPair(text: string) {
  fireEvent.change(screen.getByPlaceholderText('QVPAIR:…'), { target: { value: text } });
  fireEvent.click(screen.getByRole('button', { name: /^Pair$/ }));
}

describe('ConnectionSettings', () => {
  it('shows the four modes and marks the chosen one', () => {
    localStorage.setItem('qv.conn.mode', 'bridge');
    renderSettings();
    const radios = screen.getAllByRole('radio');
    expect(radios.map((r) => (r as HTMLInputElement).value)).toEqual(['auto', 'cloud', 'lan', 'bridge']);
    expect(screen.getByLabelText(/^Remote local server/)).toBeChecked();
    expect(screen.getByLabelText(/^Remote local server/).closest('label')).toHaveClass('conn-mode', 'active');
    expect(screen.getByRole('button', { name: /^Pair$/ })).toBeDisabled();
  });

  it.each([
    ['JSON without shop', JSON.stringify({ device_id: 'd1' })],
    ['a lower-case prefix', pairingText({ device_id: 'd1', shop: 'demo' }).replace('QVPAIR', 'qvpair')],
  ])('refuses %s and stores nothing', (_name, text) => {
    renderSettings();
    pasteAndPair(text);
    expect(screen.getByText('This is not a Quillmere pairing code.')).toHaveClass('alert', 'alert-error');
    expect(localStorage.length).toBe(0);
  });

  it('a keyless pairing is for the shop network only', () => {
    fakeNetwork(200);
    localStorage.setItem('qv.conn.mode', 'cloud');
    renderSettings();
    pasteAndPair(pairingText({ device_id: 'web-lan1', shop: 'demo', company: 'Demo Pharmacy', lan: ['http://192.168.1.10:786'] }));
    expect(screen.getByText('Paired with Demo Pharmacy - shop network only.')).toHaveClass('alert-success');
    expect(localStorage.getItem('qv.device')).toBe('web-lan1');
    expect(screen.getByLabelText(/^Local shop server address/)).toHaveValue('http://192.168.1.10:786');
    expect(screen.getByLabelText(/^Auto/)).toBeChecked();
    expect(screen.getByPlaceholderText('QVPAIR:…')).toHaveValue('');
  });

  it('a remote pairing: message, shop code badge, paired line, and forgetting it', async () => {
    fakeNetwork('error');
    renderSettings();
    pasteAndPair(pairingText({ ...REMOTE, lan: ['192.168.1.10:786'] }));
    expect(screen.getByText('Paired with Demo Pharmacy - remote access ready.')).toBeInTheDocument();
    expect(screen.getByText('Shop code: demo')).toBeInTheDocument();
    expect(screen.getByText(/Paired as “Counter phone” with Demo Pharmacy\./)).toBeInTheDocument();
    // The background resolution finds the relay online.
    await waitFor(() => expect(screen.getByText('Secure remote connection')).toBeInTheDocument());

    fireEvent.click(screen.getByRole('button', { name: /Forget pairing/ }));
    expect(localStorage.getItem('qv.bridge')).toBeNull();
    expect(screen.queryByText('Shop code: demo')).toBeNull();
    expect(screen.getByLabelText(/^Local shop server address/)).toHaveValue('');
  });

  it.each([
    ['lan with an address', 'Local shop server', '192.168.1.10:786', 'Connected: local shop server.', 'alert-success'],
    ['lan without an address', 'Local shop server', '', 'Saved - but the shop server cannot be reached right now.', 'alert-error'],
    ['cloud', 'Online cloud', '', 'Connected: Quillmere cloud.', 'alert-success'],
    ['auto with an address that does not answer', 'Auto', '10.0.0.9:786', 'Saved - but the shop server cannot be reached right now.', 'alert-error'],
  ])('"Save & connect" with %s', async (_name, label, address, text, tone) => {
    fakeNetwork('error');
    const done = vi.fn();
    renderSettings(done);
    fireEvent.click(screen.getByRole('radio', { name: new RegExp(`^${label}`) }));
    fireEvent.change(screen.getByLabelText(/^Local shop server address/), { target: { value: address } });
    fireEvent.click(screen.getByRole('button', { name: /Save & connect/ }));
    expect(await screen.findByText(text)).toHaveClass(tone);
    expect(done).toHaveBeenCalledTimes(1);
  });
});

describe('ConnectionChip', () => {
  it.each([
    ['cloud', { 'qv.conn.mode': 'cloud' }, null],
    ['lan', { 'qv.conn.mode': 'lan', 'qv.lan': 'x:786' }, 'Local server'],
    ['bridge', { 'qv.conn.mode': 'bridge', 'qv.bridge': JSON.stringify({ ...REMOTE }) }, 'Remote shop server'],
    ['unavailable', { 'qv.conn.mode': 'lan' }, 'Server unavailable'],
  ])('%s', async (_name, stored, text) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    const { container } = render(<ConnectionChip />);
    expect(container).toBeEmptyDOMElement();
    await act(() => resolveConnection());
    if (text === null) expect(container).toBeEmptyDOMElement();
    else expect(screen.getByTitle('Server connection')).toHaveTextContent(text);
  });
});

describe('FindLanServer', () => {
  it.each([
    [
      'lists what the host found, in its order',
      () => Promise.resolve([
        { url: 'http://198.51.100.20:786', name: 'Shop PC', version: '1.5.2', server_id: 'a' },
        { url: 'http://198.51.100.7', name: 'Back office', version: '', server_id: '' },
      ]),
      ['Shop PC - http://198.51.100.20:786 (v1.5.2)', 'Back office - http://198.51.100.7'],
    ],
    ['says when nothing was found', () => Promise.resolve([]), 'No server found on this network (ports 786, 80, 8080, 8000).'],
    ['shows the host\'s error text', () => Promise.reject('No network connection (LAN IP not found).'), 'No network connection (LAN IP not found).'],
  ])('%s', async (_name, answer, expected) => {
    const invoke = vi.fn(answer);
    window.qvHost = { invoke } as never;
    const pick = vi.fn();
    render(<FindLanServer onPick={pick} />);
    fireEvent.click(screen.getByRole('button', { name: /Find LAN server/ }));
    expect(invoke).toHaveBeenCalledWith('lan_discover');
    if (Array.isArray(expected)) {
      const first = await screen.findByRole('button', { name: expected[0] });
      expect(screen.getByRole('button', { name: expected[1] })).toBeInTheDocument();
      fireEvent.click(first);
      expect(pick).toHaveBeenCalledWith('http://198.51.100.20:786');
    } else {
      expect(await screen.findByText(expected)).toBeInTheDocument();
    }
    expect(screen.getByRole('button', { name: /Find LAN server/ })).toBeEnabled();
  });
});

describe('PairingScanner', () => {
  afterEach(() => {
    delete (globalThis as { BarcodeDetector?: unknown }).BarcodeDetector;
    Object.defineProperty(navigator, 'mediaDevices', { value: undefined, configurable: true });
  });

  function withCamera(getUserMedia: () => Promise<unknown>, detect: () => Promise<{ rawValue: string }[]>) {
    (globalThis as { BarcodeDetector?: unknown }).BarcodeDetector = class {
      detect = detect;
    };
    Object.defineProperty(navigator, 'mediaDevices', { value: { getUserMedia }, configurable: true });
  }

  it('without barcode detection asks for the pasted text', () => {
    render(
      <KitProviders>
        <PairingScanner onText={vi.fn()} onClose={vi.fn()} />
      </KitProviders>,
    );
    expect(screen.getByText(CANNOT_SCAN_TEXT)).toBeInTheDocument();
  });

  it('a refused camera says so', async () => {
    withCamera(() => Promise.reject(new Error('denied')), () => Promise.resolve([]));
    render(
      <KitProviders>
        <PairingScanner onText={vi.fn()} onClose={vi.fn()} />
      </KitProviders>,
    );
    expect(await screen.findByText(CAMERA_REFUSED_TEXT)).toBeInTheDocument();
  });

  it('hands on the first code found, asking for the rear camera, and stops the camera on close', async () => {
    const stop = vi.fn();
    const getUserMedia = vi.fn(() => Promise.resolve({ getTracks: () => [{ stop }] }));
    let attempts = 0;
    withCamera(getUserMedia, () => {
      attempts += 1;
      if (attempts === 1) return Promise.reject(new Error('not ready'));
      return Promise.resolve(attempts === 2 ? [] : [{ rawValue: 'QVPAIR:abc' }]);
    });
    const onText = vi.fn();
    const { unmount } = render(
      <KitProviders>
        <PairingScanner onText={onText} onClose={vi.fn()} />
      </KitProviders>,
    );
    await waitFor(() => expect(onText).toHaveBeenCalledWith('QVPAIR:abc'), { timeout: 4000 });
    expect(getUserMedia).toHaveBeenCalledWith({ video: { facingMode: 'environment' }, audio: false });
    unmount();
    expect(stop).toHaveBeenCalled();
    expect(onText).toHaveBeenCalledTimes(1);
  });
});

describe('pairing from the sign-in page', () => {
  it('fills the company code from the pairing and makes it compulsory', async () => {
    const { fakeServer } = await import('../../../test/fake-server');
    const { AppRoot } = await import('../App');
    fakeNetwork('error');
    fakeServer({ 'GET /auth/shop': { status: 404, data: { message: 'Not found.' } } });
    window.location.hash = '#/login';
    render(<AppRoot />);
    const company = await screen.findByLabelText(/^Company Code/);
    expect(company).not.toBeRequired();
    fireEvent.click(screen.getByRole('button', { name: 'Connection' }));
    pasteAndPair(pairingText(REMOTE));
    expect(await screen.findByText('Paired with Demo Pharmacy - remote access ready.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: /close/i }));
    await waitFor(() => expect(screen.getByLabelText(/^Company Code/)).toHaveValue('demo'));
    expect(screen.getByLabelText(/^Company Code/)).toBeRequired();
  }, 30_000);
});
