// Test-only page for the browser paths: the kit's providers around a few fixtures, and the
// page's modules on `window.harness`. Served from its own loopback origin, so its requests to
// the devserver are cross-origin like those of the desktop host's page. Never built into dist-web.
import * as React from 'react';
import { StrictMode, useEffect, useState, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import '../../src/kit/styles/global.css';
import * as http from '../../src/core/http';
import * as storage from '../../src/core/storage';
import * as bridge from '../../src/core/bridge';
import * as kit from '../../src/kit';
import * as session from '../../src/core/session';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import * as sales from '../../src/core/sales/sales';
import { SupplierRatesDialog } from '../../src/kit/supplier-rates';
import * as connection from '../../src/core/connection';
import * as connectionUi from '../../src/app/connection';

export interface Harness {
  React: typeof React;
  http: typeof http;
  storage: typeof storage;
  bridge: typeof bridge;
  kit: typeof kit;
  /** `AuthProvider` for fixtures that need a signed-in user (put the token in storage first). */
  session: typeof session;
  sales: typeof sales;
  QueryClient: typeof QueryClient;
  QueryClientProvider: typeof QueryClientProvider;
  SupplierRatesDialog: typeof SupplierRatesDialog;
  /** The connection resolver (call `installConnection()` to route requests by it) and its screens. */
  connection: typeof connection;
  connectionUi: typeof connectionUi;
  toast?: kit.ToastApi;
  dialogs?: kit.Dialogs;
  theme?: kit.ThemeApi;
  shortcuts?: kit.ShortcutApi;
  /** Extra fixtures that other browser paths mount into the page. */
  mount: (node: ReactNode) => void;
  ready: boolean;
}

declare global {
  interface Window {
    harness: Harness;
  }
}

const params = new URLSearchParams(window.location.search);
const server = params.get('server');
if (server) storage.storageSet(storage.SERVER_KEY, server);

let mountExtra: (node: ReactNode) => void = () => {};

window.harness = {
  React,
  http,
  storage,
  bridge,
  kit,
  session,
  sales,
  QueryClient,
  QueryClientProvider,
  SupplierRatesDialog,
  connection,
  connectionUi,
  mount: (node) => mountExtra(node),
  ready: false,
};

function Expose() {
  const toast = kit.useToast();
  const dialogs = kit.useDialogs();
  const theme = kit.useTheme();
  const shortcuts = kit.useShortcutApi();
  useEffect(() => {
    Object.assign(window.harness, { toast, dialogs, theme, shortcuts, ready: true });
  }, [toast, dialogs, theme, shortcuts]);
  return null;
}

/** A four-field form grid inside a measured workspace container of the given width. */
function GridFixture({ width }: { width: number }) {
  return (
    <div className="workspace" id={`ws-${width}`} style={{ width }}>
      <div className="form-grid" id={`grid-${width}`}>
        {['One', 'Two', 'Three', 'Four'].map((label) => (
          <kit.Field key={label} label={label}>
            <input className="input" aria-label={`${label} ${width}`} />
          </kit.Field>
        ))}
      </div>
    </div>
  );
}

function Fixtures() {
  return (
    <main className="page">
      <h1 className="page-title">Harness</h1>
      <GridFixture width={540} />
      <GridFixture width={1200} />
    </main>
  );
}

/** Where other browser paths mount their own fixtures (`harness.mount`). */
function Extra() {
  const [node, setNode] = useState<ReactNode>(null);
  useEffect(() => {
    mountExtra = setNode;
  }, []);
  return <>{node}</>;
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <kit.KitProviders>
      <Expose />
      <Fixtures />
      <Extra />
    </kit.KitProviders>
  </StrictMode>,
);
