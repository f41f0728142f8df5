// Pure helpers every console screen shares: the GST table, the GSTIN pattern, passwords and sizes.

export const ADMIN_BASE = '/admin';

export const GST_STATES: Readonly<Record<string, string>> = {
  '01': 'Jammu and Kashmir', '02': 'Himachal Pradesh', '03': 'Punjab', '04': 'Chandigarh', '05': 'Uttarakhand',
  '06': 'Haryana', '07': 'Delhi', '08': 'Rajasthan', '09': 'Uttar Pradesh', '10': 'Bihar', '11': 'Sikkim',
  '12': 'Arunachal Pradesh', '13': 'Nagaland', '14': 'Manipur', '15': 'Mizoram', '16': 'Tripura', '17': 'Meghalaya',
  '18': 'Assam', '19': 'West Bengal', '20': 'Jharkhand', '21': 'Odisha', '22': 'Chhattisgarh', '23': 'Madhya Pradesh',
  '24': 'Gujarat', '26': 'Dadra and Nagar Haveli and Daman and Diu', '27': 'Maharashtra', '29': 'Karnataka', '30': 'Goa',
  '31': 'Lakshadweep', '32': 'Kerala', '33': 'Tamil Nadu', '34': 'Puducherry', '35': 'Andaman and Nicobar Islands',
  '36': 'Telangana', '37': 'Andhra Pradesh', '38': 'Ladakh', '97': 'Other Territory',
};

export const GSTIN_PATTERN = /^\d{2}[A-Z]{5}\d{4}[A-Z][1-9A-Z]Z[0-9A-Z]$/;

const LETTERS = 'abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ';
const DIGITS = '23456789';

function randomIndex(n: number): number {
  const one = new Uint32Array(1);
  crypto.getRandomValues(one);
  return one[0]! % n;
}

/** Two letters, two digits and "@", filled up to `length` and shuffled; no 0 1 i l o I O. */
export function generatePassword(length = 12): string {
  const all = LETTERS + DIGITS;
  const pick = (from: string) => from.charAt(randomIndex(from.length));
  const chars = [pick(LETTERS), pick(LETTERS), pick(DIGITS), pick(DIGITS), '@'];
  while (chars.length < length) chars.push(pick(all));
  for (let i = chars.length - 1; i > 0; i--) {
    const j = randomIndex(i + 1);
    [chars[i], chars[j]] = [chars[j]!, chars[i]!];
  }
  return chars.join('');
}

/** The first thing wrong with a password, or undefined. */
export function passwordProblem(password: string, min = 8): string | undefined {
  if (password.length < min) return `At least ${min} characters.`;
  if (!/[A-Za-z]/.test(password) || !/\d/.test(password)) return 'Use letters and numbers.';
  return undefined;
}

/** 0 -> "-", 1536 -> "1.5 KB". */
export function formatBytes(n: number | null | undefined): string {
  const value = Number(n ?? 0);
  if (!value) return '-';
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  const i = Math.min(4, Math.max(0, Math.floor(Math.log(value) / Math.log(1024))));
  const scaled = value / 1024 ** i;
  return `${i === 0 ? scaled.toFixed(0) : scaled.toFixed(1)} ${units[i]}`;
}

/** The page's own origin, the login address in credential texts. */
export function appOrigin(): string {
  return window.location.origin;
}
