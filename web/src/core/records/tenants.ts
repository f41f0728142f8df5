/** A shop company hosted on the platform, as the console reads it. */
export interface Tenant {
  id: number;
  name: string;
  code: string | null;
  legal_name?: string | null;
  owner_name?: string | null;
  gstin?: string | null;
  drug_licence_no?: string | null;
  phone?: string | null;
  email?: string | null;
  address?: string | null;
  city?: string | null;
  state?: string | null;
  state_code?: string | null;
  pincode?: string | null;
  subdomain?: string | null;
  domain?: string | null;
  web_address?: string | null;
  users_count?: number;
  is_active: boolean;
  is_demo?: boolean;
  deleted_at?: string | null;
  suspended_reason?: string | null;
  created_at: string;
  last_activity_at?: string | null;
}
