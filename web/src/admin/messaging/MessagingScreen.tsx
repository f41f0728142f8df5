// "Messaging": through which provider WhatsApp and SMS go out, the e-mail sender, link validity,
// the message templates, and test messages. Provider secrets come back from the server masked.
import { Save } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { Field, FormSection, PageHeader, SubTabs, useToast } from '../../kit';
import { driverLabel, linkDays, memberValue, saveBody, templateLabel, withMember, type Channel, type MessagingSettings } from './messaging';
import './messaging.css';

type Tab = 'whatsapp' | 'sms' | 'email' | 'templates';
const TABS: { value: Tab; label: string }[] = [
  { value: 'whatsapp', label: 'WhatsApp' },
  { value: 'sms', label: 'SMS' },
  { value: 'email', label: 'Email' },
  { value: 'templates', label: 'Message templates' },
];

interface MemberSpec {
  key: string;
  label: string;
  type?: 'password' | 'textarea' | 'select';
  options?: { value: string; label: string }[];
  placeholder?: string;
  hint?: string;
  span?: 1 | 2 | 4;
}

function driverMembers(driver: string, channel: Channel): MemberSpec[] {
  if (driver === 'generic_http')
    return [
      {
        key: 'url',
        label: 'API URL',
        span: 4,
        placeholder: 'https://api.gateway.example/send?to={{to}}',
        hint: 'Placeholders: {{to}} {{to_plus}} {{to_local}} {{message}} {{link}} {{api_key}} {{sender}}',
      },
      { key: 'method', label: 'Method', type: 'select', options: [{ value: 'POST', label: 'POST' }, { value: 'GET', label: 'GET' }] },
      {
        key: 'content_type',
        label: 'Body type',
        type: 'select',
        options: [
          { value: 'json', label: 'JSON' },
          { value: 'form', label: 'Form' },
        ],
      },
      { key: 'api_key', label: 'API key', type: 'password', hint: 'Stored encrypted; leave as is to keep', span: 2 },
      { key: 'sender', label: 'Sender ID / number' },
      { key: 'country_code', label: 'Country code' },
      { key: 'headers', label: 'Headers (one per line)', type: 'textarea', placeholder: 'Authorization: Bearer {{api_key}}', span: 2 },
      { key: 'body', label: 'Body template', type: 'textarea', placeholder: '{"to":"{{to}}","text":"{{message}}"}', span: 2 },
    ];
  if (driver === 'twilio')
    return [
      { key: 'account_sid', label: 'Account SID', span: 2 },
      { key: 'auth_token', label: 'Auth token', type: 'password', span: 2 },
      { key: 'from', label: channel === 'whatsapp' ? 'From (whatsapp:+1…)' : 'From number' },
      { key: 'country_code', label: 'Country code' },
    ];
  return [];
}

