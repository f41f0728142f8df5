// The margin panel: who sees it, its figures, and Ctrl+M across a storage that may fail.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import { lineFromPick } from './bill';
import { useBill } from './bill-context';
import { MARGIN_HIDDEN_KEY } from './margin';
import { MarginPanel } from './MarginPanel';
import { SalesEntryView } from './SalesEntryScreen';
import { testItem } from './test-items';


function Seed() {
  const { dispatch } = useBill();
  useEffect(() => {
    const item = testItem(1, 'Paracip 500', 30, 112);
    dispatch({ type: 'addLine', line: { ...lineFromPick(item, item.batches![0]), cost: 95 } });
    // once, on mount
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return null;
}

async function show(permissions: string[]) {
  fakeServer({ 'GET /customers': { data: { data: [] } }, 'GET /doctors': { data: { data: [] } } });
  render(
    <InTab permissions={permissions} tab={{ moduleKey: 'sales-entry' }}>
      <SalesEntryView totalsTop={<MarginPanel />}>
        <Seed />
      </SalesEntryView>
    </InTab>,
  );
  await screen.findByRole('textbox', { name: 'Qty, line 1' });
}

const ctrlM = () => act(async () => void fireEvent.keyDown(document.body, { key: 'm', code: 'KeyM', ctrlKey: true }));

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe('the margin panel', () => {
  it('shows cost and margin on the value without GST, and Ctrl+M hides it across a reload', async () => {
    await show(['sales.create', 'sales.margin']);
    // 112 with 12 % GST is 100 without it: 5 over a cost of 95, orange.
    const panel = await screen.findByRole('group', { name: 'Margin' });
    expect(panel).toHaveTextContent('Cost ₹ 95.00');
    expect(screen.getByText('Margin ₹ 5.00 · 5.0%')).toHaveClass('se-margin-orange');
    expect(panel.title).toBe('Sale value excl. GST ₹100.00 \u2212 purchase cost ₹95.00 · Ctrl+M hides it');
    await ctrlM();
    expect(await screen.findByText('Margin hidden \u2014 Ctrl+M to show')).toBeInTheDocument();
    expect(localStorage.getItem(MARGIN_HIDDEN_KEY)).toBe('1');
  });

  it('starts hidden when the device remembers it, and toggles for this screen when storage fails', async () => {
    localStorage.setItem(MARGIN_HIDDEN_KEY, '1');
    await show(['sales.create', 'sales.margin']);
    expect(await screen.findByText('Margin hidden \u2014 Ctrl+M to show')).toBeInTheDocument();
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    await ctrlM();
    await waitFor(() => expect(screen.getByRole('group', { name: 'Margin' })).toBeInTheDocument());
  });

  it('is not there for a user without sales.margin', async () => {
    await show(['sales.create']);
    expect(screen.queryByRole('group', { name: 'Margin' })).toBeNull();
    expect(screen.queryByText(/Margin hidden/)).toBeNull();
  });
});
