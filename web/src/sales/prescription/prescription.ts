// Recording a prescription at the Shop Server: the accepted files, the multipart body in its
// fixed part order, and the request itself.
import { apiClient } from '../../core/http';

export const PRESCRIPTION_TYPES = ['image/jpeg', 'image/png', 'image/webp', 'application/pdf'] as const;
export const PRESCRIPTION_MAX_BYTES = 10_485_760;
export const TYPE_REFUSED = 'Only JPG, PNG, WEBP images or PDF files are allowed.';
export const TOO_LARGE = 'File is larger than 10 MB.';
export const FILE_REQUIRED = 'Attach the prescription image or PDF.';

export interface PrescribedMedicine {
  name: string;
  quantity?: number | string | null;
}

export interface PrescriptionInput {
  patient_id: number | string | null;
  doctor_id: number | string | null;
  prescription_date: string;
  medicines?: readonly PrescribedMedicine[];
  notes?: string;
  follow_up_date: string | null;
  file?: File | null;
}

export interface PrescriptionAttachment {
  id: number;
  original_name: string;
  mime: string;
  size: number;
}

export interface Prescription {
  id: number;
  prescription_date: string;
  patient?: { name?: string | null; phone?: string | null } | null;
  doctor?: { name?: string | null } | null;
  sale?: { id: number; invoice_no?: string | null } | null;
  medicines?: PrescribedMedicine[];
  notes?: string | null;
  follow_up_date?: string | null;
  attachments?: PrescriptionAttachment[];
  created_at?: string;
}

/** Why a file cannot be taken, or null when it can. */
export function fileProblem(file: Pick<File, 'type' | 'size'>): string | null {
  if (!(PRESCRIPTION_TYPES as readonly string[]).includes(file.type)) return TYPE_REFUSED;
  if (file.size > PRESCRIPTION_MAX_BYTES) return TOO_LARGE;
  return null;
}

/** A file's size as whole kilobytes: 1536 bytes is "2 KB", 400 bytes "0 KB". */
export function sizeText(bytes: number): string {
  return `${Math.round(bytes / 1024)} KB`;
}

/** "A × 10, B": each name, with its quantity when it is not 0 or empty. */
export function medicinesText(medicines: readonly PrescribedMedicine[]): string {
  return medicines
    .map((m) => {
      const q = m.quantity;
      const shown = q !== null && q !== undefined && q !== '' && Number(q) !== 0;
      return shown ? `${m.name} × ${q}` : m.name;
    })
    .join(', ');
}

function present(value: unknown): boolean {
  return value !== null && value !== undefined && value !== '';
}

/** The multipart body: the parts in this order, each only when it is set. */
export function prescriptionFormData(input: PrescriptionInput): FormData {
  const form = new FormData();
  if (present(input.patient_id)) form.append('patient_id', String(input.patient_id));
  if (present(input.doctor_id)) form.append('doctor_id', String(input.doctor_id));
  form.append('prescription_date', input.prescription_date);
  if (input.medicines && input.medicines.length > 0) form.append('medicines', JSON.stringify(input.medicines));
  if (input.notes) form.append('notes', input.notes);
  if (present(input.follow_up_date)) form.append('follow_up_date', String(input.follow_up_date));
  if (input.file) form.append('file', input.file, input.file.name);
  return form;
}

/** POST /prescriptions; answers the stored prescription. Failures reach the caller unchanged. */
export async function postPrescription(input: PrescriptionInput): Promise<Prescription> {
  const { data } = await apiClient.post<{ data: Prescription }>('/prescriptions', prescriptionFormData(input));
  return data.data;
}
