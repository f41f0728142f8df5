import type { DeletionRequest } from '../../core/records';

/** The company's deletion request and its actions (built with the deletion workflow). */
export function CompanyDeletionTab(_props: {
  company: { id: number; name: string; status?: string };
  deletion: DeletionRequest | null;
  onChanged: () => void;
}) {
  return null;
}
