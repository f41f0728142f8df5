// Rules of the messaging settings and the message log.

export type ChannelConfig = Record<string, string>;

export interface MessagingSettings {
  email_from_name: string;
  email_reply_to: string | null;
  link_days: number;
  whatsapp_driver: string;
  sms_driver: string;
  whatsapp_config: ChannelConfig;
  sms_config: ChannelConfig;
  templates: Record<string, string>;
  drivers: string[];
  mail_mailer: string;
  mail_from_address: string | null;
  placeholders: string[];
  default_templates: Record<string, string>;
}

export const MESSAGING_DRIVER_LABELS: Readonly<Record<string, string>> = {
  log: 'Not configured (log only)',
  generic_http: 'HTTP gateway (Interakt, WATI, Gupshup, MSG91, Fast2SMS, Textlocal …)',
  twilio: 'Twilio',
};

export const MESSAGE_TEMPLATE_LABELS: Readonly<Record<string, string>> = {
  bill: 'Bill - WhatsApp / SMS',
  bill_email: 'Bill - email body',
  bill_subject: 'Bill - email subject',
  payment_reminder: 'Payment reminder',
  statement_email: 'Statement - email body',
  statement_subject: 'Statement - email subject',
  refill_reminder: 'Prescription refill reminder',
};

export const driverLabel = (key: string) => MESSAGING_DRIVER_LABELS[key] ?? key;
export const templateLabel = (key: string) => MESSAGE_TEMPLATE_LABELS[key] ?? key;

/** The defaults a driver's members show while the channel's config does not hold them. */
export const MEMBER_DEFAULTS: Readonly<Record<string, string>> = { method: 'POST', content_type: 'json', country_code: '91' };

export function memberValue(config: ChannelConfig | undefined, member: string): string {
  const v = config?.[member];
  return typeof v === 'string' ? v : (MEMBER_DEFAULTS[member] ?? '');
}

export type Channel = 'whatsapp' | 'sms';

/** The working copy with one member of a channel's config changed; other drivers' members stay. */
export function withMember(s: MessagingSettings, channel: Channel, member: string, value: string): MessagingSettings {
  const key = `${channel}_config` as const;
  return { ...s, [key]: { ...s[key], [member]: value } };
}

/** "Download links valid for (days)": an empty, zero or non-numeric entry becomes 7. */
export function linkDays(text: string): number {
  const n = Math.trunc(Number(text));
  if (text.trim() === '' || !Number.isFinite(n) || n === 0) return 7;
  return Math.min(90, Math.max(1, n));
}

/** The body of the save: the members the page sends back. */
export function saveBody(s: MessagingSettings) {
  return {
    email_from_name: s.email_from_name,
    email_reply_to: s.email_reply_to ? s.email_reply_to : null,
    link_days: s.link_days,
    whatsapp_driver: s.whatsapp_driver,
    sms_driver: s.sms_driver,
    whatsapp_config: s.whatsapp_config,
    sms_config: s.sms_config,
    templates: s.templates,
  };
}

export interface MessageLogRow {
  id: number;
  created_at: string;
  channel: string;
  to: string;
  template: string;
  related_label: string | null;
  subject: string | null;
  body: string | null;
  status: string;
  provider: string | null;
  error: string | null;
  user: { name?: string } | null;
}

export const channelLabel = (c: string) => (c === 'sms' ? 'SMS' : c === 'email' ? 'Email' : 'WhatsApp');

/** The list's message cell: the subject and " - " when there is one, then the body's first 90 characters. */
export function messagePreview(row: Pick<MessageLogRow, 'subject' | 'body'>): string {
  return `${row.subject ? `${row.subject} - ` : ''}${(row.body ?? '').slice(0, 90)}`;
}

export const STATUS_TONE: Readonly<Record<string, 'yellow' | 'green' | 'red'>> = { queued: 'yellow', sent: 'green', failed: 'red' };

export const mayRetry = (row: Pick<MessageLogRow, 'status'>, canSend: boolean) => canSend && row.status === 'failed';
