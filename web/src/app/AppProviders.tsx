import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import { useState, type ReactNode } from 'react';
import { KitProviders } from '../kit';
import { createQueryClient } from './query-client';

/** The page's providers: the server-data cache around the kit (theme, keys, toasts, dialogs). */
export function AppProviders({ children, client }: { children?: ReactNode; client?: QueryClient }) {
  const [queryClient] = useState(() => client ?? createQueryClient());
  return (
    <QueryClientProvider client={queryClient}>
      <KitProviders>{children}</KitProviders>
    </QueryClientProvider>
  );
}
