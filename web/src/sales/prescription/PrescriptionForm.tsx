// The one form that records a prescription: a photo, scan or PDF, the patient and doctor,
// the dates, notes and the medicines it covers. Its caller closes the dialog around it.
import { FileText, Upload, X } from 'lucide-react';
import { useEffect, useRef, useState, type DragEvent } from 'react';
import { errorMessage, validationErrors } from '../../core/http';
import { Combobox, Field, Spinner, cls, firstError, today, type ComboId } from '../../kit';
import {
  FILE_REQUIRED,
  PRESCRIPTION_TYPES,
  fileProblem,
  medicinesText,
  postPrescription,
  sizeText,
  type PrescribedMedicine,
  type Prescription,
} from './prescription';
import './prescription.css';

export interface PrescriptionFormProps {
  /** Show the patient and doctor pickers. */
  pickers?: boolean;
  /** The doctor without pickers; the doctor picker's first value with them. */
  doctorId?: number | string | null;
  medicines?: readonly PrescribedMedicine[];
  requireFile?: boolean;
  onSaved: (prescription: Prescription, file: File | null) => void;
  onCancel?: () => void;
}

interface Picked {
  id: ComboId | null;
  label: string;
}

export function PrescriptionForm({ pickers = false, doctorId, medicines, requireFile = false, onSaved, onCancel }: PrescriptionFormProps) {
  const chooser = useRef<HTMLInputElement>(null);
  const [file, setFile] = useState<File | null>(null);
  const [preview, setPreview] = useState<string | null>(null);
  const [date, setDate] = useState(() => today());
  const [followUp, setFollowUp] = useState('');
  const [notes, setNotes] = useState('');
  const [patient, setPatient] = useState<Picked>({ id: null, label: '' });
  const [doctor, setDoctor] = useState<Picked>({ id: doctorId ?? null, label: '' });
  const [dragging, setDragging] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [fieldErrors, setFieldErrors] = useState<Record<string, string[]>>({});

  // An image's local address lives as long as the file is chosen and the form is shown.
  useEffect(() => {
    if (!file || !file.type.startsWith('image/')) {
      setPreview(null);
      return;
    }
    const url = URL.createObjectURL(file);
    setPreview(url);
    return () => URL.revokeObjectURL(url);
  }, [file]);

  const take = (chosen: File | null | undefined) => {
    setError(null);
    if (!chosen) return;
    const problem = fileProblem(chosen);
    if (problem) {
      setError(problem);
      return;
    }
    setFile(chosen);
  };

  const browse = () => chooser.current?.click();

  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    setDragging(false);
    take(event.dataTransfer?.files?.[0]);
  };

  const save = async () => {
    if (saving) return;
    if (requireFile && !file) {
      setError(FILE_REQUIRED);
      return;
    }
    setSaving(true);
    setError(null);
    setFieldErrors({});
    try {
      const trimmed = notes.trim();
      const stored = await postPrescription({
        patient_id: pickers ? patient.id : null,
        doctor_id: pickers ? doctor.id : (doctorId ?? null),
        prescription_date: date || today(),
        medicines,
        ...(trimmed ? { notes: trimmed } : {}),
        follow_up_date: followUp || null,
        file,
      });
      onSaved(stored, file);
    } catch (failure) {
      setFieldErrors(validationErrors(failure));
      setError(errorMessage(failure));
    } finally {
      setSaving(false);
    }
  };

  const listed = medicines && medicines.length > 0 ? medicinesText(medicines) : '';
  return (
    <form
      className="rx-form"
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <div
        className={cls('rx-drop', dragging && 'rx-drop-over')}
        role="button"
        tabIndex={0}
        aria-label="Prescription file"
        data-autofocus=""
        onClick={browse}
        onKeyDown={(event) => {
          if (event.key !== ' ' && event.key !== 'Spacebar') return;
          event.preventDefault();
          browse();
        }}
        onDragEnter={(event) => {
          event.preventDefault();
          setDragging(true);
        }}
        onDragOver={(event) => {
          event.preventDefault();
          setDragging(true);
        }}
        onDragLeave={() => setDragging(false)}
        onDrop={onDrop}
      >
        {file ? (
          <div className="rx-file">
            {preview ? <img src={preview} alt="Prescription preview" className="rx-preview" /> : <FileText size={32} aria-hidden />}
            <span>
              <b>{file.name}</b> <span className="muted">{sizeText(file.size)}</span>
            </span>
            <button
              type="button"
              className="icon-btn"
              aria-label="Remove file"
              title="Remove file"
              onClick={(event) => {
                event.stopPropagation();
                setFile(null);
              }}
            >
              <X size={14} />
            </button>
          </div>
        ) : (
          <>
            <Upload size={24} aria-hidden />
            <span>Drop prescription image / PDF here, or click (Space) to browse</span>
            <span className="small muted">JPG, PNG, WEBP or PDF · max 10 MB</span>
          </>
        )}
        <input
          ref={chooser}
          type="file"
          hidden
          data-testid="rx-file-input"
          accept={PRESCRIPTION_TYPES.join(',')}
          onClick={(event) => event.stopPropagation()}
          onChange={(event) => {
            take(event.target.files?.[0]);
            event.target.value = '';
          }}
        />
      </div>
      {firstError(fieldErrors.file) ? <span className="field-error">{firstError(fieldErrors.file)}</span> : null}

      <div className="form-grid">
        {pickers ? (
          <>
            <Field label="Patient" span={2}>
              <Combobox
                path="/patients"
                aria-label="Patient"
                placeholder="Search patient"
                value={patient.id}
                valueLabel={patient.label}
                onChange={(id, option) => setPatient({ id, label: option?.label ?? '' })}
              />
            </Field>
            <Field label="Doctor" span={2}>
              <Combobox
                path="/doctors"
                aria-label="Doctor"
                placeholder="Search doctor"
                value={doctor.id}
                valueLabel={doctor.label}
                onChange={(id, option) => setDoctor({ id, label: option?.label ?? '' })}
              />
            </Field>
          </>
        ) : null}
        <Field label="Prescription date" error={fieldErrors.prescription_date}>
          <input className="input" type="date" max={today()} value={date} onChange={(e) => setDate(e.target.value)} />
        </Field>
        <Field label="Follow-up date" error={fieldErrors.follow_up_date}>
          <input className="input" type="date" min={date || undefined} value={followUp} onChange={(e) => setFollowUp(e.target.value)} />
        </Field>
        <Field label="Notes" span={2} error={fieldErrors.notes}>
          <input className="input" maxLength={2000} placeholder="Optional" value={notes} onChange={(e) => setNotes(e.target.value)} />
        </Field>
      </div>

      {listed ? <p className="small muted">{`Medicines recorded: ${listed}`}</p> : null}
      {error ? (
        <div className="alert alert-error" role="alert">
          {error}
        </div>
      ) : null}
      <div className="rx-actions">
        {onCancel ? (
          <button type="button" className="btn" onClick={onCancel}>
            Cancel
          </button>
        ) : null}
        <button type="submit" className="btn btn-primary" disabled={saving}>
          {saving ? <Spinner /> : <Upload size={14} aria-hidden />} Save prescription
        </button>
      </div>
    </form>
  );
}
