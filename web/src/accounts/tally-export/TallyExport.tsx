// The period's vouchers as a Tally import file, with the steps to import it.
import { useRef, useState } from 'react';
import { saveBlob } from '../../core/download';
import { errorMessage, fetchBlob } from '../../core/http';
import { Checkbox, DateRange, PageHeader, defaultDateRange, readFailure, useToast, type DateRangeValue } from '../../kit';
import { IMPORT_STEPS, tallyFileName, tallyParams } from './tally-export';
import './tally-export.css';

export default function TallyExport() {
  const toast = useToast();
  const [range, setRange] = useState<DateRangeValue>(() => defaultDateRange());
  const [masters, setMasters] = useState(true);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);

  const create = async () => {
    // A second press before the first render of the busy state sends nothing.
    if (running.current) return;
    running.current = true;
    setBusy(true);
    const { from, to } = range;
    try {
      const { blob } = await fetchBlob('/tally-export', tallyParams(from, to, masters)).catch(readFailure);
      saveBlob(blob, tallyFileName(from, to));
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  return (
    <div className="page tally-export">
      <PageHeader title="Create XML to transfer data to Tally" />
      <div className="card tally-card">
        <DateRange value={range} onChange={setRange} />
        <Checkbox label="Include ledger masters (create missing ledgers in Tally)" checked={masters} onChange={setMasters} />
        <div>
          <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void create()}>
            {busy ? 'Creating…' : 'Create XML'}
          </button>
        </div>
        <ol className="tally-steps">
          {IMPORT_STEPS.map((step) => (
            <li key={step}>{step}</li>
          ))}
        </ol>
      </div>
    </div>
  );
}
