import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  Badge,
  DialogProvider,
  ExpiryBadge,
  Field,
  KitProviders,
  Modal,
  Money,
  ScheduleBadges,
  ShortcutProvider,
  StatusBadge,
  ToastProvider,
  useDebounced,
  useDialogs,
  useShortcut,
  useTheme,
  useToast,
  type Dialogs,
  type ToastApi,
} from '.';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 11, 14, 9, 0));
  localStorage.clear();
});
afterEach(() => vi.useRealTimers());

function texts(selector: string): string[] {
  return [...document.querySelectorAll(selector)].map((el) => el.textContent ?? '');
}

describe('toasts', () => {
  let toast: ToastApi;
  function Grab() {
    toast = useToast();
    return null;
  }
  beforeEach(() => {
    render(
      <ToastProvider>
        <Grab />
      </ToastProvider>,
    );
  });

  it('shows the same toast once while it is on screen', () => {
    act(() => toast.success('Saved'));
    act(() => vi.advanceTimersByTime(3000));
    act(() => toast.success('Saved'));
    expect(texts('.toast')).toEqual(['Saved']);
    act(() => vi.advanceTimersByTime(500));
    expect(texts('.toast')).toEqual([]);
    act(() => toast.success('Saved'));
    act(() => toast.info('Saved'));
    expect(texts('.toast')).toEqual(['Saved', 'Saved']);
  });

  it('keeps five at most, dropping the oldest', () => {
    act(() => ['1', '2', '3', '4', '5', '6'].forEach((t) => toast.info(t)));
    expect(texts('.toast')).toEqual(['2', '3', '4', '5', '6']);
  });

  it('keeps errors for 7 s and the others for 3.5 s; a click closes one', () => {
    act(() => {
      toast.error('Failed');
      toast.success('Done');
      toast.info('Note');
    });
    expect(document.querySelector('.toast-error')).not.toBeNull();
    act(() => vi.advanceTimersByTime(3499));
    expect(texts('.toast')).toEqual(['Failed', 'Done', 'Note']);
    act(() => vi.advanceTimersByTime(1));
    expect(texts('.toast')).toEqual(['Failed']);
    act(() => vi.advanceTimersByTime(3499));
    expect(texts('.toast')).toEqual(['Failed']);
    fireEvent.click(screen.getByText('Failed'));
    expect(texts('.toast')).toEqual([]);
  });
});

