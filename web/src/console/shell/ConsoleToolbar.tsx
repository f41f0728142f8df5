import { LifeBuoy, Plus, Search } from 'lucide-react';
import { useRef, useState, type FormEvent } from 'react';
import { stripShortcutHints } from '../../core/http';
import { useWorkspace } from '../../core/workspace';
import { useShortcut } from '../../kit';

const FIND_PLACEHOLDER = 'Find company by name, code, GSTIN, phone, email… (Ctrl+K)';

/** Today as the toolbar shows it: two-digit day, short month, full year (en-IN). */
export function toolbarDate(now: Date): string {
  return now.toLocaleDateString('en-IN', { day: '2-digit', month: 'short', year: 'numeric' });
}

/** The company finder, the quick chips and today's date. */
export function ConsoleToolbar() {
  const { open } = useWorkspace();
  const [text, setText] = useState('');
  const input = useRef<HTMLInputElement>(null);
  useShortcut('search', () => {
    input.current?.focus();
    return true;
  });
  const submit = (e: FormEvent) => {
    e.preventDefault();
    open('sa-companies', { search: text.trim() });
  };
  return (
    <div className="toolbar sa-toolbar">
      <form className="sa-search" role="search" onSubmit={submit}>
        <Search size={14} aria-hidden="true" />
        <input
          ref={input}
          className="input"
          aria-label="Find company"
          placeholder={stripShortcutHints(FIND_PLACEHOLDER)}
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
      </form>
      <button type="button" className="chip" onClick={() => open('sa-companies', { mode: 'new' })}>
        <Plus size={13} aria-hidden="true" /> New company
      </button>
      <button type="button" className="chip" onClick={() => open('sa-tickets')}>
        <LifeBuoy size={13} aria-hidden="true" /> Open tickets
      </button>
      <span className="grow" />
      <span className="sa-today">
        <b>{toolbarDate(new Date())}</b>
        <small className="muted">Quillmere SaaS</small>
      </span>
    </div>
  );
}
