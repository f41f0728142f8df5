import { afterEach, describe, expect, it, vi } from 'vitest';
import { apiClient, errorMessage } from '../../core/http';
import {
  appendNewLines,
  clampLabelQty,
  countLabelPages,
  downloadLabelFile,
  encodableAs,
  labelActionProblem,
  labelDownloadName,
  paginateLabels,
  purchaseLineQty,
  searchLineQty,
  totalLabels,
} from '.';

const sheet = { media: 'sheet' as const, columns: 3, rows: 8 };
const roll2 = { media: 'roll' as const, columns: 2, rows: 1 };

describe('pages of labels', () => {
  it('a 3 × 8 sheet with 5 used cells and 20 labels needs 2 sheets, starting at the sixth cell', () => {
    const pages = paginateLabels([{ qty: 20, id: 'a' }], sheet, 5);
    expect(pages).toHaveLength(2);
    expect(pages[0].slice(0, 6).map((c) => c?.id ?? null)).toEqual([null, null, null, null, null, 'a']);
    expect(pages[1].filter(Boolean)).toHaveLength(1);
    expect(countLabelPages([{ qty: 20 }], sheet, 5)).toBe(2);
  });

  it.each([
    [roll2, [{ qty: 7 }], 0, 4],
    [roll2, [{ qty: 7 }], 5, 4], // no skip on a roll
    [sheet, [{ qty: 24 }], 0, 1],
    [sheet, [{ qty: 24 }], 1, 2],
    [sheet, [{ qty: 1 }], 99, 1], // skip clamped to P − 1
    [sheet, [{ qty: 0 }, { qty: 0 }], 3, 1], // only the skipped cells
    [roll2, [{ qty: 0 }], 0, 0],
  ])('%j with %j and skip %i → %i pages', (config, labels, skip, pages) => {
    expect(countLabelPages(labels, config, skip)).toBe(pages);
    expect(paginateLabels(labels, config, skip)).toHaveLength(pages);
  });

  it('a 2-up roll with 7 labels leaves one empty cell on the last row', () => {
    const pages = paginateLabels([{ qty: 7 }], roll2);
    expect(pages[3]).toEqual([{ qty: 7 }, null]);
  });
});

describe('label counts', () => {
  it.each([
    ['12a', 12],
    ['9999', 5000],
    ['', 0],
    ['0', 0],
    ['-3', 3],
    [20000, 5000],
  ])('typed %j → %i', (typed, qty) => {
    expect(clampLabelQty(typed)).toBe(qty);
  });

  it.each([
    [20000, 5000], // a big batch no longer proposes more than a line may print
    [2.2, 3],
    [0, 1],
    [null, 1],
  ])('a searched batch of %j proposes %i labels', (quantity, qty) => {
    expect(searchLineQty(quantity)).toBe(qty);
  });

  it.each([
    [2, 10, 'unit', 20],
    [2, 10, 'pack', 2],
    [12, 1, 'unit', 12],
    [1.00001, 1, 'pack', 1],
    [0, 10, 'unit', 0],
  ] as const)('received %d × factor %d per %s → %i', (received, factor, mode, qty) => {
    expect(purchaseLineQty(received, factor, mode)).toBe(qty);
  });

  it('K counts positive lines; without a template or labels an action is refused', () => {
    expect(totalLabels([{ qty: 3 }, { qty: 0 }, { qty: -1 }, { qty: 2 }])).toBe(5);
    expect(labelActionProblem(false, 5)).toBe('No label template - create one in Label Templates.');
    expect(labelActionProblem(true, 0)).toBe('Enter a label quantity for at least one line.');
    expect(labelActionProblem(true, 1)).toBeNull();
  });

  it('one batch added twice by "Add" stays one line; search keys differ', () => {
    const once = appendNewLines([{ key: 'b:4' }], [{ key: 'b:4' }, { key: 'b:5' }]);
    expect(once.map((l) => l.key)).toEqual(['b:4', 'b:5']);
    expect(appendNewLines(once, [{ key: 's:1:100' }, { key: 's:1:101' }])).toHaveLength(4);
  });

  it('"ean13" data that is not a valid EAN-13 cannot be drawn', () => {
    expect(encodableAs('ean13', 'B0001A7')).toBe(false);
    expect(encodableAs('ean13', '8901234567890')).toBe(true);
    expect(encodableAs('ean13', '8901234567894')).toBe(false);
    expect(encodableAs('code128', 'B0001A7')).toBe(true);
  });
});

describe('label files', () => {
  it.each([
    [undefined, 'tspl', 'labels.prn'],
    [undefined, 'pdf', 'labels.pdf'],
    [undefined, 'zpl', 'labels.zpl'],
    ['labels-3.pdf', 'pdf', 'labels-3.pdf'],
    ['../../etc/x\u0007.prn', 'tspl', 'x.prn'],
    ['C:\\Users\\a\\b.zpl', 'zpl', 'b.zpl'],
    ['..', 'pdf', 'labels.pdf'],
  ] as const)('server name %j as %s → %j', (name, format, expected) => {
    expect(labelDownloadName(name, format)).toBe(expected);
  });

  afterEach(() => vi.restoreAllMocks());
  const answer = (status: number, data: unknown, headers: Record<string, string> = {}) => {
    const spy = vi.spyOn(apiClient, 'post');
    if (status < 400) spy.mockResolvedValue({ status, data, headers });
    else spy.mockRejectedValue(Object.assign(new Error('failed'), { isAxiosError: true, response: { status, data, headers } }));
  };

  it('reads the name and the count; without headers the fallbacks apply', async () => {
    answer(200, new Blob(['SIZE']), { 'content-disposition': 'attachment; filename="labels-3.prn"', 'x-label-count': '3' });
    expect(await downloadLabelFile({ template_id: 1 }, 'tspl')).toMatchObject({ filename: 'labels-3.prn', count: 3 });
    vi.restoreAllMocks();
    answer(200, new Blob(['SIZE']));
    expect(await downloadLabelFile({ template_id: 1 }, 'tspl')).toMatchObject({ filename: 'labels.prn', count: 0 });
  });

  it('a JSON refusal in a binary body gives its message', async () => {
    answer(422, new Blob([JSON.stringify({ message: 'The labels must be a whole number from 0 to 5000.' })]));
    const error = await downloadLabelFile({ template_id: 1 }, 'pdf').catch((e: unknown) => e);
    expect(errorMessage(error)).toBe('The labels must be a whole number from 0 to 5000.');
  });
});
