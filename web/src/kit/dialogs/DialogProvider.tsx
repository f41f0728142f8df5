import { createContext, useCallback, useContext, useMemo, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { cls } from '../cls';
import { Modal } from './Modal';

export interface ConfirmOptions {
  title?: string;
  danger?: boolean;
  confirmText?: string;
}

export interface PromptOptions extends ConfirmOptions {
  label?: string;
  required?: boolean;
  defaultValue?: string;
  inputType?: string;
  max?: string | number;
  multiline?: boolean;
}

export interface Dialogs {
  confirm: (message: ReactNode, options?: ConfirmOptions) => Promise<boolean>;
  prompt: (message: ReactNode, options?: PromptOptions) => Promise<string | null>;
}

type Pending =
  | { id: number; kind: 'confirm'; message: ReactNode; options: ConfirmOptions; settle: (value: boolean) => void }
  | { id: number; kind: 'prompt'; message: ReactNode; options: PromptOptions; settle: (value: string | null) => void };

const DialogContext = createContext<Dialogs | null>(null);

function PendingDialog({ pending, done }: { pending: Pending; done: () => void }) {
  const { options } = pending;
  const [value, setValue] = useState(pending.kind === 'prompt' ? (pending.options.defaultValue ?? '') : '');
  const [error, setError] = useState<string | null>(null);
  const inputRef = useRef<HTMLInputElement & HTMLTextAreaElement>(null);
  const settled = useRef(false);

  const cancel = () => {
    if (settled.current) return;
    settled.current = true;
    if (pending.kind === 'prompt') pending.settle(null);
    else pending.settle(false);
    done();
  };

  const submit = (event?: FormEvent) => {
    event?.preventDefault();
    if (settled.current) return;
    if (pending.kind === 'prompt') {
      if (pending.options.required && value.trim() === '') {
        const label = pending.options.label;
        setError(label ? `${label} is required.` : 'This is required.');
        inputRef.current?.focus();
        return;
      }
      settled.current = true;
      pending.settle(value);
    } else {
      settled.current = true;
      pending.settle(true);
    }
    done();
  };

  const formId = `dialog-form-${pending.id}`;
  const prompt = pending.kind === 'prompt' ? pending.options : null;
  const title = options.title ?? (pending.kind === 'prompt' ? 'Enter details' : 'Please confirm');
  const onType = (text: string) => {
    setValue(text);
    setError(null);
  };

  return (
    <Modal
      open
      onClose={cancel}
      size="sm"
      title={title}
      initialFocus={prompt ? '.dialog-input' : '.dialog-confirm'}
      footer={
        <>
          <button type="button" className="btn" onClick={cancel}>
            Cancel
          </button>
          <button
            type="submit"
            form={formId}
            className={cls('btn', 'dialog-confirm', options.danger ? 'btn-danger' : 'btn-primary')}
          >
            {options.confirmText ?? 'OK'}
          </button>
        </>
      }
    >
      <form id={formId} onSubmit={submit} noValidate>
        <div className="dialog-message">{pending.message}</div>
        {prompt ? (
          <label className={cls('field', error && 'has-error')}>
            {prompt.label || prompt.required ? (
              <span className="field-label">
                {prompt.label}
                {prompt.required ? (
                  <span className="req" aria-label="required">
                    *
                  </span>
                ) : null}
              </span>
            ) : null}
            {prompt.multiline ? (
              <textarea ref={inputRef} className="input dialog-input" rows={3} value={value} onChange={(e) => onType(e.target.value)} />
            ) : (
              <input
                ref={inputRef}
                className="input dialog-input"
                type={prompt.inputType ?? 'text'}
                max={prompt.max}
                value={value}
                onChange={(e) => onType(e.target.value)}
              />
            )}
            {error ? (
              <span className="field-error" role="alert">
                {error}
              </span>
            ) : null}
          </label>
        ) : null}
      </form>
    </Modal>
  );
}

/**
 * Offers confirm and prompt as promises. Calls made while a dialog is open wait their turn,
 * so every caller's promise is settled, in the order the calls were made.
 */
export function DialogProvider({ children }: { children?: ReactNode }) {
  const [queue, setQueue] = useState<Pending[]>([]);
  const nextId = useRef(1);

  const enqueue = useCallback((item: Omit<Pending, 'id'>) => {
    setQueue((q) => [...q, { ...item, id: nextId.current++ } as Pending]);
  }, []);

  const dialogs = useMemo<Dialogs>(
    () => ({
      confirm: (message, options = {}) =>
        new Promise<boolean>((settle) => enqueue({ kind: 'confirm', message, options, settle })),
      prompt: (message, options = {}) =>
        new Promise<string | null>((settle) => enqueue({ kind: 'prompt', message, options, settle })),
    }),
    [enqueue],
  );

  const current = queue[0];
  const done = useCallback(() => setQueue((q) => q.slice(1)), []);

  return (
    <DialogContext.Provider value={dialogs}>
      {children}
      {current ? <PendingDialog key={current.id} pending={current} done={done} /> : null}
    </DialogContext.Provider>
  );
}

export function useDialogs(): Dialogs {
  const dialogs = useContext(DialogContext);
  if (!dialogs) throw new Error('useDialogs outside DialogProvider');
  return dialogs;
}
