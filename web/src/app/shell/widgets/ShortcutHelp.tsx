import { apiBaseUrl } from '../../../core/http';
import { GRID_KEYS, Kbd, Modal, SHORTCUT_ACTIONS, formatKey, useShortcutApi, type ShortcutGroup } from '../../../kit';

export const HELP_NOTE =
  'Function keys and Ctrl-shortcuts used by the app override the browser (e.g. F5 will not reload, Ctrl+P prints the current bill).';
const GROUPS: readonly ShortcutGroup[] = ['Global', 'Navigation', 'Billing', 'Grid'];

export interface ShortcutHelpProps {
  open: boolean;
  onClose: () => void;
  onCustomize: () => void;
}

/** The address of the server's help pages: the API address without "/api/v1", then "/docs". */
export function helpDocsUrl(base: string = apiBaseUrl()): string {
  return `${base.replace(/\/+$/, '').replace(/\/api\/v1$/, '')}/docs`;
}

/** The keys in force (F1), four columns by group, as the current bindings give them. */
export function ShortcutHelp({ open, onClose, onCustomize }: ShortcutHelpProps) {
  const { keyFor } = useShortcutApi();
  return (
    <Modal
      open={open}
      onClose={onClose}
      title="Keyboard shortcuts"
      size="lg"
      closeOnBackdrop
      footer={
        <>
          <a className="btn btn-ghost" href={helpDocsUrl()} target="_blank" rel="noopener noreferrer">
            Help documents
          </a>
          <span className="grow" />
          <button
            type="button"
            className="btn"
            onClick={() => {
              onClose();
              onCustomize();
            }}
          >
            Customise…
          </button>
          <button type="button" className="btn btn-primary" onClick={onClose}>
            Close <Kbd k="Esc" />
          </button>
        </>
      }
    >
      <div className="help-columns">
        {GROUPS.map((group) => (
          <section key={group} className="help-column" aria-label={group}>
            <h4>{group}</h4>
            <table className="table help-table">
              <tbody>
                {SHORTCUT_ACTIONS.filter((a) => a.group === group).map((action) => {
                  const key = keyFor(action.id);
                  return (
                    <tr key={action.id}>
                      <td className="help-key">{key ? <kbd>{formatKey(key)}</kbd> : <span className="muted">-</span>}</td>
                      <td>{action.label}</td>
                    </tr>
                  );
                })}
                {group === 'Grid'
                  ? GRID_KEYS.map((row) => (
                      <tr key={row.key}>
                        <td className="help-key">
                          <kbd>{row.key}</kbd>
                        </td>
                        <td>{row.label}</td>
                      </tr>
                    ))
                  : null}
              </tbody>
            </table>
          </section>
        ))}
      </div>
      <p className="muted small">{HELP_NOTE}</p>
    </Modal>
  );
}
