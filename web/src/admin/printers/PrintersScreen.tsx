// Printers: the counter's receipt printer, its cash drawer and the barcode label printer, stored
// with the company under `printers`. Inside the desktop app it lists the installed printers,
// prints a test receipt and opens the drawer with the form as it stands, saved or not.
import { RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { isDesktop } from '../../core/bridge';
import { apiClient, errorMessage, validationErrors } from '../../core/http';
import { useAuth } from '../../core/session';
import { Checkbox, Field, FormSection, PageHeader, useToast, type FieldErrors } from '../../kit';
import {
  listPrinters,
  openCashDrawer,
  resolveBillFormat,
  resolvePrinterSettings,
  sendToPrinter,
  shopBlock,
  type PrinterEntry,
  type PrinterSettings,
} from '../../print';
import { formPort, testReceiptBytes } from './printers-form';
import './printers.css';

export const BROWSER_WARNING =
  'Direct and network printing work only in the Quillmere desktop app (Windows / Linux). In a browser the normal print dialog is used.';

const LIST_ID = 'qv-printers';

/** A captioned cell of the form grid around controls that carry their own labels. */
function Group({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="field" role="group" aria-label={label}>
      <span className="field-label">{label}</span>
      {children}
    </div>
  );
}

export default function PrintersScreen() {
  const { session, refresh } = useAuth();
  const toast = useToast();
  const desktop = isDesktop();
  const [form, setForm] = useState<PrinterSettings | null>(null);
  const [portText, setPortText] = useState('');
  const [errors, setErrors] = useState<FieldErrors>({});
  const [saving, setSaving] = useState(false);
  const [sending, setSending] = useState(false);
  const [printers, setPrinters] = useState<PrinterEntry[]>([]);

  const take = (stored: unknown) => {
    const next = resolvePrinterSettings({ printers: stored });
    setForm(next);
    setPortText(String(next.port));
  };

  useEffect(() => {
    let live = true;
    apiClient.get<{ data?: unknown }>('/integrations/printers').then(
      (answer) => {
        if (live) take(answer.data?.data);
      },
      (error: unknown) => {
        if (live) toast.error(errorMessage(error));
      },
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const loadPrinters = useCallback(() => {
    listPrinters().then(setPrinters, (error: unknown) => toast.error(errorMessage(error)));
  }, [toast]);

  useEffect(() => {
    if (desktop) loadPrinters();
  }, [desktop, loadPrinters]);

  if (!form) return <div className="page printers-screen"><PageHeader title="Printers" /></div>;

  const set = <K extends keyof PrinterSettings>(key: K, value: PrinterSettings[K]) => setForm({ ...form, [key]: value });
  const current = (): PrinterSettings => ({ ...form, port: formPort(portText) });
  const hostActions = desktop && form.mode !== 'browser';

  const save = async () => {
    setSaving(true);
    setErrors({});
    try {
      const answer = await apiClient.put<{ data?: unknown }>('/integrations/printers', current());
      take(answer.data?.data);
      await refresh().catch(() => undefined);
      toast.success('Printer settings saved.');
    } catch (error) {
      setErrors(validationErrors(error));
      toast.error(errorMessage(error));
    } finally {
      setSaving(false);
    }
  };

  const send = async (what: 'test' | 'drawer') => {
    setSending(true);
    try {
      const settings = current();
      if (what === 'test') {
        const companySettings = (session?.company?.settings ?? null) as Record<string, unknown> | null;
        const shop = shopBlock(session?.company, session?.branch, resolveBillFormat(companySettings));
        await sendToPrinter(testReceiptBytes(settings, shop), settings);
        toast.success('Test receipt sent.');
      } else {
        await openCashDrawer(settings);
        toast.success('Drawer pulse sent.');
      }
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setSending(false);
    }
  };

  return (
    <div className="page printers-screen">
      <PageHeader
        title="Printers"
        sub="Thermal receipt printer, cash drawer and label printer"
        actions={
          <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
            Save
          </button>
        }
      />
      <div className="printers-form">
        {!desktop && form.mode !== 'browser' ? (
          <div className="alert alert-warn" role="alert">
            {BROWSER_WARNING}
          </div>
        ) : null}
        <datalist id={LIST_ID}>
          {printers.map((p) => (
            <option key={p.name} value={p.name} label={p.is_default ? 'default' : undefined} />
          ))}
        </datalist>
        <FormSection title="Receipt printer">
          <Field label="How to print" span={3} error={errors.mode}>
            <select className="input" value={form.mode} onChange={(e) => set('mode', e.target.value)}>
              <option value="browser">Print dialog (any printer, from browser or app)</option>
              <option value="direct">Direct ESC/POS - USB / installed printer, no dialog (desktop app)</option>
              <option value="network">Network ESC/POS - LAN / Wi-Fi printer IP, port 9100 (desktop app)</option>
            </select>
          </Field>
          <Field label="Paper width" error={errors.paper}>
            <select className="input" value={form.paper} onChange={(e) => set('paper', Number(e.target.value))}>
              <option value={80}>80 mm (3 inch)</option>
              <option value={58}>58 mm (2 inch)</option>
            </select>
          </Field>
          {form.mode === 'direct' ? (
            <Field
              label="Printer"
              span={2}
              error={errors.printer_name}
              hint={desktop ? undefined : 'Printer list is available in the desktop app'}
            >
              <span className="printers-name">
                <input
                  className="input"
                  list={LIST_ID}
                  placeholder="Default printer"
                  value={form.printer_name}
                  onChange={(e) => set('printer_name', e.target.value)}
                />
                {desktop ? (
                  <button type="button" className="btn btn-ghost" title="Refresh list" aria-label="Refresh list" onClick={loadPrinters}>
                    <RefreshCw size={14} />
                  </button>
                ) : null}
              </span>
            </Field>
          ) : null}
          {form.mode === 'network' ? (
            <>
              <Field label="Printer IP / host" error={errors.host}>
                <input className="input" placeholder="192.168.1.50" value={form.host} onChange={(e) => set('host', e.target.value)} />
              </Field>
              <Field label="Port" error={errors.port}>
                <input className="input" inputMode="numeric" value={portText} onChange={(e) => setPortText(e.target.value)} />
              </Field>
            </>
          ) : null}
          <Field label="Character set" error={errors.codepage}>
            <select className="input" value={form.codepage} onChange={(e) => set('codepage', e.target.value)}>
              <option value="pc858">PC858 (Western + €)</option>
              <option value="pc437">PC437 (USA)</option>
            </select>
          </Field>
          <Field label="Blank lines before cut" error={errors.feed_lines}>
            <input
              className="input"
              type="number"
              min={0}
              max={10}
              value={form.feed_lines}
              onChange={(e) => set('feed_lines', Math.min(10, Math.max(0, Math.floor(Number(e.target.value)) || 0)))}
            />
          </Field>
          <Group label="Cutter">
            <span className="printers-inline">
              <Checkbox label="Auto cut" checked={form.auto_cut} onChange={(on) => set('auto_cut', on)} />
              <select className="input" aria-label="Kind of cut" value={form.cut} disabled={!form.auto_cut} onChange={(e) => set('cut', e.target.value)}>
                <option value="partial">Partial cut</option>
                <option value="full">Full cut</option>
              </select>
            </span>
          </Group>
          <Group label="QR code on receipt">
            <Checkbox label="Print invoice QR" checked={form.print_qr} onChange={(on) => set('print_qr', on)} />
          </Group>
          {hostActions ? (
            <div className="printers-actions span-4">
              <button type="button" className="btn" disabled={sending} onClick={() => void send('test')}>
                Print test receipt
              </button>
            </div>
          ) : null}
        </FormSection>
        <FormSection title="Cash drawer">
          <p className="muted span-4 printers-note">
            The drawer is plugged into the receipt printer (RJ11) and opens with a printer pulse. Needs direct or network mode.
          </p>
          <Field label="Open drawer" span={2} error={errors.drawer}>
            <select className="input" value={form.drawer} onChange={(e) => set('drawer', e.target.value)}>
              <option value="cash">On bills paid in cash</option>
              <option value="every">On every new bill</option>
              <option value="manual">Only with the button</option>
            </select>
          </Field>
          <Field label="Drawer connector" error={errors.drawer_pin}>
            <select className="input" value={form.drawer_pin} onChange={(e) => set('drawer_pin', Number(e.target.value))}>
              <option value={0}>Pin 2 (most drawers)</option>
              <option value={1}>Pin 5</option>
            </select>
          </Field>
          {hostActions ? (
            <div className="printers-actions">
              <button type="button" className="btn" disabled={sending} onClick={() => void send('drawer')}>
                Open drawer now
              </button>
            </div>
          ) : null}
        </FormSection>
        <FormSection title="Barcode label printer">
          <Field label="Label printer (TSPL / ZPL)" span={2} hint="Used by Barcode Labels → Print direct" error={errors.label_printer}>
            <input
              className="input"
              list={LIST_ID}
              placeholder="TSC TE244"
              value={form.label_printer}
              onChange={(e) => set('label_printer', e.target.value)}
            />
          </Field>
        </FormSection>
      </div>
    </div>
  );
}
