// The Tally file's name and request: named after the period whatever the server calls it.
export function tallyFileName(from: string, to: string): string {
  return `tally-${from}-to-${to}.xml`;
}

export function tallyParams(from: string, to: string, masters: boolean): Record<string, string | number> {
  return { from, to, masters: masters ? 1 : 0 };
}

export const IMPORT_STEPS = [
  'Open Tally (ERP 9 or Prime) and select the company.',
  'Gateway of Tally ▸ Import ▸ Transactions (Prime) or Import of Data ▸ Vouchers (ERP 9).',
  'Choose this XML file. Ledgers are created under Sundry Debtors / Creditors, Duties & Taxes, Sales / Purchase Accounts.',
] as const;
