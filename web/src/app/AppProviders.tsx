import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { useState, type ReactNode } from 'react';
import { KitProviders } from '../kit';

/** The page's providers: the server-data cache around the kit (theme, keys, toasts, dialogs). */
export function AppProviders({ children }: { children?: ReactNode }) {
  const [queryClient] = useState(() => new QueryClient());
  return (
    <QueryClientProvider client={queryClient}>
      <KitProviders>{children}</KitProviders>
    </QueryClientProvider>
  );
}
