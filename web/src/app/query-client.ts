import { QueryClient } from '@tanstack/react-query';

/** Never retry an answer of 400 to 499; anything else (5xx, no answer) once more. */
export function shouldRetry(failureCount: number, error: unknown): boolean {
  const status = (error as { response?: { status?: unknown } } | null)?.response?.status;
  if (typeof status === 'number' && status >= 400 && status <= 499) return false;
  return failureCount < 1;
}

/** The page's one server-data cache with its defaults. */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { staleTime: 30_000, refetchOnWindowFocus: false, retry: shouldRetry },
    },
  });
}
