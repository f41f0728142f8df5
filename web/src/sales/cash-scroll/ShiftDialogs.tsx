// The small dialogs of the cash scroll: opening a shift, petty cash, a bank deposit and the
// marks of one bill. Each holds its buttons while its request runs, so a double click sends
// one request; a refusal leaves the dialog open with what was typed.
import { useCallback, useRef, useState } from 'react';
import { useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { Checkbox, Combobox, Field, Modal, toNumber, useToast, type ComboId } from '../../kit';
import { idByName, type ShiftBill } from './cash-scroll';

/** Runs one request at a time: later calls while one runs are dropped. */
export function useOneAtATime(): [boolean, (work: () => Promise<void>) => Promise<void>] {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const run = useCallback(async (work: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await work();
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);
  return [busy, run];
}

interface DialogProps {
  onClose: () => void;
  onDone: () => unknown;
}

function onEnter(action: () => void) {
  return (e: React.KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      action();
    }
  };
}

export function OpenShiftDialog({ counter, onClose, onDone }: DialogProps & { counter: string }) {
  const toast = useToast();
  const [cash, setCash] = useState('0');
  const [name, setName] = useState(counter);
  const [busy, run] = useOneAtATime();
  const submit = () =>
    void run(async () => {
      try {
        await apiClient.post('/shifts', { opening_cash: toNumber(cash), counter_name: name.trim() || null });
        toast.success('Shift opened');
        await onDone();
        onClose();
      } catch (error) {
        toast.error(errorMessage(error));
      }
    });
  return (
    <Modal
      open
      size="sm"
      title="Open shift"
      onClose={onClose}
      initialFocus="#shift-opening-cash"
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={busy} onClick={submit}>
            Open shift
          </button>
        </>
      }
    >
      <Field label="Opening cash (₹)">
        <input className="input" id="shift-opening-cash" inputMode="decimal" value={cash} onChange={(e) => setCash(e.target.value)} onKeyDown={onEnter(submit)} />
      </Field>
      <Field label="Counter (optional)">
        <input className="input" value={name} onChange={(e) => setName(e.target.value)} />
      </Field>
    </Modal>
  );
}

export function PettyCashDialog({ shiftId, onClose, onDone }: DialogProps & { shiftId: number }) {
  const toast = useToast();
  const [direction, setDirection] = useState<'out' | 'in'>('out');
  const [amount, setAmount] = useState('');
  const [account, setAccount] = useState<{ id: ComboId; label: string } | null>(null);
  const [narration, setNarration] = useState('');
  const [busy, run] = useOneAtATime();
  const submit = () =>
    void run(async () => {
      try {
        await apiClient.post(`/shifts/${shiftId}/petty-cash`, {
          direction,
          amount: toNumber(amount),
          narration: narration.trim() || null,
          account_id: account ? Number(account.id) : null,
        });
        await onDone();
        onClose();
        toast.success('Petty cash saved');
      } catch (error) {
        toast.error(errorMessage(error));
      }
    });
  return (
    <Modal
      open
      size="md"
      title="Petty cash (P.Cash)"
      onClose={onClose}
      initialFocus="#petty-amount"
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={busy} onClick={submit}>
            Save
          </button>
        </>
      }
    >
      <Field label="Type">
        <select className="input" value={direction} onChange={(e) => setDirection(e.target.value as 'out' | 'in')}>
          <option value="out">Paid out (expense)</option>
          <option value="in">Received in</option>
        </select>
      </Field>
      <Field label="Amount (₹)">
        <input className="input" id="petty-amount" inputMode="decimal" value={amount} onChange={(e) => setAmount(e.target.value)} />
      </Field>
      <Field label={direction === 'out' ? 'Expense account (default Misc. Expense)' : 'Income account (default Other Income)'}>
        <Combobox
          path="/accounts"
          params={{ type: direction === 'out' ? 'expense' : 'income', is_group: 0 }}
          allowClear
          value={account?.id ?? null}
          valueLabel={account?.label ?? null}
          aria-label="Account"
          onChange={(id, option) => setAccount(id === null ? null : { id, label: option?.label ?? String(id) })}
        />
      </Field>
      <Field label="Narration">
        <input className="input" value={narration} onChange={(e) => setNarration(e.target.value)} onKeyDown={onEnter(submit)} />
      </Field>
    </Modal>
  );
}

