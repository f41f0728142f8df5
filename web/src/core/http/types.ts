// The Shop Server's answer wrappers, as the page reads them.

/** A record or a list under `data`; some actions add a `message`. */
export interface Envelope<T> {
  data: T;
  message?: string;
}

/** One page of a server-paged list. */
export interface PagedList<T> {
  data: T[];
  total: number;
  last_page: number;
}

/** The body of a failed answer; `errors` maps a field (dotted for lines) to its messages. */
export interface ApiError {
  message: string;
  code?: string;
  errors?: Record<string, string[]>;
}

/** How the connection resolver says the server is reached right now. */
export type ResolvedConnection = 'cloud' | 'lan' | 'bridge' | 'unavailable';
