import { Check } from 'lucide-react';
import { cls } from '../../kit';
import { STEP_LABELS } from './wizard';

/** The five steps; step 0 (a job loading) shows as step 1. */
export function ImportStepper({ step }: { step: number }) {
  const current = Math.max(1, step);
  return (
    <ol className="imp-stepper" aria-label="Import steps">
      {STEP_LABELS.map((label, index) => {
        const n = index + 1;
        const done = n < current;
        const here = n === current;
        return (
          <li key={label} className={cls(done && 'done', here && 'current')} aria-current={here ? 'step' : undefined}>
            <span className="imp-step-no">{done ? <Check size={13} aria-hidden /> : n}</span>
            <span className="imp-step-label">{label}</span>
          </li>
        );
      })}
    </ol>
  );
}