export function DepositDialog({ shiftId, onClose, onDone }: DialogProps & { shiftId: number }) {
  const toast = useToast();
  const [amount, setAmount] = useState('');
  const [narration, setNarration] = useState('');
  const [busy, run] = useOneAtATime();
  const submit = () =>
    void run(async () => {
      try {
        await apiClient.post(`/shifts/${shiftId}/deposit`, { amount: toNumber(amount), narration: narration.trim() || null });
        await onDone();
        onClose();
        toast.success('Deposit posted');
      } catch (error) {
        toast.error(errorMessage(error));
      }
    });
  return (
    <Modal
      open
      size="sm"
      title="Cash Deposited in bank from Shift"
      onClose={onClose}
      initialFocus="#deposit-amount"
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={busy} onClick={submit}>
            Post deposit
          </button>
        </>
      }
    >
      <Field label="Amount (₹)">
        <input className="input" id="deposit-amount" inputMode="decimal" value={amount} onChange={(e) => setAmount(e.target.value)} />
      </Field>
      <Field label="Narration / slip no.">
        <input className="input" value={narration} onChange={(e) => setNarration(e.target.value)} onKeyDown={onEnter(submit)} />
      </Field>
      <p className="muted small">Posts a contra entry: Bank Dr / Cash Cr. The shift&apos;s expected cash goes down by this amount.</p>
    </Modal>
  );
}

interface LookupEntry {
  id: number;
  name: string;
}

export function MarksDialog({ bill, onClose, onDone }: DialogProps & { bill: ShiftBill }) {
  const toast = useToast();
  const modes = useList<{ data?: LookupEntry[] }>('/lookups/digital_payment_mode', { per_page: 100 });
  const men = useList<{ data?: LookupEntry[] }>('/lookups/delivery_man', { per_page: 200 });
  const modeList = modes.data?.data ?? [];
  const manList = men.data?.data ?? [];
  const [home, setHome] = useState(bill.home_delivery === true);
  // Until the user picks, the entries named on the bill are the choice.
  const [manPick, setManPick] = useState<number | null | undefined>(undefined);
  const [modePick, setModePick] = useState<number | null | undefined>(undefined);
  const manId = manPick === undefined ? idByName(manList, bill.delivery_man) : manPick;
  const modeId = modePick === undefined ? idByName(modeList, bill.digital_mode) : modePick;
  const [busy, run] = useOneAtATime();
  const submit = () =>
    void run(async () => {
      try {
        await apiClient.post(`/shifts/marks/${bill.id}`, { home_delivery: home, delivery_man_id: manId, digital_mode_id: modeId });
        await onDone();
        onClose();
      } catch (error) {
        toast.error(errorMessage(error));
      }
    });
  return (
    <Modal
      open
      size="sm"
      title={`Bill ${bill.bill_no} - ₹${toNumber(bill.amount).toFixed(2)}`}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={busy} onClick={submit}>
            Save
          </button>
        </>
      }
    >
      <fieldset className="cash-marks">
        <legend>H - Home delivery</legend>
        <Checkbox label="Sent for home delivery" checked={home} onChange={setHome} />
        {home ? (
          <Field label="Delivery man">
            <select className="input" value={manId ?? ''} onChange={(e) => setManPick(e.target.value ? Number(e.target.value) : null)}>
              <option value="">-</option>
              {manList.map((m) => (
                <option key={m.id} value={m.id}>
                  {m.name}
                </option>
              ))}
            </select>
          </Field>
        ) : null}
        {home && men.isSuccess && manList.length === 0 ? (
          <p className="muted small">Add delivery men in Masters ▸ Delivery Man.</p>
        ) : null}
      </fieldset>
      <fieldset className="cash-marks">
        <legend>M - Digital money mode</legend>
        <select className="input" aria-label="Digital money mode" value={modeId ?? ''} onChange={(e) => setModePick(e.target.value ? Number(e.target.value) : null)}>
          <option value="">-</option>
          {modeList.map((m) => (
            <option key={m.id} value={m.id}>
              {m.name}
            </option>
          ))}
        </select>
      </fieldset>
    </Modal>
  );
}
