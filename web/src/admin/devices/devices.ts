// Rules of the Devices & Pairing screen.

export type DeviceStatus = 'pending' | 'active' | 'disabled' | 'revoked';

export interface Device {
  id: number;
  device_id: string;
  name: string;
  platform: string | null;
  app_version: string | null;
  user: { name: string } | null;
  branch: { name: string } | null;
  last_seen_at: string | null;
  last_ip: string | null;
  connection: string | null;
  remote_allowed: boolean;
  status: DeviceStatus;
  paired_at: string | null;
}

export const DEVICE_STATUSES: readonly DeviceStatus[] = ['pending', 'active', 'disabled', 'revoked'];

export const STATUS_TONE: Readonly<Record<DeviceStatus, 'orange' | 'green' | 'gray' | 'red'>> = {
  pending: 'orange',
  active: 'green',
  disabled: 'gray',
  revoked: 'red',
};

export interface RowAction {
  label: string;
  status: DeviceStatus;
  toast: string;
  primary?: boolean;
}

/** The row action of a status; a revoked device offers none (only "Edit"). */
export function rowAction(status: DeviceStatus): RowAction | null {
  switch (status) {
    case 'pending':
      return { label: 'Approve', status: 'active', toast: 'Device approved', primary: true };
    case 'active':
      return { label: 'Disable', status: 'disabled', toast: 'Device disabled' };
    case 'disabled':
      return { label: 'Enable', status: 'active', toast: 'Device enabled' };
    default:
      return null;
  }
}

export const ONLINE_MS = 300000;

/** Seen less than 5 minutes ago. */
export function isOnline(lastSeen: string | null | undefined, now: number = Date.now()): boolean {
  if (!lastSeen) return false;
  const t = Date.parse(lastSeen);
  return Number.isFinite(t) && now - t < ONLINE_MS;
}

/** The shop-network address the local server record names, or "" when it names none. */
export function lanAddress(network: { port?: number | null; lan_ips?: string[] | null } | null | undefined): string {
  const ip = network?.lan_ips?.[0];
  return ip ? `http://${ip}:${String(network?.port ?? 786)}` : '';
}

export const NO_NAME = 'Enter a name for this device (e.g. Counter phone)';

/** The pairing request, or the refusal when the name is blank. The name goes as typed. */
export interface PairRequest {
  name: string;
  user_id: number | null;
  remote_allowed: boolean;
  lan_urls: string[];
}

export function pairBody(f: { name: string; userId: string; remote: boolean; address: string }): { error: string } | { body: PairRequest } {
  if (!f.name.trim()) return { error: NO_NAME };
  return {
    body: {
      name: f.name,
      user_id: f.userId ? Number(f.userId) : null,
      remote_allowed: f.remote,
      lan_urls: f.address ? [f.address] : [],
    },
  };
}

/** The pairing QR as a data URL: 280 px wide, a quiet zone of 1 module, error correction M. */
export async function pairingQr(text: string): Promise<string> {
  const QRCode = (await import('qrcode')).default;
  return QRCode.toDataURL(text, { width: 280, margin: 1, errorCorrectionLevel: 'M' });
}
