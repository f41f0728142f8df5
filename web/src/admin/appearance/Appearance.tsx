// Appearance: the user's light or dark theme, applied at once and kept with the user's sign-in.
import { Check, Moon, Sun } from 'lucide-react';
import { useLayoutEffect, useState } from 'react';
import { errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { PageHeader, Spinner, useShortcutApi, useTheme, useToast, type Theme } from '../../kit';
import { mergedUser, preferencesBody, putPreferences } from '../preferences';
import './appearance.css';

export const THEME_PREVIEWS: Readonly<Record<Theme, { background: string; sidebar: string; topBar: string; rows: string; borders: string; tiles: readonly string[] }>> = {
  light: { background: '#eef2f7', sidebar: '#0f1e3d', topBar: '#1d4ed8', rows: '#ffffff', borders: '#d5dce6', tiles: ['#dcfce7', '#dbeafe', '#f3e8ff'] },
  dark: { background: '#0b1220', sidebar: '#081023', topBar: '#15306e', rows: '#111a2e', borders: '#26334f', tiles: ['#0f2e1d', '#13264a', '#2a1640'] },
};

export const PALETTE_SWATCHES: readonly string[] = [
  '--primary', '--surface', '--surface-3', '--text', '--muted', '--green', '--yellow', '--orange', '--red', '--blue', '--purple',
];

const THEMES: ReadonlyArray<{ value: Theme; label: string; icon: typeof Sun; text: string }> = [
  { value: 'light', label: 'Light', icon: Sun, text: 'High-contrast - best for bright counters and printing previews.' },
  { value: 'dark', label: 'Dark', icon: Moon, text: 'Low-glare - for night shifts and dim stores.' },
];

function Preview({ theme }: { theme: Theme }) {
  const p = THEME_PREVIEWS[theme];
  return (
    <div className="theme-preview" style={{ background: p.background, borderColor: p.borders }} aria-hidden="true">
      <div className="theme-preview-side" style={{ background: p.sidebar }} />
      <div className="theme-preview-main">
        <div className="theme-preview-top" style={{ background: p.topBar }} />
        <div className="theme-preview-tiles">
          {p.tiles.map((tile) => (
            <span key={tile} style={{ background: tile, borderColor: p.borders }} />
          ))}
        </div>
        {[100, 100, 70].map((width, i) => (
          <div key={i} className="theme-preview-row" style={{ background: p.rows, borderColor: p.borders, width: `${width}%` }} />
        ))}
      </div>
    </div>
  );
}

function usePalette(theme: Theme): Array<[string, string]> {
  const [values, setValues] = useState<Array<[string, string]>>([]);
  useLayoutEffect(() => {
    const style = getComputedStyle(document.documentElement);
    setValues(PALETTE_SWATCHES.map((name) => [name, style.getPropertyValue(name).trim()]));
  }, [theme]);
  return values;
}

export default function Appearance() {
  const { session, setSession } = useAuth();
  const { theme, setTheme } = useTheme();
  const shortcuts = useShortcutApi();
  const toast = useToast();
  const [saving, setSaving] = useState(false);
  const palette = usePalette(theme);
  const stored = session?.user?.preferences ?? null;

  const choose = async (next: Theme) => {
    if (next === theme && stored?.theme === next) return;
    setTheme(next);
    setSaving(true);
    try {
      const body = preferencesBody(shortcuts.profile, shortcuts.bindings, stored, next);
      const data = await putPreferences(body);
      if (session) setSession(mergedUser(session, data));
    } catch (error) {
      toast.error('Theme applied on this device only - ' + errorMessage(error));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="page appearance-screen">
      <PageHeader
        title="Appearance"
        sub={
          saving ? (
            <span>
              <Spinner /> saving…
            </span>
          ) : (
            'Your theme follows your login on every device'
          )
        }
      />
      <section className="card appearance-card">
        <h3>Theme</h3>
        <div className="theme-choices" role="radiogroup" aria-label="Theme">
          {THEMES.map((t) => {
            const current = t.value === theme;
            const Icon = t.icon;
            return (
              <button
                key={t.value}
                type="button"
                role="radio"
                aria-checked={current}
                className={current ? 'theme-choice current' : 'theme-choice'}
                onClick={() => void choose(t.value)}
              >
                <Preview theme={t.value} />
                <span className="theme-choice-name">
                  <Icon size={16} aria-hidden="true" /> {t.label}
                  {current ? <Check size={16} className="theme-choice-check" aria-label="Current theme" /> : null}
                </span>
                <span className="muted small">{t.text}</span>
              </button>
            );
          })}
        </div>
      </section>
      <section className="card appearance-card">
        <h3>Current palette</h3>
        <div className="palette-swatches">
          {palette.map(([name, value]) => (
            <figure key={name} className="palette-swatch">
              <span style={{ background: `var(${name})` }} title={value} data-swatch={name} />
              <figcaption>{name.slice(2)}</figcaption>
            </figure>
          ))}
        </div>
      </section>
      <section className="card appearance-card">
        <h3>Density</h3>
        <p className="muted">
          Quillmere uses a compact, keyboard-first layout (13px text, 28px table rows) so more bill lines and stock rows fit on screen. Use your
          browser zoom (Ctrl + / Ctrl −) to make everything larger on high-resolution monitors.
        </p>
      </section>
    </div>
  );
}
