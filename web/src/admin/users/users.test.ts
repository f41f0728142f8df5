import { describe, expect, it } from 'vitest';
import { NO_ROLE, refreshesSession, roleNames, userBody } from './users';

describe('the user form body', () => {
  const values = { name: 'Till', email: 't@x.in', username: '', phone: ' ', branch_id: 1, is_active: true, password: '' };

  it('sends no password key when none is typed, and an empty username as null', () => {
    const r = userBody(values, [2]);
    expect(r).toEqual({
      body: { name: 'Till', email: 't@x.in', username: null, phone: null, branch_id: 1, is_active: true, role_ids: [2] },
    });
    expect('password' in (r as { body: object }).body).toBe(false);
    expect(userBody({ ...values, password: 'secret123' }, [2])).toMatchObject({ body: { password: 'secret123' } });
  });

  it('refuses a user without a role', () => {
    expect(userBody(values, [])).toEqual({ error: NO_ROLE });
  });

  it('refreshes the session only after editing oneself', () => {
    expect(refreshesSession(3, 3)).toBe(true);
    expect(refreshesSession(4, 3)).toBe(false);
    expect(refreshesSession(null, 3)).toBe(false);
  });

  it('joins role names', () => {
    expect(roleNames({ roles: [{ id: 1, name: 'A' }, { id: 2, name: 'B' }] }, '; ')).toBe('A; B');
  });
});