describe('confirm and prompt', () => {
  let dialogs: Dialogs;
  const screenEsc = vi.fn();
  function Screen() {
    dialogs = useDialogs();
    useShortcut('close', screenEsc);
    return <input aria-label="screen field" />;
  }
  beforeEach(() => {
    screenEsc.mockClear();
    render(
      <ShortcutProvider>
        <DialogProvider>
          <Screen />
        </DialogProvider>
      </ShortcutProvider>,
    );
  });

  it('refuses a blank required answer and stays open until a value is given', async () => {
    let answer: string | null | undefined;
    act(() => void dialogs.prompt('Why?', { label: 'Reason', required: true }).then((v) => (answer = v)));
    act(() => vi.runOnlyPendingTimers());
    const input = screen.getByRole('textbox', { name: /Reason/ });
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'OK' }));
    expect(screen.getByRole('alert').textContent).toBe('Reason is required.');
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    fireEvent.change(input, { target: { value: ' damaged ' } });
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.submit(input.closest('form')!);
    await act(async () => {});
    expect(answer).toBe(' damaged ');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('says "This is required." without a label', () => {
    act(() => void dialogs.prompt('Code', { required: true }));
    fireEvent.click(screen.getByRole('button', { name: 'OK' }));
    expect(screen.getByRole('alert').textContent).toBe('This is required.');
  });

  it('answers false to Esc in a confirm without running the screen\u2019s Esc handler', async () => {
    let answer: boolean | undefined;
    act(() => void dialogs.confirm('Delete?', { danger: true, confirmText: 'Delete' }).then((v) => (answer = v)));
    expect(screen.getByRole('dialog', { name: 'Please confirm' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Delete' }).className).toContain('btn-danger');
    fireEvent.keyDown(document.body, { key: 'Escape', code: 'Escape' });
    await act(async () => {});
    expect(answer).toBe(false);
    expect(screenEsc).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: 'Escape', code: 'Escape' });
    expect(screenEsc).toHaveBeenCalledTimes(1);
  });

  it('queues a second dialog opened while one is open and settles both in order', async () => {
    const answers: unknown[] = [];
    act(() => {
      void dialogs.confirm('First?').then((v) => answers.push(['first', v]));
      void dialogs.prompt('Second?', { title: 'Name it', defaultValue: 'x' }).then((v) => answers.push(['second', v]));
    });
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
    expect(screen.getByText('First?')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'OK' }));
    await act(async () => {});
    expect(screen.getByRole('dialog', { name: 'Name it' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await act(async () => {});
    expect(answers).toEqual([
      ['first', true],
      ['second', null],
    ]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('Modal', () => {
  function Host({ initiallyOpen = true }: { initiallyOpen?: boolean }) {
    const [open, setOpen] = useState(initiallyOpen);
    return (
      <>
        <button onClick={() => setOpen(true)}>open</button>
        <Modal open={open} onClose={() => setOpen(false)} title="Edit" footer={<button>Save</button>}>
          <input aria-label="name" />
          <button hidden>hidden one</button>
          <div style={{ display: 'none' }}>
            <input aria-label="invisible" />
          </div>
          <input aria-label="disabled" disabled />
        </Modal>
      </>
    );
  }

  it('wraps Tab inside the dialog, skipping hidden and disabled elements', () => {
    render(
      <ShortcutProvider>
        <Host />
      </ShortcutProvider>,
    );
    act(() => vi.runOnlyPendingTimers());
    const name = screen.getByRole('textbox', { name: 'name' });
    expect(document.activeElement).toBe(name);
    const save = screen.getByRole('button', { name: 'Save' });
    save.focus();
    fireEvent.keyDown(save, { key: 'Tab' });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Close (Esc)' }));
    fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(save);
  });

  it('gives the focus back on close and renders nothing while closed', () => {
    render(
      <ShortcutProvider>
        <Host initiallyOpen={false} />
      </ShortcutProvider>,
    );
    expect(screen.queryByRole('dialog')).toBeNull();
    const opener = screen.getByRole('button', { name: 'open' });
    opener.focus();
    fireEvent.click(opener);
    act(() => vi.runOnlyPendingTimers());
    expect(screen.getByRole('dialog', { name: 'Edit' })).toHaveAttribute('aria-modal', 'true');
    fireEvent.click(screen.getByRole('button', { name: 'Close (Esc)' }));
    act(() => vi.runOnlyPendingTimers());
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});

describe('Modal on touch devices', () => {
  afterEach(() => {
    delete window.qvAndroid;
  });

  it('focuses the dialog box instead of a text field, so no on-screen keyboard opens', () => {
    window.qvAndroid = { isNativePlatform: () => true };
    render(
      <ShortcutProvider>
        <Modal open onClose={() => {}} title="Qty">
          <input aria-label="qty" />
        </Modal>
      </ShortcutProvider>,
    );
    act(() => vi.runOnlyPendingTimers());
    expect(document.activeElement).toBe(screen.getByRole('dialog'));
  });
});

describe('badges, amounts and cells', () => {
  it.each<[React.ReactElement, string, string]>([
    [<StatusBadge status="half_day" />, 'Half Day', 'badge badge-yellow'],
    [<StatusBadge status="on_hold" />, 'On Hold', 'badge badge-gray'],
    [<StatusBadge status="cancelled" />, 'Cancelled', 'badge badge-red'],
    [<ExpiryBadge date="2026-12-14" />, 'Expires today', 'badge badge-orange'],
    [<ExpiryBadge date="2026-12-13" />, 'Expired 1d ago', 'badge badge-red'],
    [<ExpiryBadge date="2027-01-13" />, 'Due in 30d', 'badge badge-orange'],
    [<ExpiryBadge date="2027-01-14" />, 'Valid · 31d', 'badge badge-green'],
    [<ExpiryBadge date="2027-01-14" okLabel="OK" reminderDays={60} />, 'Due in 31d', 'badge badge-orange'],
    [<ExpiryBadge date={null} />, '-', 'muted'],
    [<Money value={-12.5} />, '-12.50', 'money neg'],
    [<Money value="1234.5" symbol />, '₹ 1,234.50', 'money'],
    [<Badge tone="blue">x</Badge>, 'x', 'badge badge-blue'],
  ])('%#: shows %s', (element, text, className) => {
    const { container } = render(element);
    const el = container.firstElementChild!;
    expect(el.textContent).toBe(text);
    expect(el.className).toBe(className);
  });

  it('draws schedule badges only when there is something to show', () => {
    const { container, rerender } = render(<ScheduleBadges schedule="H1" rx />);
    expect([...container.querySelectorAll('.badge')].map((b) => [b.className, b.getAttribute('title')])).toEqual([
      ['badge badge-red', 'Schedule H1'],
      ['badge badge-purple', 'Prescription required'],
    ]);
    rerender(<ScheduleBadges schedule="" rx={false} />);
    expect(container.innerHTML).toBe('');
  });

  it('shows the first error in place of the hint', () => {
    const { container } = render(
      <Field label="Name" required error={['Too short', 'Too plain']} hint="Full name" span={2}>
        <input />
      </Field>,
    );
    const cell = container.querySelector('label')!;
    expect(cell.className).toBe('field has-error span-2');
    expect(cell.textContent).toBe('Name*Too short');
  });
});

describe('theme and debounce', () => {
  function ThemeProbe() {
    const { theme, toggle } = useTheme();
    return <button onClick={toggle}>{theme}</button>;
  }

  it('starts light on an unknown stored theme and keeps a change', () => {
    localStorage.setItem('qv.theme', 'blue');
    render(
      <KitProviders>
        <ThemeProbe />
      </KitProviders>,
    );
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    fireEvent.click(screen.getByRole('button', { name: 'light' }));
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(localStorage.getItem('qv.theme')).toBe('dark');
  });

  it('follows a value only after it stayed unchanged', () => {
    function Probe({ value }: { value: string }) {
      return <span>{useDebounced(value, 300)}</span>;
    }
    const { container, rerender } = render(<Probe value="a" />);
    rerender(<Probe value="ab" />);
    act(() => vi.advanceTimersByTime(200));
    rerender(<Probe value="abc" />);
    act(() => vi.advanceTimersByTime(299));
    expect(container.textContent).toBe('a');
    act(() => vi.advanceTimersByTime(1));
    expect(container.textContent).toBe('abc');
  });
});
