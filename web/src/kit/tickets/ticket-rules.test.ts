import { describe, expect, it } from 'vitest';
import { replyBody, selectedTicketId, steppedTicketId, ticketParam } from './ticket-rules';

describe('replyBody', () => {
  it.each([
    ['  thanks \n', false, '  thanks \n'],
    ['  thanks \n', true, 'thanks'],
    ['', false, null],
    [' \n\t ', false, null],
    [' \n\t ', true, null],
  ])('%j (trimmed: %s) -> %j', (text, trim, sent) => {
    expect(replyBody(text, trim)).toBe(sent);
  });
});

describe('ticket selection', () => {
  const rows = [{ id: 3 }, { id: 4 }, { id: 5 }];
  it('keeps a chosen ticket that is not on the page, else the first listed', () => {
    expect(selectedTicketId(rows, 7)).toBe(7);
    expect(selectedTicketId(rows, null)).toBe(3);
    expect(selectedTicketId([], null)).toBeNull();
  });

  it.each([
    [7, 7],
    ['7', 7],
    ['07', 7],
    [0, null],
    [-2, null],
    [1.5, null],
    ['', null],
    ['x', null],
    [undefined, null],
  ])('tab parameter %j -> %j', (value, id) => {
    expect(ticketParam(value)).toBe(id);
  });

  it.each([
    [4, 1, 5],
    [5, 1, 5],
    [4, -1, 3],
    [3, -1, 3],
    [7, 1, 3],
    [7, -1, 5],
    [null, 1, 3],
  ] as const)('from %j by %j -> %j', (current, step, next) => {
    expect(steppedTicketId(rows, current, step)).toBe(next);
  });
});
