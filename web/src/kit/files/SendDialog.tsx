import { Send, TriangleAlert } from 'lucide-react';
import { useEffect, useState, type FormEvent } from 'react';
import { apiClient, errorMessage } from '../../core/http';
import { Modal } from '../dialogs/Modal';
import { Field } from '../forms/Field';
import { useToast } from '../toast/ToastProvider';
import { LOG_DRIVER, SEND_CHANNELS, type DocumentParams, type SendChannel, type SendDefaults, type SendRequest } from './types';

export interface SendDialogProps {
  open: boolean;
  onClose: () => void;
  /** The document's base path, such as "/sales/12". */
  base: string;
  title: string;
  /** The document's own parameters, sent with both requests. */
  extra?: DocumentParams;
  initial?: SendChannel;
}

const FIRST_FIELD = '[data-send-first]';

/** Sends a bill or statement by WhatsApp, SMS or e-mail through the Shop Server. */
export function SendDialog({ open, onClose, base, title, extra, initial = 'whatsapp' }: SendDialogProps) {
  const toast = useToast();
  const [channel, setChannel] = useState<SendChannel>(initial);
  const [defaults, setDefaults] = useState<SendDefaults | null>(null);
  const [to, setTo] = useState('');
  const [cc, setCc] = useState('');
  const [subject, setSubject] = useState('');
  const [message, setMessage] = useState('');
  const [error, setError] = useState('');
  const [sending, setSending] = useState(false);
  const extraKey = JSON.stringify(extra ?? {});

  useEffect(() => {
    if (!open) return;
    let live = true;
    setDefaults(null);
    setError('');
    setChannel(initial);
    apiClient
      .get<{ data: SendDefaults }>(`${base}/send-defaults`, { params: JSON.parse(extraKey) as DocumentParams })
      .then((response) => {
        if (live) setDefaults(response.data?.data ?? {});
      })
      .catch((failure: unknown) => {
        if (live) setError(errorMessage(failure));
      });
    return () => {
      live = false;
    };
  }, [open, base, extraKey, initial]);

  // Filled from the defaults when they arrive and at every change of channel.
  useEffect(() => {
    if (!defaults) return;
    setTo((channel === 'email' ? defaults.email : defaults.phone) ?? '');
    setCc('');
    setSubject(defaults.subject ?? '');
    setMessage(defaults.messages?.[channel] ?? '');
  }, [defaults, channel]);

  const label = SEND_CHANNELS.find((c) => c.id === channel)?.label ?? channel;
  const email = channel === 'email';
  const onlyLogged = !email && defaults?.drivers?.[channel] === LOG_DRIVER;

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (!defaults || sending) return;
    setSending(true);
    setError('');
    const body: SendRequest = { ...(extra ?? {}), channel, to, message };
    if (email) Object.assign(body, { cc, subject });
    try {
      await apiClient.post(`${base}/send`, body);
      toast.success(`${label} queued for ${to}.`);
      onClose();
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setSending(false);
    }
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      title={title}
      size="md"
      initialFocus={FIRST_FIELD}
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={!defaults || sending} onClick={() => void submit()}>
            <Send size={14} aria-hidden /> Send
          </button>
        </>
      }
    >
      <form className="form-grid" onSubmit={(e) => void submit(e)}>
        <div className="span-4" role="radiogroup" aria-label="Channel">
          {SEND_CHANNELS.map((c) => (
            <button
              key={c.id}
              type="button"
              role="radio"
              aria-checked={channel === c.id}
              className={channel === c.id ? 'btn btn-sm btn-primary' : 'btn btn-sm'}
              onClick={() => setChannel(c.id)}
            >
              {c.label}
            </button>
          ))}
        </div>
        {onlyLogged ? (
          <div className="alert alert-warn span-4" role="note">
            <TriangleAlert size={14} aria-hidden /> No {label} provider is configured - the message is only logged. Set it up in
            System → Messaging.
          </div>
        ) : null}
        {email ? (
          <>
            <Field label="To (email, comma separated)" span={4}>
              <input className="input" data-send-first value={to} onChange={(e) => setTo(e.target.value)} />
            </Field>
            <Field label="Cc" span={4}>
              <input className="input" value={cc} onChange={(e) => setCc(e.target.value)} />
            </Field>
            <Field label="Subject" span={4}>
              <input className="input" value={subject} onChange={(e) => setSubject(e.target.value)} />
            </Field>
          </>
        ) : (
          <Field label="Mobile number" span={4}>
            <input className="input" data-send-first inputMode="tel" value={to} onChange={(e) => setTo(e.target.value)} />
          </Field>
        )}
        <Field
          label="Message"
          span={4}
          hint={email ? 'The PDF is attached.' : '{{link}} becomes a secure download link that expires.'}
        >
          <textarea className="input" rows={5} value={message} onChange={(e) => setMessage(e.target.value)} />
        </Field>
        {error ? (
          <p className="field-error span-4" role="alert" style={{ color: 'var(--red)' }}>
            {error}
          </p>
        ) : null}
      </form>
    </Modal>
  );
}
