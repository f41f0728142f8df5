import { describe, expect, it } from 'vitest';
import { checkStep, editField, emptyForm, mergeServerErrors, requestBody, webAddressHint } from './wizard';

describe('new-company wizard rules', () => {
  it('cleans a GSTIN and fills the state, keeping a hand-typed state', () => {
    const filled = editField(emptyForm(), 'gstin', ' 27abcde1234f1z5 ');
    expect([filled.gstin, filled.state_code, filled.state]).toEqual(['27ABCDE1234F1Z5', '27', 'Maharashtra']);
    const typed = editField({ ...emptyForm(), state: 'Bombay Presidency' }, 'gstin', '27ABCDE1234F1Z5');
    expect([typed.state_code, typed.state]).toEqual(['27', 'Bombay Presidency']);
    const named = editField({ ...emptyForm(), state: 'Goa' }, 'gstin', '27ABCDE1234F1Z5');
    expect(named.state).toBe('Maharashtra');
    for (const gstin of ['25ABCDE1234F1Z5', '28ABCDE1234F1Z5', 'ABCDE']) {
      const f = editField(emptyForm(), 'gstin', gstin);
      expect([f.state, f.state_code]).toEqual(['', '']);
    }
    expect(editField(emptyForm(), 'state', 'Karnataka').state_code).toBe('29');
  });

  it('hints the web address from the name', () => {
    expect(webAddressHint({ ...emptyForm(), name: 'Shri Ram & Sons' }, 'shops.test')).toBe(
      'shri-ram-sons.shops.test - leave empty to make it from the name',
    );
    expect(webAddressHint(emptyForm(), 'shops.test')).toMatch(/^shopname\.shops\.test/);
  });

  it('sends the password untrimmed and leaves empty fields out', () => {
    const form = { ...emptyForm(), name: ' Asha Medicos ', admin_email: ' a@b.in ', admin_password: '  abc12345 ' };
    expect(requestBody(form)).toEqual({ name: 'Asha Medicos', admin_email: 'a@b.in', admin_password: '  abc12345 ' });
  });

  it('checks each step with the screen texts', () => {
    expect(checkStep({ ...emptyForm(), gstin: '27ABC', email: 'x@y' }, 0)).toEqual({
      name: ['Company name is required.'],
      gstin: ['GSTIN format looks wrong (15 characters, e.g. 27ABCDE1234F1Z5).'],
      email: ['Enter a valid email.'],
    });
    expect(checkStep({ ...emptyForm(), admin_username: 'a.b', admin_password: 'abcdefgh' }, 1)).toEqual({
      admin_name: ['Admin name is required.'],
      admin_email: ['A valid email is required.'],
      admin_username: ['Letters, numbers, - and _ only.'],
      admin_password: ['Use letters and numbers.'],
    });
  });

  it('sends server errors to the earliest step, client messages winning', () => {
    const { errors, step } = mergeServerErrors({ gstin: ['client'] }, { admin_email: ['taken'], gstin: ['server'] });
    expect(step).toBe(0);
    expect(errors).toEqual({ admin_email: ['taken'], gstin: ['client'] });
    expect(mergeServerErrors({}, { admin_email: ['taken'] }).step).toBe(1);
    expect(mergeServerErrors({}, { other: ['x'] }).step).toBe(2);
  });
});
