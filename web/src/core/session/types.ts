// The signed-in session as GET /auth/me answers it (and a sign-in without its token).

import type { CompanySettings } from '../records';

export interface SessionPreferences {
  theme?: 'light' | 'dark' | null;
  /** The native profile's key overrides. */
  shortcuts?: Record<string, string> | null;
  /** Key overrides by compatibility profile. */
  shortcut_profiles?: Record<string, Record<string, string> | null> | null;
  [key: string]: unknown;
}

export interface SessionUser {
  id: number;
  name: string;
  email?: string | null;
  is_super_admin?: boolean;
  preferences?: SessionPreferences | null;
  platform_role_label?: string | null;
  [key: string]: unknown;
}

export interface SessionCompany {
  id: number;
  name: string;
  settings?: CompanySettings | null;
  [key: string]: unknown;
}

export interface SessionBranch {
  id: number;
  name: string;
  code?: string | null;
  /** The working branch also carries what a printed bill's header reads. */
  address?: string | null;
  phone?: string | null;
  gstin?: string | null;
  drug_licence_no?: string | null;
}

export interface SessionSecurity {
  /** 0 or absent: no idle sign-out. */
  idle_timeout_minutes?: number | null;
  must_setup_two_factor?: boolean;
}

export interface Session {
  user: SessionUser;
  company?: SessionCompany | null;
  branch?: SessionBranch | null;
  branches?: SessionBranch[];
  permissions?: string[];
  financial_year?: { name: string; start_date: string; end_date: string } | null;
  security?: SessionSecurity | null;
  compatibility?: Record<string, unknown> | null;
  experience_prompt?: boolean;
  platform_abilities?: string[];
  platform_domain?: string | null;
  [key: string]: unknown;
}

/** The server's answer when a second sign-in step is due. */
export interface TwoFactorChallenge {
  two_factor: true;
  challenge_token: string;
}

/** A permission text, a list of which any one suffices, or nothing (every signed-in user). */
export type Requirement = string | readonly string[] | null | undefined;
