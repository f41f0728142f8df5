import { Copy, Download, Printer } from 'lucide-react';
import { recoveryCodesText } from '../../core/auth';
import { copyText, printHtml, saveBlob } from '../files';
import { useToast } from '../toast/ToastProvider';

export interface RecoveryCodesProps {
  codes: readonly string[];
  who: string;
  onDone?: () => void;
  doneLabel?: string;
}

/** The recovery codes, shown once, with download, print and copy. */
export function RecoveryCodes({ codes, who, onDone, doneLabel = 'I have saved these codes' }: RecoveryCodesProps) {
  const toast = useToast();
  const text = () => recoveryCodesText(codes, who);
  return (
    <div className="sec-codes-wrap">
      <div className="alert alert-warn" role="note">
        Save these recovery codes now - they are shown only once. Each code signs you in one time if you lose your
        phone.
      </div>
      <ol className="sec-codes mono">
        {codes.map((code) => (
          <li key={code}>{code}</li>
        ))}
      </ol>
      <div className="login-row">
        <button
          type="button"
          className="btn"
          onClick={() => saveBlob(new Blob([text()], { type: 'text/plain' }), 'quillmere-recovery-codes.txt')}
        >
          <Download size={14} aria-hidden="true" /> Download
        </button>
        <button type="button" className="btn" onClick={() => printHtml(<pre className="sec-print">{text()}</pre>)}>
          <Printer size={14} aria-hidden="true" /> Print
        </button>
        <button
          type="button"
          className="btn"
          onClick={async () => ((await copyText(text())) ? toast.success('Copied') : toast.error('Copy failed'))}
        >
          <Copy size={14} aria-hidden="true" /> Copy
        </button>
        {onDone ? (
          <button type="button" className="btn btn-primary" onClick={onDone}>
            {doneLabel}
          </button>
        ) : null}
      </div>
    </div>
  );
}
