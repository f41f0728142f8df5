import { describe, expect, it } from 'vitest';
import { agentShort, auditDiff, auditParams, dialogTitle, shortType, userCsv, userText, valueText, type AuditLog } from './audit';

const log = (over: Partial<AuditLog>): AuditLog => ({
  id: 1,
  created_at: '2027-01-15T10:00:00Z',
  user: null,
  user_id: null,
  event: 'permission_changed',
  auditable_type: null,
  auditable_id: null,
  description: null,
  ip: null,
  user_agent: null,
  old_values: null,
  new_values: null,
  ...over,
});

describe('who, what and where', () => {
  it.each([
    [{ user: { name: 'Asha' }, user_id: 1 }, 'Asha', 'Asha'],
    [{ user: null, user_id: 7 }, '#7', ''],
    [{ user: null, user_id: null }, 'system', ''],
  ])('%j shows %s, CSV %j', (over, shown, csv) => {
    expect(userText(log(over))).toBe(shown);
    expect(userCsv(log(over))).toBe(csv);
  });

  it('titles the dialog by the short type, "Event" when there is none', () => {
    expect(dialogTitle(log({ auditable_type: 'App\\Models\\Sale', auditable_id: 12, event: 'updated' }))).toBe('Sale #12 - updated');
    expect(dialogTitle(log({}))).toBe('Event # - permission changed');
    expect(shortType('Sale')).toBe('Sale');
  });

  it('cuts a user agent after 60 characters only', () => {
    expect(agentShort('a'.repeat(60))).toBe('a'.repeat(60));
    expect(agentShort('a'.repeat(61))).toBe(`${'a'.repeat(60)}…`);
  });

  it('sends a typed event without its blanks', () => {
    expect(auditParams({ event: '  updated ', type: ' ', userId: null, from: '2027-01-01', to: '2027-01-15' })).toMatchObject({
      event: 'updated',
      auditable_type: '',
      user_id: undefined,
    });
  });
});

describe('auditDiff', () => {
  it('lists every field of either side, sorted, and marks what differs', () => {
    const rows = auditDiff({ b: null, a: 1, z: { x: [1] } }, { b: null, a: 2, n: false, z: { x: [1] } });
    expect(rows.map((r) => [r.field, r.old, r.new, r.changed])).toEqual([
      ['a', '1', '2', true],
      ['b', 'null', 'null', false],
      ['n', '', 'false', true],
      ['z', '{\n  "x": [\n    1\n  ]\n}', '{\n  "x": [\n    1\n  ]\n}', false],
    ]);
  });

  it('takes a missing map as empty', () => {
    expect(auditDiff(null, { price: 0 })).toEqual([{ field: 'price', old: '', new: '0', changed: true }]);
    expect(auditDiff(null, null)).toEqual([]);
    expect(valueText(0)).toBe('0');
  });
});
