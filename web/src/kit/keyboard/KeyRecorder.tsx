import { Keyboard } from 'lucide-react';
import { useKeyCapture } from './ShortcutProvider';
import { keyFromEvent } from './keys';

/**
 * While shown, takes the next key combination pressed anywhere on the page, ahead of the
 * shortcut actions (the engine's window listener in the capture phase hands it over): the
 * key's own effect is cancelled and its text handed to `onCombo`. Esc goes on to the dialog
 * around the recorder, which it closes; bare modifier keys are ignored.
 */
export function KeyRecorder({ onCombo }: { onCombo: (key: string) => void }) {
  useKeyCapture((event) => {
    const key = keyFromEvent(event);
    if (!key || key === 'Esc') return false;
    event.preventDefault();
    event.stopPropagation();
    onCombo(key);
    return true;
  });
  return (
    <div className="key-recorder" role="status">
      <Keyboard size={18} aria-hidden="true" />
      <span>Press the new key combination…</span>
    </div>
  );
}
