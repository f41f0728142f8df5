import { Copy, KeyRound, MessageCircle } from 'lucide-react';
import { useCallback, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { invalidatePrefixes } from '../../core/data';
import { apiClient, errorMessage, validationErrors } from '../../core/http';
import { useWorkspace } from '../../core/workspace';
import { copyText, whatsappLink } from '../../kit/files';
import { useToast } from '../../kit';
import { ADMIN_BASE, generatePassword } from './helpers';

type RequestConfig = Parameters<typeof apiClient.post>[2];

export const adminPost = (path: string, body?: unknown, config?: RequestConfig) => apiClient.post(ADMIN_BASE + path, body, config);
export const adminPut = (path: string, body?: unknown) => apiClient.put(ADMIN_BASE + path, body);
export const adminDelete = (path: string) => apiClient.delete(ADMIN_BASE + path);

export type FieldErrors = Record<string, string[]>;

/** Runs one console write: toasts, field errors, and every /admin list read again before busy ends. */
export function useAdminAction() {
  const toast = useToast();
  const client = useQueryClient();
  const [busy, setBusy] = useState(false);
  const [errors, setErrors] = useState<FieldErrors>({});
  const run = useCallback(
    async <T = unknown,>(request: () => Promise<{ data: T }>, success?: string): Promise<T | undefined> => {
      setBusy(true);
      setErrors({});
      try {
        const response = await request();
        if (success) toast.success(success);
        await invalidatePrefixes(client, ADMIN_BASE);
        return response.data;
      } catch (error) {
        setErrors(validationErrors(error));
        toast.error(errorMessage(error));
        return undefined;
      } finally {
        setBusy(false);
      }
    },
    [toast, client],
  );
  return { run, busy, errors, setErrors };
}

/** Opens (or activates) a company's tab. */
export function useOpenCompany() {
  const { open } = useWorkspace();
  return useCallback(
    (company: { id: number; name: string }) =>
      open('sa-company', { id: company.id }, { instanceId: String(company.id), title: company.name }),
    [open],
  );
}

export function PasswordField({
  value,
  onChange,
  minLength = 8,
  id,
}: {
  value: string;
  onChange: (value: string) => void;
  minLength?: number;
  id?: string;
}) {
  const toast = useToast();
  return (
    <div className="input-group">
      <input
        id={id}
        className="input mono"
        autoComplete="new-password"
        minLength={minLength}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
      <button type="button" className="btn btn-sm" title="Generate password" onClick={() => onChange(generatePassword(Math.max(12, minLength)))}>
        <KeyRound size={14} aria-hidden="true" /> Generate
      </button>
      <button
        type="button"
        className="btn btn-sm"
        title="Copy password"
        aria-label="Copy password"
        disabled={!value}
        onClick={() => void copyText(value).then((ok) => (ok ? toast.success('Password copied') : toast.error('Copy failed')))}
      >
        <Copy size={14} aria-hidden="true" />
      </button>
    </div>
  );
}

export function ShareActions({ text, phone }: { text: string; phone?: string | null }) {
  const toast = useToast();
  return (
    <div className="sa-share">
      <button
        type="button"
        className="btn btn-sm"
        onClick={() => void copyText(text).then((ok) => (ok ? toast.success('Copied to clipboard') : toast.error('Copy failed')))}
      >
        <Copy size={14} aria-hidden="true" /> Copy
      </button>
      <a className="btn btn-sm btn-success" href={whatsappLink(phone ?? '', text)} target="_blank" rel="noopener noreferrer">
        <MessageCircle size={14} aria-hidden="true" /> Share on WhatsApp
      </a>
    </div>
  );
}