function MemberInput({ spec, value, onChange }: { spec: MemberSpec; value: string; onChange: (v: string) => void }) {
  if (spec.type === 'select')
    return (
      <select className="input" value={value} onChange={(e) => onChange(e.target.value)}>
        {spec.options?.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    );
  if (spec.type === 'textarea')
    return <textarea className="input" rows={3} value={value} placeholder={spec.placeholder} onChange={(e) => onChange(e.target.value)} />;
  return (
    <input
      className="input"
      type={spec.type === 'password' ? 'password' : 'text'}
      autoComplete={spec.type === 'password' ? 'new-password' : 'off'}
      value={value}
      placeholder={spec.placeholder}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}

export default function MessagingScreen() {
  const toast = useToast();
  const query = useList<{ data?: MessagingSettings }>('/messaging/settings', null, { staleTime: 0 });
  const [work, setWork] = useState<MessagingSettings | null>(null);
  const [tab, setTab] = useState<Tab>('whatsapp');
  const [to, setTo] = useState('');
  const [linkText, setLinkText] = useState('');
  const [busy, setBusy] = useState(false);

  const loaded = query.data?.data;
  useEffect(() => {
    if (loaded && !work) {
      setWork(loaded);
      setLinkText(String(loaded.link_days));
    }
  }, [loaded, work]);

  if (!work) return <div className="page"><PageHeader title="Messaging" /></div>;

  const save = async () => {
    setBusy(true);
    try {
      const body = saveBody({ ...work, link_days: linkDays(linkText) });
      const answer = await apiClient.put<{ data: MessagingSettings }>('/messaging/settings', body);
      setWork(answer.data.data);
      setLinkText(String(answer.data.data.link_days));
      toast.success('Messaging settings saved.');
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusy(false);
    }
  };

  const test = async () => {
    setBusy(true);
    try {
      await apiClient.post('/messaging/test', { channel: tab, to });
      toast.success('Test message sent.');
    } catch (error) {
      toast.error(errorMessage(error, 'Test failed'));
    } finally {
      setBusy(false);
    }
  };

  const testRow =
    tab === 'templates' ? null : (
      <div className="messaging-test">
        <input
          className="input"
          style={{ width: 220 }}
          value={to}
          placeholder={tab === 'email' ? 'Email address' : 'Mobile number'}
          onChange={(e) => setTo(e.target.value)}
        />
        <button type="button" className="btn" disabled={busy || to.trim() === ''} onClick={() => void test()}>
          Send test
        </button>
        <span className="muted">Save first, then test.</span>
      </div>
    );

  const channelTab = (channel: Channel) => {
    const driver = channel === 'whatsapp' ? work.whatsapp_driver : work.sms_driver;
    const config = channel === 'whatsapp' ? work.whatsapp_config : work.sms_config;
    return (
      <FormSection title={`${channel === 'whatsapp' ? 'WhatsApp' : 'SMS'} provider`}>
        <Field label="Provider" span={2}>
          <select
            className="input"
            value={driver}
            onChange={(e) => setWork({ ...work, [`${channel}_driver`]: e.target.value })}
          >
            {work.drivers.map((d) => (
              <option key={d} value={d}>
                {driverLabel(d)}
              </option>
            ))}
          </select>
        </Field>
        {driver === 'log' ? (
          <p className="muted span-4">Messages are only written to the Message Log. Choose a provider to really send them.</p>
        ) : (
          driverMembers(driver, channel).map((spec) => (
            <Field key={spec.key} label={spec.label} hint={spec.hint} span={spec.span}>
              <MemberInput
                spec={spec}
                value={memberValue(config, spec.key)}
                onChange={(v) => setWork((w) => (w ? withMember(w, channel, spec.key, v) : w))}
              />
            </Field>
          ))
        )}
      </FormSection>
    );
  };

  return (
    <div className="page">
      <PageHeader
        title="Messaging"
        sub="Email, WhatsApp and SMS for bills, statements and reminders"
        actions={
          <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void save()}>
            <Save size={14} /> Save
          </button>
        }
      />
      <SubTabs value={tab} onChange={setTab} items={TABS} />
      <div className="messaging-body">
        {tab === 'whatsapp' || tab === 'sms' ? channelTab(tab) : null}
        {tab === 'email' ? (
          <FormSection title="Email">
            <p className="muted span-4">
              Mail server: {work.mail_mailer}, from {work.mail_from_address ?? '-'} (set in the server .env - see SERVER_SETUP.md).
            </p>
            <Field label="Sender name" span={2}>
              <input className="input" value={work.email_from_name} onChange={(e) => setWork({ ...work, email_from_name: e.target.value })} />
            </Field>
            <Field label="Reply-to email" span={2}>
              <input
                className="input"
                type="email"
                value={work.email_reply_to ?? ''}
                onChange={(e) => setWork({ ...work, email_reply_to: e.target.value })}
              />
            </Field>
            <Field label="Download links valid for (days)">
              <input className="input" type="number" min={1} max={90} value={linkText} onChange={(e) => setLinkText(e.target.value)} />
            </Field>
          </FormSection>
        ) : null}
        {tab === 'templates' ? (
          <FormSection title="Templates">
            <p className="muted span-4">Placeholders: {work.placeholders.join(' ')} · leave a box empty to use the default.</p>
            {Object.keys(work.default_templates).map((key) => (
              <Field key={key} label={templateLabel(key)} span={4}>
                <textarea
                  className="input"
                  rows={key.endsWith('subject') ? 1 : 3}
                  value={work.templates[key] ?? ''}
                  placeholder={work.default_templates[key]}
                  onChange={(e) => setWork({ ...work, templates: { ...work.templates, [key]: e.target.value } })}
                />
              </Field>
            ))}
          </FormSection>
        ) : null}
        {testRow}
      </div>
    </div>
  );
}
