// Prescriptions: the register of recorded prescriptions with their follow-ups and files,
// and a new one recorded with the prescription form.
import { useQueryClient } from '@tanstack/react-query';
import { FileText } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { invalidatePrefixes, usePaged } from '../../core/data';
import { useTab } from '../../core/workspace';
import {
  Checkbox,
  Combobox,
  DataTable,
  Kbd,
  Modal,
  PageHeader,
  cls,
  formatDate,
  pagedTableProps,
  today,
  useShortcut,
  useToast,
  type Column,
  type ComboId,
} from '../../kit';
import { PrescriptionForm } from '../prescription/PrescriptionForm';
import type { Prescription } from '../prescription/prescription';
import { PrescriptionDetail } from './PrescriptionDetail';
import { followUpDue, registerIntent, registerParams } from './register-rules';
import './prescriptions.css';

function columns(day: string): Column<Prescription>[] {
  return [
    { key: 'prescription_date', label: 'Date', render: (p) => formatDate(p.prescription_date), csv: (p) => formatDate(p.prescription_date) },
    { key: 'patient', label: 'Patient', render: (p) => p.patient?.name || '-', csv: (p) => p.patient?.name ?? '' },
    { key: 'doctor', label: 'Doctor', render: (p) => p.doctor?.name || '-', csv: (p) => p.doctor?.name ?? '' },
    { key: 'sale', label: 'Sale', render: (p) => <span className="mono">{p.sale?.invoice_no ?? ''}</span>, csv: (p) => p.sale?.invoice_no ?? '' },
    {
      key: 'medicines',
      label: 'Medicines',
      render: (p) => (p.medicines ?? []).map((m) => m.name).join(', '),
      csv: (p) => (p.medicines ?? []).map((m) => m.name).join('; '),
    },
    { key: 'notes', label: 'Notes' },
    {
      key: 'follow_up_date',
      label: 'Follow-up',
      render: (p) => <span className={cls(followUpDue(p.follow_up_date, day) && 'rxr-due')}>{formatDate(p.follow_up_date)}</span>,
      csv: (p) => formatDate(p.follow_up_date),
    },
    {
      key: 'attachments',
      label: 'Files',
      align: 'right',
      render: (p) =>
        p.attachments && p.attachments.length ? (
          <span className="rxr-count">
            <FileText size={14} aria-hidden /> {p.attachments.length}
          </span>
        ) : null,
      csv: (p) => p.attachments?.length ?? 0,
    },
  ];
}

export default function PrescriptionsScreen() {
  const { params, nonce, active } = useTab();
  const toast = useToast();
  const client = useQueryClient();
  const [patient, setPatient] = useState<{ id: ComboId | null; label: string }>({ id: null, label: '' });
  const [followUp, setFollowUp] = useState(false);
  const [detailId, setDetailId] = useState<number | null>(null);
  const [adding, setAdding] = useState(false);

  const extra = useMemo(() => registerParams(patient.id === null ? null : Number(patient.id), followUp), [patient.id, followUp]);
  const paged = usePaged<Prescription>('/prescriptions', extra, { per_page: 25 });
  const { setPage } = paged;
  useEffect(() => setPage(1), [extra, setPage]);
  const list = useMemo(() => columns(today()), []);

  useShortcut('new', () => setAdding(true));

  // The tab's parameters are honoured each time the tab is opened again.
  useEffect(() => {
    const intent = registerIntent(params);
    if (intent.kind === 'detail') setDetailId(intent.id);
    else if (intent.kind === 'new') setAdding(true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [nonce]);

  return (
    <div className="page prescriptions">
      <PageHeader
        title="Prescriptions"
        sub={`${paged.total} records`}
        actions={
          <button type="button" className="btn btn-primary" onClick={() => setAdding(true)}>
            New prescription <Kbd action="new" />
          </button>
        }
      >
        <div className="rxr-filters">
          <Combobox<{ id: ComboId; name: string; phone?: string | null }>
            path="/patients"
            placeholder="All patients"
            aria-label="Patient"
            allowClear
            value={patient.id}
            valueLabel={patient.label}
            toOption={(row) => ({ id: row.id, label: row.name, sub: row.phone ?? undefined, raw: row })}
            onChange={(id, option) => setPatient({ id, label: option?.label ?? '' })}
          />
          <Checkbox label="Follow-up due (3 days)" checked={followUp} onChange={setFollowUp} />
        </div>
      </PageHeader>
      <DataTable<Prescription>
        tableId="prescriptions"
        exportName="prescriptions"
        columns={list}
        {...pagedTableProps(paged)}
        search={undefined}
        emptyText="No prescriptions yet."
        onRowOpen={(row) => setDetailId(row.id)}
      />
      {adding && active ? (
        <Modal open size="md" title="New prescription" initialFocus=".rx-drop" onClose={() => setAdding(false)}>
          <PrescriptionForm
            pickers
            onCancel={() => setAdding(false)}
            onSaved={(saved) => {
              setAdding(false);
              toast.success('Prescription saved.');
              void invalidatePrefixes(client, '/prescriptions');
              setDetailId(saved.id);
            }}
          />
        </Modal>
      ) : null}
      {detailId !== null && active ? <PrescriptionDetail key={detailId} id={detailId} onClose={() => setDetailId(null)} /> : null}
    </div>
  );
}
