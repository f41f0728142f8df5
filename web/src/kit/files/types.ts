// Sending a document (a bill, a party statement) through the Shop Server's message providers.

export type SendChannel = 'whatsapp' | 'sms' | 'email';

/** The channels in the order the send dialog offers them. */
export const SEND_CHANNELS: ReadonlyArray<{ id: SendChannel; label: string }> = [
  { id: 'whatsapp', label: 'WhatsApp' },
  { id: 'sms', label: 'SMS' },
  { id: 'email', label: 'Email' },
];

/** The driver name meaning that no provider is set up and messages are only logged. */
export const LOG_DRIVER = 'log';

/** GET {base}/send-defaults. */
export interface SendDefaults {
  phone?: string | null;
  email?: string | null;
  subject?: string | null;
  messages?: Partial<Record<SendChannel, string | null>> | null;
  drivers?: Partial<Record<SendChannel, string | null>> | null;
}

/** POST {base}/send: the document's own parameters, then the message. */
export interface SendRequest {
  channel: SendChannel;
  to: string;
  cc?: string;
  subject?: string;
  message: string;
  [extra: string]: unknown;
}

/** Parameters naming a document below its base path, such as a bill's kind and copy. */
export type DocumentParams = Record<string, string | number | boolean | null | undefined>;
