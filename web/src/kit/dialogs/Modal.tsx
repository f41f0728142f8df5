import { X } from 'lucide-react';
import { useEffect, useId, useRef, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { isNativeApp } from '../../core/bridge';
import { cls } from '../cls';
import { ShortcutScope, useShortcut, useShortcutApi } from '../keyboard/ShortcutProvider';

export type ModalSize = 'sm' | 'md' | 'lg' | 'xl';

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  size?: ModalSize;
  /** Selector of the element focused first. */
  initialFocus?: string;
  closeOnBackdrop?: boolean;
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function displayed(element: Element, root: Element): boolean {
  for (let el: Element | null = element; el && el !== root.parentElement; el = el.parentElement) {
    if (el.hasAttribute('hidden')) return false;
    const style = window.getComputedStyle(el);
    if (style.display === 'none' || style.visibility === 'hidden') return false;
  }
  return true;
}

/** The focusable elements of a dialog that are displayed, in document order. */
export function focusableIn(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => displayed(el, root));
}

function isTouch(): boolean {
  if (isNativeApp()) return true;
  return typeof window.matchMedia === 'function' && window.matchMedia('(pointer: coarse)').matches;
}

function isTypingField(el: Element | null): boolean {
  if (!el) return false;
  if (el.tagName === 'TEXTAREA' || el.tagName === 'SELECT') return true;
  if (el.tagName !== 'INPUT') return false;
  return !['button', 'submit', 'checkbox', 'radio', 'file'].includes((el as HTMLInputElement).type);
}

function firstFocus(box: HTMLElement, initialFocus?: string): HTMLElement | null {
  if (initialFocus) {
    const chosen = box.querySelector<HTMLElement>(initialFocus);
    if (chosen) return chosen;
  }
  if (box.contains(document.activeElement) && document.activeElement !== box) return document.activeElement as HTMLElement;
  const body = box.querySelector('.modal-body');
  const footer = box.querySelector('.modal-footer');
  const pick = (root: Element | null, selector: string) => root?.querySelector<HTMLElement>(selector) ?? null;
  return (
    box.querySelector<HTMLElement>('[autofocus], [data-autofocus]') ??
    pick(body, 'input:not([disabled]):not([type="hidden"])') ??
    pick(body, 'select:not([disabled])') ??
    pick(body, 'textarea:not([disabled])') ??
    pick(body, 'button:not([disabled])') ??
    pick(footer, 'button:not([disabled])')
  );
}

function CloseKey({ onClose }: { onClose: () => void }) {
  useShortcut('close', () => onClose());
  return null;
}

function OpenModal({ onClose, title, children, footer, size = 'md', initialFocus, closeOnBackdrop = false }: Omit<ModalProps, 'open'>) {
  const reactId = useId();
  const id = `modal-${reactId.replace(/[^a-zA-Z0-9_-]/g, '')}`;
  const titleId = `${id}-title`;
  const boxRef = useRef<HTMLDivElement>(null);
  const { pushModal } = useShortcutApi();
  const focusRef = useRef(initialFocus);

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    const pop = pushModal(id);
    const focusTimer = setTimeout(() => {
      const box = boxRef.current;
      if (!box) return;
      const target = firstFocus(box, focusRef.current);
      if (target && !(isTouch() && isTypingField(target))) target.focus();
      else box.focus({ preventScroll: true });
    }, 0);
    return () => {
      clearTimeout(focusTimer);
      pop();
      setTimeout(() => {
        if (!previous || !previous.isConnected) return;
        if (isTouch() && isTypingField(previous)) return;
        previous.focus?.();
      }, 0);
    };
  }, [id, pushModal]);

  function trapTab(event: ReactKeyboardEvent<HTMLDivElement>) {
    if (event.key !== 'Tab' || !boxRef.current) return;
    const items = focusableIn(boxRef.current);
    if (items.length === 0) return;
    const first = items[0];
    const last = items[items.length - 1];
    if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    } else if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    }
  }

  return createPortal(
    <div
      className="modal-backdrop"
      onMouseDown={(e) => {
        if (closeOnBackdrop && e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={boxRef}
        className={cls('modal', `modal-${size}`)}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onKeyDown={trapTab}
      >
        <ShortcutScope id={id}>
          <CloseKey onClose={onClose} />
          <div className="modal-head">
            <h3 id={titleId}>{title}</h3>
            <button type="button" className="icon-btn" aria-label="Close (Esc)" title="Close (Esc)" onClick={onClose}>
              <X size={16} />
            </button>
          </div>
          <div className="modal-body">{children}</div>
          {footer ? <div className="modal-footer">{footer}</div> : null}
        </ShortcutScope>
      </div>
    </div>,
    document.body,
  );
}

/** A dialog with its own shortcut scope; Esc closes it, focus stays inside and returns on close. */
export function Modal({ open, ...rest }: ModalProps) {
  return open ? <OpenModal {...rest} /> : null;
}
