// The boot sequence: runs once when the entry module loads.
import type { QueryClient } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { isDesktop } from '../core/bridge';
import { installConnection } from '../core/connection';
import { clientPlatform } from '../core/http';
import { ensureLocalServer, reloadForStaleModule } from '../core/startup';
import { AppRoot } from './App';
import { createQueryClient } from './query-client';

/** The full-height screen shown while the host starts the local Shop Server. */
export function showStartingScreen(root: HTMLElement): void {
  const screen = document.createElement('div');
  screen.style.cssText =
    'height:100vh;display:flex;flex-direction:column;align-items:center;justify-content:center;gap:8px;' +
    'font:15px system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;color:#334155;text-align:center;padding:16px;';
  const title = document.createElement('div');
  title.style.cssText = 'font-size:18px;font-weight:600;';
  title.textContent = 'Starting the shop server…';
  const note = document.createElement('div');
  note.style.opacity = '0.75';
  note.textContent = 'Quillmere checks the server on this computer and starts it if needed.';
  screen.append(title, note);
  root.replaceChildren(screen);
}

export function renderApp(root: HTMLElement, client: QueryClient): void {
  createRoot(root).render(
    <StrictMode>
      <AppRoot client={client} />
    </StrictMode>,
  );
}

export async function startPage(root: HTMLElement): Promise<void> {
  if (clientPlatform() === 'android') document.documentElement.classList.add('native-app');
  window.addEventListener('vite:preloadError', (event) => {
    if (reloadForStaleModule()) event.preventDefault();
  });
  installConnection();
  const client = createQueryClient();
  if (isDesktop()) {
    const status = await ensureLocalServer(() => showStartingScreen(root));
    root.replaceChildren();
    if (status?.status === 'failed') console.warn('Shop Server:', status.message);
  }
  renderApp(root, client);
}
