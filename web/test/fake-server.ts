// A fake Shop Server for unit tests: answers apiClient's requests from a table of routes
// ("POST /auth/login") and records every call. Unknown routes answer 404.
import { AxiosError, AxiosHeaders, type AxiosResponse, type InternalAxiosRequestConfig } from 'axios';
import { apiClient } from '../src/core/http';

export type Reply = { status?: number; data?: unknown } | 'no-answer';

export interface Call {
  method: string;
  url: string;
  baseURL: string;
  params: unknown;
  body: unknown;
  headers: AxiosHeaders;
  timeout: number | undefined;
}

export type Route = Reply | ((call: Call) => Reply | Promise<Reply>);

export function fakeServer(routes: Record<string, Route> = {}) {
  const calls: Call[] = [];
  apiClient.defaults.adapter = async (config: InternalAxiosRequestConfig): Promise<AxiosResponse> => {
    const method = (config.method ?? 'get').toUpperCase();
    const url = config.url ?? '';
    let body: unknown = config.data;
    if (typeof body === 'string') {
      try {
        body = JSON.parse(body);
      } catch {
        /* not JSON: keep the text */
      }
    }
    const call: Call = { method, url, baseURL: config.baseURL ?? '', params: config.params, body, headers: AxiosHeaders.from(config.headers), timeout: config.timeout };
    calls.push(call);
    const route = routes[`${method} ${url}`];
    const reply: Reply =
      route === undefined ? { status: 404, data: { message: 'Not found.' } } : typeof route === 'function' ? await route(call) : route;
    if (reply === 'no-answer') throw new AxiosError('Network Error', AxiosError.ERR_NETWORK, config, {});
    const response: AxiosResponse = {
      data: reply.data,
      status: reply.status ?? 200,
      statusText: '',
      headers: {},
      config,
    };
    if (response.status >= 400) throw new AxiosError('failed', AxiosError.ERR_BAD_RESPONSE, config, {}, response);
    return response;
  };
  return {
    calls,
    routes,
    /** The calls of one route. */
    callsTo: (key: string) => calls.filter((c) => `${c.method} ${c.url}` === key),
  };
}

/** A session as /auth/me answers it. */
export function sessionBody(overrides: Record<string, unknown> = {}) {
  return {
    user: { id: 7, name: 'Asha Rao', email: 'asha@example.com', is_super_admin: false, preferences: {} },
    company: { id: 1, name: 'Demo Pharmacy', settings: {} },
    branch: { id: 3, name: 'Main' },
    branches: [{ id: 3, name: 'Main', code: 'M' }],
    permissions: ['sales.view'],
    security: { idle_timeout_minutes: 0, must_setup_two_factor: false },
    ...overrides,
  };
}
