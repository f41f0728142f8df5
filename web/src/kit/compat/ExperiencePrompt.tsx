// The first-run question "Coming from another pharmacy software?": shown while the session asks
// for it; an answer sets the company's profile on the server (closing counts as "Decide later").
import { useState } from 'react';
import { apiClient, errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { Modal } from '../dialogs/Modal';
import { useToast } from '../toast/ToastProvider';
import './compat.css';

export interface ExperienceChoice {
  choice: string;
  coverage?: 'full';
  title: string;
  text: string;
}

export const EXPERIENCE_CHOICES: readonly ExperienceChoice[] = [
  {
    choice: 'samarth',
    coverage: 'full',
    title: 'SM-style workflow',
    text: 'SM header menu (Data Entry · Report Printing · Query · Utilities · Window) with its shortcuts like Ctrl+S Sales Invoice, Ctrl+P Purchases, Ctrl+E Item Master. Only the top menu changes - colours, sidebar and screens stay Quillmere.',
  },
  {
    choice: 'eco_green',
    coverage: 'full',
    title: 'Ecog-style workflow',
    text: 'Ecog header menu (Sales / Accounts / Stock Transfer / Purchase / Control Related), F2 Sales Invoice, F3 Purchase, F4 Credit Note, F7 Add / F8 Modify / F12 Save. Only the top menu changes.',
  },
  {
    choice: 'marg',
    coverage: 'full',
    title: 'Mrgerp-style workflow',
    text: 'Mrgerp header menu (Masters · Transactions · Accounts · Books · Stocks · Daily Reports · Final Reports · Reports · Utilities) with Ctrl+W save, Alt+P print, Ctrl+I item list, Ctrl+L party list. Only the top menu changes.',
  },
  {
    choice: 'medivision',
    coverage: 'full',
    title: 'Medivs-style workflow',
    text: 'Medivs header menu (Masters · Voucher Entry · Display (Reports) · Controls) and the voucher keys F4 Contra, F5 Payment, F6 Receipt, F7 Journal, F8 Sale, F9 Purchase, F10 Misc. Only the top menu changes.',
  },
  { choice: 'quillmere', title: 'Quillmere (recommended for new users)', text: 'The native Quillmere menus, dashboard and F-key shortcuts.' },
  {
    choice: 'later',
    title: 'Decide later',
    text: 'Keep the current layout. You can change it any time in System ▸ UI & Compatibility.',
  },
];

export const EXPERIENCE_CHANGED = 'Experience changed - menus, names and shortcuts updated. Your data is unchanged.';

/** The first-run question, while the session's `experience_prompt` is true and it is unanswered. */
export function ExperiencePrompt() {
  const { session, refresh } = useAuth();
  const toast = useToast();
  const [busy, setBusy] = useState(false);
  const [answered, setAnswered] = useState(false);
  if (session?.experience_prompt !== true || answered) return null;

  const answer = async (choice: ExperienceChoice) => {
    if (busy) return;
    setBusy(true);
    try {
      await apiClient.post('/compatibility/experience', choice.coverage ? { choice: choice.choice, coverage: choice.coverage } : { choice: choice.choice });
    } catch (error) {
      toast.error(errorMessage(error));
      setBusy(false);
      return;
    }
    setAnswered(true);
    setBusy(false);
    await refresh().catch(() => {});
    if (choice.choice !== 'later') toast.success(EXPERIENCE_CHANGED);
  };
  const later = EXPERIENCE_CHOICES[EXPERIENCE_CHOICES.length - 1]!;

  return (
    <Modal open size="md" title="Coming from another pharmacy software?" onClose={() => void answer(later)}>
      <p className="experience-lead">
        Would you like Quillmere to use a familiar workflow? Only menus, screen names and shortcuts change - bills, stock and
        accounts work the same.
      </p>
      <div className="experience-choices">
        {EXPERIENCE_CHOICES.map((choice) => (
          <button key={choice.choice} type="button" className="experience-choice" disabled={busy} onClick={() => void answer(choice)}>
            <b>{choice.title}</b>
            <small>{choice.text}</small>
          </button>
        ))}
      </div>
    </Modal>
  );
}
