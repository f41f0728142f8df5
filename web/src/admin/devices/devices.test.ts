import { describe, expect, it } from 'vitest';
import { DEVICE_STATUSES, isOnline, lanAddress, pairBody, rowAction } from './devices';

describe('devices', () => {
  const now = Date.parse('2027-01-15T10:00:00Z');

  it('is online when seen within 5 minutes', () => {
    expect(isOnline('2027-01-15T09:56:00Z', now)).toBe(true);
    expect(isOnline('2027-01-15T09:54:00Z', now)).toBe(false);
    expect(isOnline(null, now)).toBe(false);
  });

  it('offers a row action by status, none for a revoked device', () => {
    expect(DEVICE_STATUSES.map((s) => rowAction(s)?.label ?? null)).toEqual(['Approve', 'Disable', 'Enable', null]);
  });

  it('refuses a blank name and sends a padded one as typed', () => {
    expect(pairBody({ name: '   ', userId: '', remote: false, address: '' })).toEqual({
      error: 'Enter a name for this device (e.g. Counter phone)',
    });
    expect(pairBody({ name: ' Counter ', userId: '4', remote: true, address: 'http://10.0.0.2:786' })).toEqual({
      body: { name: ' Counter ', user_id: 4, remote_allowed: true, lan_urls: ['http://10.0.0.2:786'] },
    });
  });

  it('takes the first shop-network address of the local server', () => {
    expect(lanAddress({ port: 786, lan_ips: ['192.168.1.10', '10.0.0.1'] })).toBe('http://192.168.1.10:786');
    expect(lanAddress({ port: 786, lan_ips: [] })).toBe('');
  });
});

describe('the pairing QR', () => {
  it('reads back as the pairing text', async () => {
    const { default: QRCode } = await import('qrcode');
    const { default: jsQR } = await import('jsqr');
    const text = 'QVPAIR:eyJkZXZpY2VfaWQiOiJkZXYtMSIsInNob3AiOiJkZW1vIn0';
    const qr = QRCode.create(text, { errorCorrectionLevel: 'M' });
    const scale = 4;
    const size = (qr.modules.size + 2) * scale;
    const pixels = new Uint8ClampedArray(size * size * 4).fill(255);
    for (let y = 0; y < qr.modules.size; y++)
      for (let x = 0; x < qr.modules.size; x++)
        if (qr.modules.get(x, y))
          for (let dy = 0; dy < scale; dy++)
            for (let dx = 0; dx < scale; dx++) {
              const i = (((y + 1) * scale + dy) * size + (x + 1) * scale + dx) * 4;
              pixels[i] = pixels[i + 1] = pixels[i + 2] = 0;
            }
    expect(jsQR(pixels, size, size)?.data).toBe(text);
  });
});
