/** The recovery-code sheet as plain text, for the download, the print and the clipboard. */
export function recoveryCodesText(codes: readonly string[], who: string, now: Date = new Date()): string {
  return [
    'Quillmere - two-factor recovery codes',
    `Account: ${who}`,
    `Generated: ${now.toLocaleString()}`,
    '',
    'Each code can be used once to sign in if you lose your phone. Keep them somewhere safe.',
    '',
    ...codes.map((code, i) => `${String(i + 1).padStart(2, ' ')}. ${code}`),
    '',
  ].join('\n');
}
