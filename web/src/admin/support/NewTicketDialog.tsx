import { Send } from 'lucide-react';
import { useState } from 'react';
import { apiClient, errorMessage, validationErrors } from '../../core/http';
import type { SupportTicket } from '../../core/records';
import { Field, Kbd, Modal, Spinner, useToast } from '../../kit';
import { TICKET_CATEGORIES, TICKET_PRIORITIES, ticketOptions } from '../../kit/tickets';

const EMPTY = { subject: '', category: 'general', priority: 'normal', body: '' };

/** "New support ticket": sends the form as typed; the new ticket is handed to `onCreated`. */
export function NewTicketDialog({
  open,
  onClose,
  onCreated,
}: {
  open: boolean;
  onClose: () => void;
  onCreated: (ticket: Pick<SupportTicket, 'id' | 'ticket_no'>) => void;
}) {
  const toast = useToast();
  const [form, setForm] = useState(EMPTY);
  const [errors, setErrors] = useState<Record<string, string[]>>({});
  const [sending, setSending] = useState(false);
  const set = (name: keyof typeof EMPTY) => (e: { target: { value: string } }) => setForm((f) => ({ ...f, [name]: e.target.value }));

  const submit = async () => {
    if (form.subject.trim() === '' || form.body.trim() === '') {
      toast.error('Write a subject and describe the problem');
      return;
    }
    setSending(true);
    setErrors({});
    try {
      const response = await apiClient.post<{ data: SupportTicket }>('/support-tickets', form);
      const ticket = response.data.data;
      toast.success(`Ticket ${ticket.ticket_no} created - our team will reply here.`);
      setForm(EMPTY);
      onCreated(ticket);
      onClose();
    } catch (error) {
      setErrors(validationErrors(error));
      toast.error(errorMessage(error));
    } finally {
      setSending(false);
    }
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      title="New support ticket"
      initialFocus="input"
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel <Kbd k="Esc" />
          </button>
          <button type="button" className="btn btn-primary" disabled={sending} onClick={() => void submit()}>
            {sending ? <Spinner /> : <Send size={14} aria-hidden="true" />} Submit
          </button>
        </>
      }
    >
      <div className="form-grid">
        <Field label="Subject" required span={4} error={errors.subject}>
          <input className="input" maxLength={255} value={form.subject} onChange={set('subject')} />
        </Field>
        <Field label="Category" error={errors.category}>
          <select className="input" value={form.category} onChange={set('category')}>
            {ticketOptions(TICKET_CATEGORIES).map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Priority" error={errors.priority}>
          <select className="input" value={form.priority} onChange={set('priority')}>
            {ticketOptions(TICKET_PRIORITIES).map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
        </Field>
        <Field
          label="Message"
          required
          span={4}
          error={errors.body}
          hint="Describe the problem, the screen and what you expected. Include invoice numbers if relevant."
        >
          <textarea className="input" rows={6} value={form.body} onChange={set('body')} />
        </Field>
      </div>
    </Modal>
  );
}
