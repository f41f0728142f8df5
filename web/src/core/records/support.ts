/** A support ticket as both ticket interfaces send it. */
export interface SupportTicket {
  id: number;
  ticket_no: string;
  subject: string;
  category: string;
  priority: string;
  status: string;
  created_at: string;
  last_reply_at?: string | null;
  messages_count?: number;
  company_id?: number;
  company?: { name: string; phone?: string | null };
  user?: { name: string; email?: string | null };
  assignee?: { name: string } | null;
  messages?: { id: number; body: string; is_staff: boolean; user?: { name: string } | null; created_at: string }[];
}

/** A company's deletion, from the request to the purge. */
export interface DeletionRequest {
  id: number;
  company_id: number;
  company_name: string;
  status: 'requested' | 'verified' | 'archived' | 'scheduled' | 'deleted' | 'cancelled' | string;
  reason?: string | null;
  retention_days?: number | null;
  created_at: string;
  scheduled_for?: string | null;
  notified_at?: string | null;
  archive_backup_id?: number | null;
  deleted_at_final?: string | null;
}
