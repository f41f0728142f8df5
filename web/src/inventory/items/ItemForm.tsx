// The item form: every field of an item in one keyboard dialog. Enter in a field goes through
// the browser's check of the required inputs; Save and Ctrl+S leave the checking to the server.
import { useCallback, useEffect, useId, useMemo, useRef, useState } from 'react';
import { useList, useSave } from '../../core/data';
import { apiClient, errorMessage, validationErrors } from '../../core/http';
import {
  ErrorState,
  Kbd,
  Loading,
  Modal,
  RecordFields,
  numberProblems,
  useShortcut,
  useToast,
  type FieldErrors,
  type FormRecord,
  type FormValues,
} from '../../kit';
import { ITEM_FIELDS, applyTaxChoice, itemFieldsFor, itemFormValues, itemRequestBody, type TaxChoice } from './item-form';

export interface ItemFormProps {
  open: boolean;
  /** The item to edit; null for a new item. */
  id: number | null;
  onClose: () => void;
}

function SaveKeys({ onSave }: { onSave: () => void }) {
  useShortcut('save', () => onSave());
  useShortcut('confirm', () => onSave());
  return null;
}

type LoadState = 'loading' | 'ready' | { error: unknown };

function OpenItemForm({ id, onClose }: Omit<ItemFormProps, 'open'>) {
  const toast = useToast();
  const isEdit = id !== null;
  const formId = `item-form-${useId().replace(/[^a-zA-Z0-9_-]/g, '')}`;
  const saver = useSave<{ data?: unknown }>('/items');
  const taxList = useList<{ data?: TaxChoice[] }>('/taxes', { per_page: 200 }, { staleTime: 60_000 });
  const taxes = useMemo(() => taxList.data?.data ?? [], [taxList.data]);

  const [state, setState] = useState<LoadState>(isEdit ? 'loading' : 'ready');
  const [item, setItem] = useState<FormRecord | null>(null);
  const [values, setValues] = useState<FormValues>(() => itemFormValues(ITEM_FIELDS));
  const [errors, setErrors] = useState<FieldErrors>({});
  const [busy, setBusy] = useState(false);
  const running = useRef(false);

  useEffect(() => {
    setErrors({});
    if (id === null) return;
    let live = true;
    setState('loading');
    apiClient
      .get<{ data?: FormRecord }>(`/items/${id}`)
      .then((answer) => {
        if (!live) return;
        const loaded = answer.data?.data ?? {};
        setItem(loaded);
        setValues(itemFormValues(ITEM_FIELDS, loaded));
        setState('ready');
      })
      .catch((error: unknown) => {
        if (live) setState({ error });
      });
    return () => {
      live = false;
    };
  }, [id]);

  const setValue = useCallback(
    (key: string, value: unknown) =>
      setValues((all) => (key === 'tax_id' ? applyTaxChoice(all, value, taxes) : { ...all, [key]: value })),
    [taxes],
  );

  const save = useCallback(async () => {
    if (running.current || state !== 'ready') return;
    const problems = numberProblems(ITEM_FIELDS, values);
    if (Object.keys(problems).length) {
      setErrors(problems);
      toast.error(Object.values(problems)[0][0]);
      return;
    }
    running.current = true;
    setBusy(true);
    setErrors({});
    try {
      await saver.mutateAsync({ id: isEdit ? id : null, body: itemRequestBody(ITEM_FIELDS, values) });
      toast.success('Item saved');
      onClose();
    } catch (error) {
      setErrors(validationErrors(error));
      toast.error(errorMessage(error));
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, [state, values, saver, isEdit, id, toast, onClose]);

  // The tax lookup's label follows the choice made here, from the loaded list of taxes.
  const record = useMemo<FormRecord>(() => {
    const tax = taxes.find((t) => String(t.id) === String(values.tax_id));
    return { ...(item ?? {}), tax_id: values.tax_id, tax: tax ? { id: tax.id, name: tax.name } : null };
  }, [item, taxes, values.tax_id]);
  const fields = useMemo(() => itemFieldsFor(values), [values]);
  const name = typeof item?.name === 'string' ? item.name : '';
  const externalRef = isEdit && item?.external_ref ? String(item.external_ref) : '';

  const footer = (
    <>
      <button type="button" className="btn" onClick={onClose}>
        Cancel <Kbd action="close" />
      </button>
      <button type="button" className="btn btn-primary" disabled={busy || state !== 'ready'} onClick={() => void save()}>
        {busy ? 'Saving…' : 'Save'} <Kbd action="save" />
      </button>
    </>
  );
  return (
    <Modal open onClose={onClose} title={isEdit ? `Edit item${name ? ` - ${name}` : ''}` : 'New item'} size="xl" footer={footer}>
      <SaveKeys onSave={() => void save()} />
      {state === 'loading' ? (
        <Loading />
      ) : state !== 'ready' ? (
        <ErrorState error={state.error} />
      ) : (
        <form
          id={formId}
          onSubmit={(event) => {
            event.preventDefault();
            void save();
          }}
        >
          {/* Enter in a field submits through this button, after the browser's required check. */}
          <button type="submit" tabIndex={-1} aria-hidden="true" style={{ display: 'none' }} />
          <RecordFields fields={fields} values={values} setValue={setValue} errors={errors} record={record} />
          {externalRef ? (
            <p className="muted small">
              External ref (import source): <span className="mono">{externalRef}</span>
            </p>
          ) : null}
        </form>
      )}
    </Modal>
  );
}

export function ItemForm({ open, ...rest }: ItemFormProps) {
  return open ? <OpenItemForm {...rest} /> : null;
}
