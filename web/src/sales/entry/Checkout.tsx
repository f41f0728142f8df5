// Payment, saving, printing and new bills on the billing screen. `useCheckout` gives the
// screen its handler props and the parts that live inside the bill's context:
//
//   const checkout = useCheckout();
//   <SalesEntryView {...checkout.viewProps}>{checkout.parts}</SalesEntryView>
import { useCallback, useEffect, useMemo, useRef, useState, type MutableRefObject, type ReactNode } from 'react';
import { FileText } from 'lucide-react';
import { Kbd, Modal, cls, useDialogs, useToast } from '../../kit';
import { ESTIMATE_EXTRA, cartToPrintDoc, usePrint, type BillKind, type PrintDoc, type PrintFormat } from '../../print';
import { AnswerView, answerTitle } from './AnswerView';
import { initialBill, prescriptionNeeded } from './bill';
import {
  NOTHING_TO_PRINT,
  PRINTED_AGAIN_TITLE,
  RX_MISSING_TEXT,
  RX_MISSING_TITLE,
  printDecision,
  type PrintState,
} from './checkout';
import { PaymentDialog } from './PaymentDialog';
import { useBill, type SalesEntryViewProps } from './bill-context';
import { useSaveBill } from './useSaveBill';
import { useStartFrom } from './useStartFrom';
import { PrescriptionForm } from '../prescription/PrescriptionForm';
import type { Prescription } from '../prescription/prescription';
import './checkout.css';

export interface CheckoutHandlers {
  payment: () => void;
  attachPrescription: () => void;
  print: (format?: PrintFormat) => void;
  afterNew: () => void;
}

export type CheckoutViewProps = Required<Pick<SalesEntryViewProps, 'onPayment' | 'onPrint' | 'onNew' | 'onAttachPrescription'>> &
  Pick<SalesEntryViewProps, 'billNo' | 'prescriptionBox'>;

export function useCheckout(): { viewProps: CheckoutViewProps; parts: ReactNode } {
  const handlers = useRef<CheckoutHandlers | null>(null);
  const [billNo, setBillNo] = useState<string | null>(null);
  const viewProps = useMemo<CheckoutViewProps>(
    () => ({
      onPayment: () => handlers.current?.payment(),
      onPrint: () => handlers.current?.print(),
      onNew: () => handlers.current?.afterNew(),
      onAttachPrescription: () => handlers.current?.attachPrescription(),
      billNo,
      prescriptionBox: <PrescriptionBox onAttach={() => handlers.current?.attachPrescription()} />,
    }),
    [billNo],
  );
  return { viewProps, parts: <CheckoutParts handlers={handlers} onBillNo={setBillNo} /> };
}

/** The bottom row's prescription box: the attached file, or a dashed box to attach one. */
export function PrescriptionBox({ onAttach }: { onAttach: () => void }) {
  const { bill, dispatch, flagship } = useBill();
  const attached = bill.prescription;
  if (attached) {
    return (
      <div className="rx-box rx-box-attached" role="group" aria-label="Prescription">
        {attached.isImage && attached.url ? <img src={attached.url} alt="" className="rx-thumb" /> : <FileText size={28} aria-hidden />}
        <div className="rx-box-text">
          <b className="small">Prescription Attached (1)</b>
          <span className="small rx-name" title={attached.name}>
            {attached.name}
          </span>
          <button type="button" className="btn btn-sm" onClick={() => dispatch({ type: 'set', patch: { prescription: null } })}>
            Remove
          </button>
        </div>
      </div>
    );
  }
  const needed = prescriptionNeeded(bill.lines) && !flagship;
  return (
    <div className={cls('rx-box', 'rx-box-empty', needed && 'rx-box-needed')} role="group" aria-label="Prescription">
      <span className="small">No prescription attached</span>
      <button type="button" className="btn btn-sm" onClick={onAttach}>
        Attach…
      </button>
    </div>
  );
}

function PrintAgainDialog({ onChoose, onClose }: { onChoose: (copy: 'original' | 'duplicate') => void; onClose: () => void }) {
  return (
    <Modal open onClose={onClose} size="sm" title={PRINTED_AGAIN_TITLE} initialFocus="[data-copy='duplicate']">
      <div
        className="row gap"
        onKeyDown={(e) => {
          const key = e.key.toLowerCase();
          if (e.ctrlKey || e.altKey || e.metaKey) return;
          if (key === 'o' || key === 'd') {
            e.preventDefault();
            onChoose(key === 'o' ? 'original' : 'duplicate');
          }
        }}
      >
        <button type="button" className="btn" data-copy="original" onClick={() => onChoose('original')}>
          Original <Kbd k="O" />
        </button>
        <button type="button" className="btn btn-primary" data-copy="duplicate" onClick={() => onChoose('duplicate')}>
          Duplicate copy <Kbd k="D" />
        </button>
      </div>
    </Modal>
  );
}

