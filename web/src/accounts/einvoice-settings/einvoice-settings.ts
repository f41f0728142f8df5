// The e-invoice setup's state: the settings as read and edited, the credential boxes typed
// into, and the body a save sends.

export const EINVOICE_CREDENTIALS = [
  { key: 'client_id', label: 'Client ID', secret: false },
  { key: 'client_secret', label: 'Client secret', secret: true },
  { key: 'username', label: 'API user name', secret: false },
  { key: 'password', label: 'API password', secret: true },
] as const;

export type CredentialKey = (typeof EINVOICE_CREDENTIALS)[number]['key'];

export const GSP_PATH_FIELDS = [
  { key: 'base_url', label: 'Live base URL', span: 2 },
  { key: 'sandbox_base_url', label: 'Sandbox base URL', span: 2 },
  { key: 'auth_path', label: 'Auth path', span: 1 },
  { key: 'irn_path', label: 'Generate IRN path', span: 1 },
  { key: 'cancel_path', label: 'Cancel IRN path', span: 1 },
  { key: 'eway_path', label: 'Generate e-way bill path', span: 1 },
  { key: 'eway_cancel_path', label: 'Cancel e-way bill path', span: 1 },
] as const;

export const PROVIDERS = [
  { value: 'manual', label: 'Manual - download JSON, upload on the IRP portal, paste IRN / Ack back' },
  { value: 'gsp_http', label: 'Automatic - through your GSP / ASP API' },
] as const;

export const DEFAULT_TOKEN_MINUTES = 300;
export const HEADERS_HINT = '{client_id} {client_secret} {username} {password} {gstin} {token}';

export type Gsp = Record<string, unknown> & { map?: Record<string, string>; token_minutes?: number | null };

export interface EInvoiceConfig {
  provider: string;
  sandbox: boolean;
  auto_generate: boolean;
  gsp: Gsp;
  secrets_set: Partial<Record<CredentialKey, boolean>>;
}

export interface SetupState {
  config: EInvoiceConfig;
  /** The credential boxes typed into since the last read, with what they hold now. */
  typed: Partial<Record<CredentialKey, string>>;
  /** The token box as typed, once edited: only then is `token_minutes` sent. */
  tokenInput: string | null;
}

function configOf(answer: Partial<EInvoiceConfig> | null | undefined): EInvoiceConfig {
  const a = answer ?? {};
  const gsp = a.gsp && typeof a.gsp === 'object' ? a.gsp : {};
  return {
    provider: a.provider === 'gsp_http' ? 'gsp_http' : 'manual',
    sandbox: a.sandbox === true,
    auto_generate: a.auto_generate === true,
    gsp: { ...gsp, map: gsp.map && typeof gsp.map === 'object' ? gsp.map : {} },
    secrets_set: a.secrets_set && typeof a.secrets_set === 'object' ? a.secrets_set : {},
  };
}

/** The state of a fresh read or of a save's answer: every credential box empty. */
export function stateFrom(answer: Partial<EInvoiceConfig> | null | undefined): SetupState {
  return { config: configOf(answer), typed: {}, tokenInput: null };
}

export type SetupAction =
  | { type: 'set'; key: 'provider' | 'sandbox' | 'auto_generate'; value: string | boolean }
  | { type: 'gsp'; key: string; value: string }
  | { type: 'token'; text: string }
  | { type: 'map'; key: string; value: string }
  | { type: 'secret'; key: CredentialKey; value: string }
  | { type: 'saved'; answer: Partial<EInvoiceConfig> };

export function setupReducer(state: SetupState, action: SetupAction): SetupState {
  const { config } = state;
  switch (action.type) {
    case 'set':
      return { ...state, config: { ...config, [action.key]: action.value } };
    case 'gsp':
      return { ...state, config: { ...config, gsp: { ...config.gsp, [action.key]: action.value } } };
    case 'token': {
      const text = action.text.trim();
      const n = Number(text);
      const value = text === '' ? null : Number.isFinite(n) ? n : config.gsp.token_minutes;
      return { ...state, tokenInput: action.text, config: { ...config, gsp: { ...config.gsp, token_minutes: value } } };
    }
    case 'map':
      return { ...state, config: { ...config, gsp: { ...config.gsp, map: { ...(config.gsp.map ?? {}), [action.key]: action.value } } } };
    case 'secret':
      return { ...state, typed: { ...state.typed, [action.key]: action.value } };
    case 'saved':
      return stateFrom(action.answer);
  }
}

/** What the token box shows: what was typed, else the stored minutes, else 300. */
export function tokenText(state: SetupState): string {
  if (state.tokenInput !== null) return state.tokenInput;
  const v = state.config.gsp.token_minutes;
  return typeof v === 'number' && Number.isFinite(v) ? String(v) : String(DEFAULT_TOKEN_MINUTES);
}

/** The save body: the whole `gsp` as edited (the token only once edited) and the typed credentials. */
export function saveBody(state: SetupState): Record<string, unknown> {
  const { config } = state;
  const gsp: Gsp = { ...config.gsp };
  if (state.tokenInput === null) delete gsp.token_minutes;
  return {
    provider: config.provider,
    sandbox: config.sandbox,
    auto_generate: config.auto_generate,
    gsp,
    secrets: { ...state.typed },
  };
}

export const secretHint = (config: EInvoiceConfig, key: CredentialKey): string => (config.secrets_set[key] ? 'Saved' : 'Not set');
