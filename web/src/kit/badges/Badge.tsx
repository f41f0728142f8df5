import type { ReactNode } from 'react';
import { humanize } from '../format/format';

export type BadgeTone = 'green' | 'yellow' | 'blue' | 'orange' | 'red' | 'purple' | 'gray';

export function Badge({ tone = 'gray', title, children }: { tone?: BadgeTone; title?: string; children?: ReactNode }) {
  return (
    <span className={`badge badge-${tone}`} title={title}>
      {children}
    </span>
  );
}

const TONE_WORDS: Record<Exclude<BadgeTone, 'gray'> | 'gray', string[]> = {
  green: ['final', 'completed', 'valid', 'paid', 'approved', 'active', 'created', 'present', 'received', 'synced', 'imported', 'success', 'create'],
  yellow: ['warning', 'pending', 'draft', 'preview', 'partial', 'half_day'],
  blue: ['mapping', 'sent', 'committing', 'leave', 'updated', 'update'],
  orange: ['late'],
  red: ['error', 'failed', 'cancelled', 'rejected', 'absent', 'expired', 'revoked'],
  purple: ['duplicate'],
  gray: ['unchanged', 'skip', 'skipped'],
};

/** Status word → badge tone; any other word is gray. */
export const STATUS_TONES: Readonly<Record<string, BadgeTone>> = Object.fromEntries(
  Object.entries(TONE_WORDS).flatMap(([tone, words]) => words.map((w) => [w, tone as BadgeTone])),
);

export function statusTone(status: string): BadgeTone {
  return STATUS_TONES[status] ?? STATUS_TONES[status.toLowerCase()] ?? 'gray';
}

export function StatusBadge({ status }: { status?: string | null }) {
  if (!status) return null;
  return <Badge tone={statusTone(status)}>{humanize(status)}</Badge>;
}

export function ScheduleBadges({ schedule, rx }: { schedule?: string | null; rx?: boolean | null }) {
  if (!schedule && !rx) return null;
  const upper = (schedule ?? '').toUpperCase();
  const tone: BadgeTone = upper === 'X' || upper === 'H1' ? 'red' : upper === 'H' ? 'orange' : 'blue';
  return (
    <>
      {schedule ? (
        <Badge tone={tone} title={`Schedule ${schedule}`}>
          {schedule}
        </Badge>
      ) : null}
      {rx ? (
        <Badge tone="purple" title="Prescription required">
          Rx
        </Badge>
      ) : null}
    </>
  );
}
