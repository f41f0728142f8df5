/** A company user's new password (built with the console users). */
export function ResetPasswordModal(_props: {
  user: { id: number; name: string; email?: string | null };
  onClose: () => void;
  onDone?: () => void;
}) {
  return null;
}
