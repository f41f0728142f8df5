// The record form in a dialog: `RecordForm` loads and saves through the Shop Server,
// `LocalForm` hands the body to its caller.
import { useCallback, useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { useSave, type RecordId } from '../../core/data';
import { apiClient, errorMessage, validationErrors } from '../../core/http';
import { useAuth } from '../../core/session';
import { Modal, type ModalSize } from '../dialogs/Modal';
import { Kbd, useShortcut } from '../keyboard/ShortcutProvider';
import { ErrorState, Loading } from '../states/States';
import { useToast } from '../toast/ToastProvider';
import { RecordFields } from './RecordFields';
import {
  formBody,
  numberProblems,
  recordToValues,
  valuesToBody,
  visibleFields,
  type FieldErrors,
  type FormField,
  type FormRecord,
  type FormValues,
} from './form-values';

export type BodyTransform = (body: FormRecord, isEdit: boolean) => FormRecord;

/** An id that names a saved record. */
export function hasRecordId(id: unknown): id is RecordId {
  return id !== null && id !== undefined && id !== '' && id !== 0 && id !== '0';
}

/** Save and confirm keys of the dialog; registered inside the dialog's own scope. */
function SaveKeys({ onSave }: { onSave: () => void }) {
  useShortcut('save', () => onSave());
  useShortcut('confirm', () => onSave());
  return null;
}

interface FormDialogProps {
  title: string;
  size: ModalSize;
  onClose: () => void;
  /** Loading, failed (the error), or ready. */
  state: 'loading' | 'ready' | { error: unknown };
  fields: readonly FormField[];
  values: FormValues;
  setValue: (key: string, value: unknown) => void;
  errors: FieldErrors;
  record?: FormRecord | null;
  busy: boolean;
  onSave: () => void;
  extra?: ReactNode;
}

function FormDialog({ title, size, onClose, state, fields, values, setValue, errors, record, busy, onSave, extra }: FormDialogProps) {
  const formId = `record-form-${useId().replace(/[^a-zA-Z0-9_-]/g, '')}`;
  const footer = (
    <>
      <button type="button" className="btn" onClick={onClose}>
        Cancel <Kbd action="close" />
      </button>
      {/* The button saves as Ctrl+S does: the browser's required check is for Enter in a field. */}
      <button type="button" className="btn btn-primary" disabled={busy || state !== 'ready'} onClick={onSave}>
        {busy ? 'Saving…' : 'Save'} <Kbd action="save" />
      </button>
    </>
  );
  return (
    <Modal open onClose={onClose} title={title} size={size} footer={footer}>
      <SaveKeys onSave={onSave} />
      {state === 'loading' ? (
        <Loading />
      ) : state !== 'ready' ? (
        <ErrorState error={state.error} />
      ) : (
        <form
          id={formId}
          onKeyDown={(event) => {
            // Enter in a field submits the form: the browser's required check first, then the save.
            if (event.key !== 'Enter' || event.defaultPrevented || !(event.target instanceof HTMLInputElement)) return;
            event.preventDefault();
            if (event.currentTarget.reportValidity()) onSave();
          }}
          onSubmit={(event) => {
            event.preventDefault();
            onSave();
          }}
        >
          <RecordFields fields={fields} values={values} setValue={setValue} errors={errors} record={record} />
          {extra}
        </form>
      )}
    </Modal>
  );
}

/**
 * The save step both forms share: one save at a time (a second Ctrl+S while one runs is
 * ignored), number fields checked first, 422 messages kept under their fields.
 */
function useSaveStep(send: () => Promise<void>, check: () => FieldErrors | string | null) {
  const toast = useToast();
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const [errors, setErrors] = useState<FieldErrors>({});
  const run = useCallback(async () => {
    if (running.current) return;
    const problem = check();
    if (typeof problem === 'string') {
      toast.error(problem);
      return;
    }
    if (problem && Object.keys(problem).length) {
      setErrors(problem);
      toast.error(Object.values(problem)[0][0]);
      return;
    }
    running.current = true;
    setBusy(true);
    setErrors({});
    try {
      await send();
    } catch (error) {
      setErrors(validationErrors(error));
      toast.error(errorMessage(error));
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, [send, check, toast]);
  return { busy, errors, setErrors, run };
}

export interface RecordFormProps {
  open: boolean;
  onClose: () => void;
  /** The server collection, relative to /api/v1. */
  path: string;
  fields: readonly FormField[];
  /** Edit this record; none for a new one. */
  id?: RecordId | null;
  /** The record word: "New {title}", "Edit {title}", "{title} saved". */
  title: string;
  onSaved?: (record: unknown) => void;
  size?: ModalSize;
  transform?: BodyTransform;
  /** Values of a new record. */
  initial?: FormRecord | null;
}

function OpenRecordForm({ onClose, path, fields, id, title, onSaved, size = 'lg', transform, initial }: Omit<RecordFormProps, 'open'>) {
  const { can } = useAuth();
  const toast = useToast();
  const isEdit = hasRecordId(id);
  const shown = visibleFields(fields, can, isEdit);
  const saver = useSave<{ data?: unknown }>(path);
  const [state, setState] = useState<FormDialogProps['state']>(isEdit ? 'loading' : 'ready');
  const [record, setRecord] = useState<FormRecord | null>(null);
  const [values, setValues] = useState<FormValues>(() => (isEdit ? {} : recordToValues(fields, initial)));

  // The schema and initial values are read when the form opens (or the id or path change).
  const opening = useRef({ fields, initial });
  opening.current = { fields, initial };

  const save = useCallback(async () => {
    let body = valuesToBody(shown, values);
    if (transform) body = transform(body, isEdit);
    const answer = await saver.mutateAsync({ id: isEdit ? id : null, body });
    toast.success(`${title} saved`);
    onSaved?.(answer?.data);
    onClose();
  }, [shown, values, transform, isEdit, saver, id, toast, title, onSaved, onClose]);
  const check = useCallback(() => numberProblems(shown, values), [shown, values]);
  const step = useSaveStep(save, check);
  const { setErrors } = step;

  useEffect(() => {
    setErrors({});
    if (!isEdit) {
      setRecord(null);
      setValues(recordToValues(opening.current.fields, opening.current.initial));
      setState('ready');
      return;
    }
    let live = true;
    setState('loading');
    apiClient
      .get<{ data?: FormRecord }>(`${path}/${String(id)}`)
      .then((response) => {
        if (!live) return;
        const loaded = response.data?.data ?? {};
        setRecord(loaded);
        setValues(recordToValues(opening.current.fields, loaded));
        setState('ready');
      })
      .catch((error: unknown) => {
        if (live) setState({ error });
      });
    return () => {
      live = false;
    };
  }, [path, id, isEdit, setErrors]);

  const setValue = useCallback((key: string, value: unknown) => setValues((all) => ({ ...all, [key]: value })), []);

  return (
    <FormDialog
      title={`${isEdit ? 'Edit' : 'New'} ${title}`}
      size={size}
      onClose={onClose}
      state={state}
      fields={shown}
      values={values}
      setValue={setValue}
      errors={step.errors}
      record={record}
      busy={step.busy}
      onSave={() => {
        // Nothing to save while loading or after a failed load.
        if (state === 'ready') void step.run();
      }}
    />
  );
}

/** A dialog that loads a record (with an id), and saves it with POST or PUT on the path. */
export function RecordForm({ open, ...rest }: RecordFormProps) {
  return open ? <OpenRecordForm {...rest} /> : null;
}

export interface LocalFormProps {
  open: boolean;
  onClose: () => void;
  title: string;
  fields: readonly FormField[];
  /** The record to edit (editing when it has an id), or the values of a new one. */
  record?: FormRecord | null;
  /** Saves the body; a rejection keeps the dialog open with its 422 messages under the fields. */
  onSubmit: (body: FormRecord, isEdit: boolean) => Promise<unknown>;
  size?: ModalSize;
  /** Extra content below the fields, given the field errors. */
  extra?: (errors: FieldErrors) => ReactNode;
  /** A text that blocks saving (shown as an error toast), or nothing. */
  extraValid?: () => string | null | undefined | false;
}

function OpenLocalForm({ onClose, title, fields, record, onSubmit, size = 'lg', extra, extraValid }: Omit<LocalFormProps, 'open'>) {
  const { can } = useAuth();
  const toast = useToast();
  const isEdit = hasRecordId(record?.id);
  const shown = visibleFields(fields, can, isEdit);
  const [values, setValues] = useState<FormValues>(() => recordToValues(fields, record));

  const save = useCallback(async () => {
    await onSubmit(formBody(shown, values), isEdit);
    toast.success(`${title} saved`);
    onClose();
  }, [onSubmit, shown, values, isEdit, toast, title, onClose]);
  const check = useCallback(() => extraValid?.() || numberProblems(shown, values), [extraValid, shown, values]);
  const step = useSaveStep(save, check);
  const setValue = useCallback((key: string, value: unknown) => setValues((all) => ({ ...all, [key]: value })), []);

  return (
    <FormDialog
      title={`${isEdit ? 'Edit' : 'New'} ${title}`}
      size={size}
      onClose={onClose}
      state="ready"
      fields={shown}
      values={values}
      setValue={setValue}
      errors={step.errors}
      record={record}
      busy={step.busy}
      onSave={() => void step.run()}
      extra={extra?.(step.errors)}
    />
  );
}

/** The record form for callers that save by themselves; filled from `record` each time it opens. */
export function LocalForm({ open, ...rest }: LocalFormProps) {
  return open ? <OpenLocalForm {...rest} /> : null;
}
