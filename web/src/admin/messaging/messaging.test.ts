import { describe, expect, it } from 'vitest';
import { linkDays, mayRetry, memberValue, messagePreview, saveBody, withMember, type MessagingSettings } from './messaging';

const settings: MessagingSettings = {
  email_from_name: 'Shop',
  email_reply_to: '',
  link_days: 7,
  whatsapp_driver: 'generic_http',
  sms_driver: 'log',
  whatsapp_config: {},
  sms_config: {},
  templates: { bill: 'Hi' },
  drivers: ['log', 'generic_http', 'twilio'],
  mail_mailer: 'log',
  mail_from_address: null,
  placeholders: [],
  default_templates: { bill: 'Default' },
};

describe('messaging settings', () => {
  it('gateway → Twilio → gateway keeps the gateway values and saves all of them', () => {
    let s = withMember(settings, 'whatsapp', 'url', 'https://gw.example/send');
    s = withMember(s, 'whatsapp', 'method', 'GET');
    s = { ...s, whatsapp_driver: 'twilio' };
    s = withMember(s, 'whatsapp', 'account_sid', 'AC1');
    s = { ...s, whatsapp_driver: 'generic_http' };
    expect(memberValue(s.whatsapp_config, 'url')).toBe('https://gw.example/send');
    expect(memberValue(s.whatsapp_config, 'method')).toBe('GET');
    expect(saveBody(s).whatsapp_config).toEqual({ url: 'https://gw.example/send', method: 'GET', account_sid: 'AC1' });
    expect(settings.whatsapp_config).toEqual({});
  });

  it('shows the defaults of members not yet set', () => {
    expect(memberValue({}, 'country_code')).toBe('91');
    expect(memberValue({}, 'content_type')).toBe('json');
    expect(memberValue({}, 'api_key')).toBe('');
  });

  it('a cleared template is saved as an empty text; an empty reply-to as null', () => {
    const body = saveBody({ ...settings, templates: { bill: '' } });
    expect(body.templates.bill).toBe('');
    expect(body.email_reply_to).toBeNull();
  });

  it.each([
    ['', 7],
    ['0', 7],
    ['x', 7],
    ['30', 30],
    ['500', 90],
  ])('link days %j → %d', (text, days) => expect(linkDays(text)).toBe(days));
});

describe('message log', () => {
  it('an e-mail with a subject shows it before the body; long bodies are cut at 90', () => {
    const body = 'x'.repeat(120);
    expect(messagePreview({ subject: 'Bill 12', body })).toBe(`Bill 12 - ${'x'.repeat(90)}`);
    expect(messagePreview({ subject: null, body: 'Hello' })).toBe('Hello');
  });

  it.each([
    ['failed', true, true],
    ['failed', false, false],
    ['sent', true, false],
    ['queued', true, false],
  ])('%s row, may send %s → Retry %s', (status, canSend, shown) => expect(mayRetry({ status }, canSend)).toBe(shown));
});
