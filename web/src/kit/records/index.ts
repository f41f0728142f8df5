export { recordToValues, valuesToBody, formBody, visibleFields, numberProblems } from './form-values';
export type {
  FieldErrors,
  FormField,
  FormFieldLookup,
  FormFieldOption,
  FormFieldType,
  FormRecord,
  FormValues,
} from './form-values';
export { RecordFields } from './RecordFields';
export type { RecordFieldsProps } from './RecordFields';
export { LocalForm, RecordForm } from './RecordForm';
export type { BodyTransform, LocalFormProps, RecordFormProps } from './RecordForm';
export { MasterCrud } from './MasterCrud';
export type { MasterCrudProps, MasterRow } from './MasterCrud';