export function CheckoutParts({
  handlers,
  onBillNo,
}: {
  handlers: MutableRefObject<CheckoutHandlers | null>;
  onBillNo: (billNo: string | null) => void;
}) {
  const { bill, dispatch, totals, setCurrentKey, requestFocus, flagship } = useBill();
  const dialogs = useDialogs();
  const toast = useToast();
  const printer = usePrint();
  const saver = useSaveBill(bill, totals, dispatch);
  const [open, setOpen] = useState(false);
  const [kind, setKind] = useState<BillKind>(printer.defaultKind);
  const [asking, setAsking] = useState<PrintDoc | null>(null);
  const pendingFormat = useRef<PrintFormat | undefined>(undefined);
  const printedOriginal = useRef(new Set<number>());
  const asked = useRef(false);
  const [attaching, setAttaching] = useState(false);

  // The local address of an attached image lives as long as the attachment.
  const imageUrl = bill.prescription?.url || null;
  useEffect(() => (imageUrl ? () => URL.revokeObjectURL(imageUrl) : undefined), [imageUrl]);

  const attached = (prescription: Prescription, file: File | null) => {
    const isImage = !!file && file.type.startsWith('image/');
    dispatch({
      type: 'set',
      patch: {
        prescription: {
          id: Number(prescription.id),
          name: file?.name || `Prescription #${prescription.id}`,
          isImage,
          url: isImage && file ? URL.createObjectURL(file) : '',
        },
      },
    });
    setAttaching(false);
    toast.success('Prescription attached.');
    requestFocus('search');
  };

  useStartFrom({ dispatch });

  const result = saver.result;
  useEffect(() => {
    if (!result) onBillNo(null);
    else if (result.kind === 'online') onBillNo(result.sale.bill_no || result.sale.invoice_no);
    else onBillNo(result.offlineNo);
  }, [result, onBillNo]);

  const resetSave = saver.reset;
  const startNew = useCallback(() => {
    setOpen(false);
    resetSave();
    dispatch({ type: 'reset', bill: initialBill() });
    setCurrentKey(null);
    requestFocus('search');
  }, [dispatch, requestFocus, resetSave, setCurrentKey]);

  const print = (format?: PrintFormat) => {
    const state: PrintState = {
      hasLines: bill.lines.length > 0,
      saved:
        bill.saved && result
          ? result.kind === 'online'
            ? {
                kind: 'online',
                saleId: Number(result.sale.id),
                printCount: Number(result.sale.print_count ?? 0),
                doc: saver.lastDoc ?? cartToPrintDoc(bill, totals, ESTIMATE_EXTRA),
              }
            : { kind: 'offline', doc: saver.lastDoc ?? cartToPrintDoc(bill, totals, ESTIMATE_EXTRA) }
          : null,
      printedOriginal: printedOriginal.current,
      lastDoc: saver.lastDoc,
    };
    const decision = printDecision(state);
    switch (decision.kind) {
      case 'ask':
        setAsking(decision.doc);
        pendingFormat.current = format;
        return;
      case 'original':
        printedOriginal.current.add(decision.saleId);
        printer.print(decision.doc, format, 'original', kind);
        return;
      case 'offline':
        printer.print(decision.doc, format, 'original', kind);
        return;
      case 'estimate':
        printer.print(cartToPrintDoc(bill, totals, ESTIMATE_EXTRA), format);
        return;
      case 'last':
        printer.print(decision.doc, format);
        return;
      case 'nothing':
        toast.info(NOTHING_TO_PRINT);
    }
  };

  const payment = async () => {
    if (bill.saved) {
      setOpen(true);
      return;
    }
    if (asked.current) return;
    if (prescriptionNeeded(bill.lines) && !bill.prescription && !flagship) {
      asked.current = true;
      const go = await dialogs.confirm(RX_MISSING_TEXT, { title: RX_MISSING_TITLE, confirmText: 'Continue' });
      asked.current = false;
      if (!go) return;
    }
    saver.clearErrors();
    setOpen(true);
  };

  handlers.current = {
    payment: () => void payment(),
    attachPrescription: () => setAttaching(true),
    print,
    afterNew: () => {
      setOpen(false);
      saver.reset();
    },
  };

  // A bill that stops being saved (reset or loaded by another part) closes its answer.
  useEffect(() => {
    if (!bill.saved && result) resetSave();
  }, [bill.saved, result, resetSave]);

  const closeDialog = () => {
    if (bill.saved) startNew();
    else setOpen(false);
  };

  return (
    <>
      <PaymentDialog
        open={open}
        grandTotal={totals.grandTotal}
        customerId={bill.customer_id}
        saving={saver.saving}
        errorHeading={saver.errorHeading}
        errorList={saver.errorList}
        onSave={(payments, change) => void saver.save(payments, change)}
        onClose={closeDialog}
        answer={
          bill.saved && result
            ? {
                title: answerTitle(result),
                view: <AnswerView result={result} kind={kind} onKind={setKind} onPrint={print} onNew={startNew} />,
              }
            : null
        }
      />
      <Modal open={attaching} onClose={() => setAttaching(false)} size="lg" title="Attach prescription">
        <PrescriptionForm
          doctorId={bill.doctor_id}
          medicines={bill.lines.map((l) => ({ name: l.name, quantity: l.quantity }))}
          requireFile
          onSaved={attached}
          onCancel={() => setAttaching(false)}
        />
      </Modal>
      {asking ? (
        <PrintAgainDialog
          onClose={() => setAsking(null)}
          onChoose={(copy) => {
            const doc = asking;
            setAsking(null);
            printer.print(doc, pendingFormat.current, copy, kind);
          }}
        />
      ) : null}
    </>
  );
}
