// The keyboard pick list shared by the billing screen's dialogs.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { KitProviders } from '../../kit/KitProviders';
import { Modal } from '../../kit';
import { PickList, movedHighlight } from './PickList';

interface Row {
  id: number;
  name: string;
}
const ROWS: Row[] = [
  { id: 1, name: 'One' },
  { id: 2, name: 'Two' },
  { id: 3, name: 'Three' },
];

function Dialog({ rows, onPick, clickToPick }: { rows: Row[]; onPick: (r: Row) => void; clickToPick?: 'single' | 'double' }) {
  return (
    <KitProviders>
      <Modal open onClose={() => {}} title="Pick">
        <input aria-label="Filter" />
        <PickList
          label="Rows"
          rows={rows}
          columns={[{ key: 'name', label: 'Name', render: (r) => r.name }]}
          rowKey={(r) => r.id}
          onPick={onPick}
          clickToPick={clickToPick}
        />
        <button type="button">Other</button>
      </Modal>
    </KitProviders>
  );
}

const highlighted = () => screen.getAllByRole('option').findIndex((o) => o.getAttribute('aria-selected') === 'true');

describe('movedHighlight', () => {
  it.each([
    [0, 'ArrowUp', 3, 0],
    [0, 'ArrowDown', 3, 1],
    [2, 'ArrowDown', 3, 2],
    [1, 'Home', 3, 0],
    [0, 'End', 3, 2],
    [0, 'ArrowDown', 0, 0],
  ])('from %i, %s over %i rows → %i', (from, key, count, to) => {
    expect(movedHighlight(from, key, count)).toBe(to);
  });
});

describe('PickList', () => {
  it('moves with the keys anywhere in its dialog; Enter picks, but not from a text field, a button or with Ctrl', () => {
    const onPick = vi.fn();
    render(<Dialog rows={ROWS} onPick={onPick} />);
    const list = screen.getByRole('listbox', { name: 'Rows' });
    const filter = screen.getByRole('textbox', { name: 'Filter' });
    const other = screen.getByRole('button', { name: 'Other' });

    fireEvent.keyDown(list, { key: 'End' });
    expect(highlighted()).toBe(2);
    fireEvent.keyDown(filter, { key: 'Home' }); // a text field keeps Home for its caret
    expect(highlighted()).toBe(2);
    fireEvent.keyDown(filter, { key: 'ArrowUp' });
    expect(highlighted()).toBe(1);
    fireEvent.keyDown(filter, { key: 'Enter' });
    fireEvent.keyDown(other, { key: 'Enter' });
    fireEvent.keyDown(list, { key: 'Enter', ctrlKey: true });
    expect(onPick).not.toHaveBeenCalled();
    fireEvent.keyDown(list, { key: 'Enter' });
    expect(onPick).toHaveBeenCalledWith(ROWS[1]);
  });

  it('the pointer highlights; a click picks, or a double click when asked', () => {
    const onPick = vi.fn();
    const { unmount } = render(<Dialog rows={ROWS} onPick={onPick} />);
    fireEvent.mouseEnter(screen.getByRole('option', { name: 'Three' }));
    expect(highlighted()).toBe(2);
    fireEvent.click(screen.getByRole('option', { name: 'Two' }));
    expect(onPick).toHaveBeenLastCalledWith(ROWS[1]);
    unmount();

    const onDouble = vi.fn();
    render(<Dialog rows={ROWS} onPick={onDouble} clickToPick="double" />);
    fireEvent.click(screen.getByRole('option', { name: 'Two' }));
    expect(onDouble).not.toHaveBeenCalled();
    fireEvent.doubleClick(screen.getByRole('option', { name: 'Two' }));
    expect(onDouble).toHaveBeenCalledWith(ROWS[1]);
  });

  it('when the list shrinks the highlight moves to its last row', () => {
    const onPick = vi.fn();
    let shrink: () => void = () => {};
    function Shrinking() {
      const [rows, setRows] = useState(ROWS);
      shrink = () => setRows(ROWS.slice(0, 1));
      return <Dialog rows={rows} onPick={onPick} />;
    }
    render(<Shrinking />);
    fireEvent.keyDown(screen.getByRole('listbox'), { key: 'End' });
    act(() => shrink());
    expect(highlighted()).toBe(0);
    fireEvent.keyDown(screen.getByRole('listbox'), { key: 'Enter' });
    expect(onPick).toHaveBeenCalledWith(ROWS[0]);
  });
});
