// One prescription in a dialog: its head, medicines, notes and files.
import { useOne } from '../../core/data';
import { useTab } from '../../core/workspace';
import { ErrorState, Loading, Modal, formatDate, formatDateTime } from '../../kit';
import type { Prescription } from '../prescription/prescription';
import { AttachmentRow } from './AttachmentRow';

export function PrescriptionDetail({ id, onClose }: { id: number; onClose: () => void }) {
  const { open } = useTab();
  const query = useOne<Prescription>('/prescriptions', id);
  const p = query.data;
  return (
    <Modal open size="lg" title="Prescription" onClose={onClose}>
      {query.isLoading ? <Loading /> : null}
      {query.isError ? <ErrorState error={query.error} onRetry={() => void query.refetch()} /> : null}
      {p ? (
        <div className="rxr-detail">
          <dl className="rxr-head">
            <div>
              <dt>Date</dt>
              <dd>{formatDate(p.prescription_date)}</dd>
            </div>
            <div>
              <dt>Patient</dt>
              <dd>
                {p.patient?.name || '-'}
                {p.patient?.phone ? ` · ${p.patient.phone}` : ''}
              </dd>
            </div>
            <div>
              <dt>Doctor</dt>
              <dd>{p.doctor?.name || '-'}</dd>
            </div>
            <div>
              <dt>Sale</dt>
              <dd>
                {p.sale ? (
                  <button type="button" className="btn btn-sm btn-link mono" onClick={() => open('sales-history', { saleId: p.sale!.id })}>
                    {p.sale.invoice_no}
                  </button>
                ) : (
                  '-'
                )}
              </dd>
            </div>
            <div>
              <dt>Follow-up</dt>
              <dd>{p.follow_up_date ? formatDate(p.follow_up_date) : '-'}</dd>
            </div>
            <div>
              <dt>Recorded</dt>
              <dd>{formatDateTime(p.created_at)}</dd>
            </div>
          </dl>
          <h4>Medicines</h4>
          {p.medicines && p.medicines.length ? (
            <table className="table">
              <thead>
                <tr>
                  <th>Medicine</th>
                  <th>Qty</th>
                  <th>Dosage</th>
                  <th>Frequency</th>
                  <th>Duration</th>
                </tr>
              </thead>
              <tbody>
                {p.medicines.map((m, i) => {
                  const more = m as { dosage?: string; frequency?: string; duration?: string };
                  return (
                    <tr key={i}>
                      <td>{m.name}</td>
                      <td>{m.quantity ?? ''}</td>
                      <td>{more.dosage ?? ''}</td>
                      <td>{more.frequency ?? ''}</td>
                      <td>{more.duration ?? ''}</td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          ) : (
            <p className="muted">No medicines recorded.</p>
          )}
          {p.notes ? (
            <>
              <h4>Notes</h4>
              <p className="rxr-notes">{p.notes}</p>
            </>
          ) : null}
          <h4>Attachments</h4>
          {p.attachments && p.attachments.length ? (
            <ul className="rxr-files">
              {p.attachments.map((file) => (
                <AttachmentRow key={file.id} file={file} />
              ))}
            </ul>
          ) : (
            <p className="muted">No files attached.</p>
          )}
        </div>
      ) : null}
    </Modal>
  );
}
