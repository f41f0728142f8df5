import { ShieldCheck } from 'lucide-react';
import { useState } from 'react';
import { apiClient, errorMessage } from '../../core/http';
import { Field } from '../forms/Field';
import { Spinner } from '../states/States';
import { RecoveryCodes } from './RecoveryCodes';

export interface TwoFactorSetupProps {
  /** The account printed on the recovery sheet. */
  who: string;
  onEnabled: () => void;
  onCancel?: () => void;
}

interface SetupData {
  qr_svg: string;
  secret: string;
}

const noBlanks = (text: string) => text.replace(/\s+/g, '');

/** The key in groups of four characters. */
export function groupKey(secret: string): string {
  return noBlanks(secret).replace(/(.{4})(?=.)/g, '$1 ');
}

/** Two-step set-up: start, scan and confirm a code, then the recovery codes. */
export function TwoFactorSetup({ who, onEnabled, onCancel }: TwoFactorSetupProps) {
  const [setup, setSetup] = useState<SetupData | null>(null);
  const [codes, setCodes] = useState<string[] | null>(null);
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setError('');
    try {
      await work();
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  const start = () =>
    run(async () => {
      const { data } = await apiClient.post<{ data: SetupData }>('/auth/2fa/setup');
      setSetup(data.data);
    });

  const confirm = () =>
    run(async () => {
      const { data } = await apiClient.post<{ data: { recovery_codes: string[] } }>('/auth/2fa/confirm', {
        code: noBlanks(code),
      });
      setCodes(data.data.recovery_codes ?? []);
    });

  const errorBox = error ? (
    <div className="alert alert-error" role="alert">
      {error}
    </div>
  ) : null;
  const icon = busy ? <Spinner /> : <ShieldCheck size={14} aria-hidden="true" />;

  if (codes) return <RecoveryCodes codes={codes} who={who} onDone={onEnabled} />;

  if (!setup) {
    return (
      <div className="sec-setup">
        <p>
          Protect your account with a second step at sign-in: a 6-digit code from an authenticator app on your phone
          (Google Authenticator, Microsoft Authenticator, Authy…).
        </p>
        {errorBox}
        <div className="login-row">
          <button type="button" className="btn btn-primary" disabled={busy} onClick={start}>
            {icon} Set up two-factor authentication
          </button>
          {onCancel ? (
            <button type="button" className="btn" onClick={onCancel}>
              Cancel
            </button>
          ) : null}
        </div>
      </div>
    );
  }

  return (
    <form
      className="sec-setup"
      onSubmit={(e) => {
        e.preventDefault();
        if (!busy && noBlanks(code).length >= 6) void confirm();
      }}
    >
      <ol className="sec-steps">
        <li>Open your authenticator app and add an account (scan a QR code).</li>
        <li>Scan this QR code - or type the key manually.</li>
        <li>Enter the 6-digit code the app shows.</li>
      </ol>
      <div className="sec-qr-row">
        <img className="sec-qr" src={setup.qr_svg} width={200} height={200} alt="QR code for the authenticator app" />
        <div className="sec-key">
          <div className="field-label">Setup key</div>
          <div className="mono sec-secret">{groupKey(setup.secret)}</div>
          <div className="field-hint">Time-based (TOTP), 6 digits, 30 seconds</div>
        </div>
      </div>
      <Field label="Code from the app" required>
        <input
          className="input mono sec-code-input"
          inputMode="numeric"
          autoComplete="one-time-code"
          maxLength={7}
          placeholder="123456"
          required
          value={code}
          onChange={(e) => setCode(e.target.value)}
        />
      </Field>
      {errorBox}
      <button type="submit" className="btn btn-primary" disabled={busy || noBlanks(code).length < 6}>
        {icon} Verify &amp; enable
      </button>
    </form>
  );
}
