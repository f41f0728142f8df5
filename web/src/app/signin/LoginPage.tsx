import {
  BuildingComplex,
  ChevronDown,
  ChevronRight,
  Eye,
  EyeOff,
  Lock,
  LogIn,
  PlugZap,
  ShieldCheck,
  UserRound,
} from 'lucide-react';
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { isDesktop } from '../../core/bridge';
import { apiClient, errorMessage, validationErrors } from '../../core/http';
import { useAuth } from '../../core/session';
import { SERVER_KEY, storageGet, storageRemove, storageSet } from '../../core/storage';
import { Checkbox, Field, Modal, Spinner } from '../../kit';
import { CLOUD_DOMAIN } from './cloud-domain';
import { ProductIcon } from './ProductIcon';
import { signInSlots } from './signin-slots';

export const SHOP_KEY = 'qv.shop';
export const REMEMBER_KEY = 'qv.login.remember';

interface ShopIdentity {
  name: string;
  platform_domain?: string | null;
}

const TAGLINE = 'Complete Pharmacy ERP, Billing, Inventory, Accounts, HRMS & Deda Vizod';

function isExpiredText(text: string): boolean {
  return /expired|sign in again/i.test(text);
}

export function LoginPage() {
  const { login, completeTwoFactor } = useAuth();
  const slots = signInSlots();
  const [connection, setConnection] = useState(() => slots.readConnection());
  const companyRequired = !!connection.pairingShop && (connection.mode === 'bridge' || connection.mode === 'auto');

  const [remembered] = useState(() => storageGet(REMEMBER_KEY) ?? '');
  const [identifier, setIdentifier] = useState(remembered);
  const [remember, setRemember] = useState(!!remembered);
  const [password, setPassword] = useState('');
  const [showPassword, setShowPassword] = useState(false);
  const [server, setServer] = useState(() => storageGet(SERVER_KEY) ?? '');
  const [serverOpen, setServerOpen] = useState(true);
  const [company, setCompany] = useState(() => {
    const stored = storageGet(SHOP_KEY) ?? '';
    return !stored && companyRequired ? connection.pairingShop ?? '' : stored;
  });
  const [companyHint, setCompanyHint] = useState(() => !!storageGet(SHOP_KEY));
  const [shop, setShop] = useState<ShopIdentity | null>(null);
  const [challenge, setChallenge] = useState<string | null>(null);
  const [recovery, setRecovery] = useState(false);
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [info, setInfo] = useState('');
  const [connectionOpen, setConnectionOpen] = useState(false);
  const asked = useRef(false);

  useEffect(() => {
    if (asked.current) return;
    asked.current = true;
    apiClient
      .get('/auth/shop')
      .then(({ data }) => {
        const body = data as { data?: { name?: unknown; platform_domain?: unknown }; platform_domain?: unknown };
        const name = body?.data?.name;
        if (typeof name !== 'string' || !name) return;
        const domain = body.data?.platform_domain ?? body.platform_domain;
        setShop({ name, platform_domain: typeof domain === 'string' ? domain : null });
      })
      .catch(() => {
        /* no shop identity: the page asks for the company code */
      });
  }, []);

  const showCompany = !shop || companyRequired;

  const fail = (failure: unknown, inTwoStep: boolean) => {
    const text = errorMessage(failure, 'Login failed');
    if (validationErrors(failure).company) setCompanyHint(true);
    if (inTwoStep && isExpiredText(text)) {
      setChallenge(null);
      setCode('');
    }
    setError(text);
  };

  const submitSignIn = async () => {
    const trimmedCompany = company.trim();
    if (companyRequired && !trimmedCompany) {
      setError('Shop code is compulsory for the secure remote connection.');
      return;
    }
    setBusy(true);
    setError('');
    setInfo('');
    try {
      const reply = await login(
        identifier.trim(),
        password,
        serverOpen ? server : undefined,
        !shop && trimmedCompany ? trimmedCompany : undefined,
      );
      if (trimmedCompany) storageSet(SHOP_KEY, trimmedCompany);
      else storageRemove(SHOP_KEY);
      if (remember && identifier.trim()) storageSet(REMEMBER_KEY, identifier.trim());
      else storageRemove(REMEMBER_KEY);
      if (reply) {
        setChallenge(reply.challenge_token);
        setCode('');
        setPassword('');
      }
    } catch (failure) {
      fail(failure, false);
    } finally {
      setBusy(false);
    }
  };

  const submitTwoStep = async () => {
    if (!challenge) return;
    setBusy(true);
    setError('');
    try {
      await completeTwoFactor(
        challenge,
        recovery ? { recovery_code: code.trim() } : { code: code.replace(/\s+/g, '') },
      );
    } catch (failure) {
      fail(failure, true);
    } finally {
      setBusy(false);
    }
  };

  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    void (challenge ? submitTwoStep() : submitSignIn());
  };

  const switchKind = (toRecovery: boolean) => {
    setRecovery(toRecovery);
    setCode('');
    setError('');
  };

  const boxes = (
    <>
      {info ? (
        <div className="alert alert-info" role="status">
          {info}
        </div>
      ) : null}
      {error ? (
        <div className="alert alert-error" role="alert">
          {error}
        </div>
      ) : null}
    </>
  );

  const { ConnectionSettings, ConnectionChip, FindLanServer } = slots;

  // A pairing made in the dialog names the shop: read it again and fill a blank company code.
  const closeConnection = () => {
    setConnectionOpen(false);
    const next = slots.readConnection();
    setConnection(next);
    if (!company.trim()) setCompany(storageGet(SHOP_KEY) ?? next.pairingShop ?? '');
  };
  const domain = shop?.platform_domain || CLOUD_DOMAIN;

  return (
    <div className="login-page">
      <div className="login-hero">
        <ProductIcon size={72} />
        <h1>Quillmere</h1>
        <div className="login-by">by Orvisk</div>
        <div className="login-tag">{TAGLINE}</div>
      </div>

      {challenge ? (
        <form className="login-card" onSubmit={onSubmit} noValidate>
          <h2 className="login-logo">
            <ShieldCheck size={20} aria-hidden="true" /> Two-step verification
          </h2>
          <p className="muted">
            {recovery
              ? 'Enter one of your recovery codes (each works once).'
              : 'Enter the 6-digit code from your authenticator app (Google / Microsoft Authenticator).'}
          </p>
          <Field label={recovery ? 'Recovery code' : 'Authentication code'} required>
            <input
              key={recovery ? 'recovery' : 'code'}
              className="input mono"
              inputMode={recovery ? 'text' : 'numeric'}
              maxLength={recovery ? 20 : 7}
              placeholder={recovery ? 'XXXXX-XXXXX' : '123456'}
              autoComplete="one-time-code"
              autoFocus
              required
              value={code}
              onChange={(e) => setCode(e.target.value)}
            />
          </Field>
          <button type="button" className="link-btn" onClick={() => switchKind(!recovery)}>
            {recovery ? 'Use the authenticator app instead' : 'Lost your phone? Use a recovery code'}
          </button>
          {boxes}
          <button type="submit" className="btn btn-primary btn-lg" disabled={busy}>
            {busy ? <Spinner /> : <ShieldCheck size={16} aria-hidden="true" />} Verify
          </button>
          <button
            type="button"
            className="link-btn"
            onClick={() => {
              setChallenge(null);
              setCode('');
              setError('');
            }}
          >
            ← Back to sign in
          </button>
        </form>
      ) : (
        <form className="login-card" onSubmit={onSubmit} noValidate>
          <div className="login-logo">
            <ProductIcon size={36} />
            <div>
              <b>Quillmere</b>
              <div className="muted small">{shop?.name || 'by Orvisk'}</div>
            </div>
          </div>

          {showCompany ? (
            <Field
              label={
                <>
                  Company Code
                  {companyRequired ? <span className="req-star"> *</span> : null}
                </>
              }
              hint={companyHint ? `Your shop code or address (yourshop.${domain}). Not needed for e-mail login.` : undefined}
            >
              <span className="input-icon">
                <BuildingComplex size={16} aria-hidden="true" />
                <input
                  className="input"
                  placeholder="Enter company code"
                  autoComplete="organization"
                  required={companyRequired}
                  value={company}
                  onChange={(e) => setCompany(e.target.value)}
                />
              </span>
            </Field>
          ) : null}

          <Field label="Phone / Email">
            <span className="input-icon">
              <UserRound size={16} aria-hidden="true" />
              <input
                className="input"
                placeholder="Enter phone, e-mail or username"
                autoComplete="username"
                autoFocus={!remembered}
                value={identifier}
                onChange={(e) => setIdentifier(e.target.value)}
              />
            </span>
          </Field>

          <Field label="Password">
            <span className="input-icon pass-wrap">
              <Lock size={16} aria-hidden="true" />
              <input
                className="input"
                type={showPassword ? 'text' : 'password'}
                placeholder="Enter password"
                autoComplete="current-password"
                autoFocus={!!remembered}
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
              <button
                type="button"
                className="pass-eye"
                aria-label={showPassword ? 'Hide password' : 'Show password'}
                title={showPassword ? 'Hide password' : 'Show password'}
                onClick={() => setShowPassword((v) => !v)}
              >
                {showPassword ? <EyeOff size={16} aria-hidden="true" /> : <Eye size={16} aria-hidden="true" />}
              </button>
            </span>
          </Field>

          <div className="login-row">
            <Checkbox label="Remember me" checked={remember} onChange={setRemember} />
            <button
              type="button"
              className="link-btn"
              onClick={() => setInfo('Ask your shop admin to reset your password (System ▸ Users ▸ Edit ▸ new password).')}
            >
              Forgot Password?
            </button>
          </div>

          {serverOpen ? (
            <>
              <Field
                label="Server URL"
                hint={`Cloud: https://yourshop.${CLOUD_DOMAIN} · Shop network: http://192.168.1.10:786 · Leave empty to use this site.`}
              >
                <input
                  className="input"
                  placeholder={`https://yourshop.${CLOUD_DOMAIN}`}
                  autoComplete="url"
                  value={server}
                  onChange={(e) => setServer(e.target.value)}
                />
              </Field>
              {isDesktop() && FindLanServer ? <FindLanServer onPick={setServer} /> : null}
            </>
          ) : null}

          {boxes}

          <button type="submit" className="btn btn-primary btn-lg" disabled={busy}>
            {busy ? <Spinner /> : <LogIn size={16} aria-hidden="true" />} Login
          </button>

          <div className="login-row login-foot">
            <button type="button" className="link-btn" onClick={() => setServerOpen((v) => !v)}>
              {serverOpen ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />}{' '}
              Server settings
            </button>
            <button type="button" className="link-btn" onClick={() => setConnectionOpen(true)}>
              <PlugZap size={14} aria-hidden="true" /> Connection
            </button>
            {ConnectionChip ? <ConnectionChip /> : null}
            <span>
              New here?{' '}
              <button
                type="button"
                className="link-btn"
                onClick={() =>
                  setInfo(
                    'Your shop admin creates your login (System ▸ Users). New pharmacy? Contact Orvisk for Quillmere setup.',
                  )
                }
              >
                Contact Admin
              </button>
            </span>
          </div>
        </form>
      )}

      <Modal open={connectionOpen} onClose={closeConnection} title="Server connection" size="md">
        {ConnectionSettings ? <ConnectionSettings onDone={closeConnection} /> : null}
      </Modal>
    </div>
  );
}
