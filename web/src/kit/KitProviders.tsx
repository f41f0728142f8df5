import type { ReactNode } from 'react';
import { DialogProvider } from './dialogs/DialogProvider';
import { ShortcutProvider } from './keyboard/ShortcutProvider';
import { ThemeProvider } from './theme/ThemeProvider';
import { ToastProvider } from './toast/ToastProvider';

/** The kit's providers in their order: theme, then shortcuts, around toasts and dialogs. */
export function KitProviders({ children }: { children?: ReactNode }) {
  return (
    <ThemeProvider>
      <ShortcutProvider>
        <ToastProvider>
          <DialogProvider>{children}</DialogProvider>
        </ToastProvider>
      </ShortcutProvider>
    </ThemeProvider>
  );
}
