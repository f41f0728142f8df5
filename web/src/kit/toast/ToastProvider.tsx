import { CircleCheck, Info, TriangleAlert } from 'lucide-react';
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

export type ToastKind = 'success' | 'error' | 'info';

export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
}

export interface ToastApi {
  success: (text: string) => void;
  error: (text: string) => void;
  info: (text: string) => void;
}

export const TOAST_MS: Record<ToastKind, number> = { success: 3500, info: 3500, error: 7000 };
const MAX_TOASTS = 5;

const ToastContext = createContext<ToastApi | null>(null);

const ICONS = { success: CircleCheck, error: TriangleAlert, info: Info };

export function ToastProvider({ children }: { children?: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const shown = useRef<Toast[]>([]);
  const timers = useRef(new Map<number, ReturnType<typeof setTimeout>>());
  const nextId = useRef(1);

  const remove = useCallback((id: number) => {
    clearTimeout(timers.current.get(id));
    timers.current.delete(id);
    shown.current = shown.current.filter((t) => t.id !== id);
    setToasts(shown.current);
  }, []);

  const api = useMemo<ToastApi>(() => {
    const show = (kind: ToastKind, text: string) => {
      if (shown.current.some((t) => t.kind === kind && t.text === text)) return;
      const toast: Toast = { id: nextId.current++, kind, text };
      const kept = shown.current.slice(-(MAX_TOASTS - 1));
      for (const dropped of shown.current.slice(0, shown.current.length - kept.length)) {
        clearTimeout(timers.current.get(dropped.id));
        timers.current.delete(dropped.id);
      }
      shown.current = [...kept, toast];
      setToasts(shown.current);
      timers.current.set(toast.id, setTimeout(() => remove(toast.id), TOAST_MS[kind]));
    };
    return { success: (t) => show('success', t), error: (t) => show('error', t), info: (t) => show('info', t) };
  }, [remove]);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending.values()) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  return (
    <ToastContext.Provider value={api}>
      {children}
      <div className="toasts" role="status" aria-live="polite">
        {toasts.map((toast) => {
          const Icon = ICONS[toast.kind];
          return (
            <div key={toast.id} className={`toast toast-${toast.kind}`} onClick={() => remove(toast.id)}>
              <Icon size={16} aria-hidden="true" />
              <span>{toast.text}</span>
            </div>
          );
        })}
      </div>
    </ToastContext.Provider>
  );
}

export function useToast(): ToastApi {
  const api = useContext(ToastContext);
  if (!api) throw new Error('useToast outside ToastProvider');
  return api;
}
