import { fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MenuActionProvider, clampLevel, headerFit, type MenuNode } from '../../core/shell';
import { KitProviders } from '../../kit';
import { HeaderMenuBar } from './HeaderMenuBar';

const TREE: MenuNode[] = [
  {
    key: 'file',
    label: 'File',
    children: [
      { key: 'new', label: 'New Bill', module: 'sales-entry', shortcut: 'F2' },
      { key: 'sep', label: '-' },
      { key: 'gone', label: 'Old Report', module: 'reports', status: 'missing', note: 'use Reports' },
      {
        key: 'masters',
        label: 'Masters',
        children: [
          { key: 'items', label: 'Items', module: 'items' },
          { key: 'parties', label: 'Parties', module: 'customers', status: 'partial' },
        ],
      },
      { key: 'exit', label: 'Exit', action: 'quit' },
    ],
  },
  { key: 'edit', label: 'Edit', children: [{ key: 'hold', label: 'Hold', action: 'do:hold' }] },
  { key: 'help', label: 'Help', module: 'support' },
];

function renderBar(tree = TREE) {
  const ran: string[] = [];
  render(
    <KitProviders>
      <MenuActionProvider value={(node) => ran.push(node.key)}>
        <HeaderMenuBar tree={tree} />
      </MenuActionProvider>
      <button>outside</button>
    </KitProviders>,
  );
  return ran;
}

const focused = () => (document.activeElement as HTMLElement | null)?.textContent;
const press = (key: string) => fireEvent.keyDown(document.activeElement ?? document.body, { key });

afterEach(() => vi.restoreAllMocks());

describe('header menu bar', () => {
  it.each([
    [[100, 100, 100], 300, 3],
    [[100, 100, 100], 299, 2],
    [[100, 100, 100], 250, 1],
    [[100, 100, 100], 50, 1],
    [[], 0, 0],
  ])('widths %j in %i px show %i', (widths, bar, shown) => {
    expect(headerFit(widths, bar)).toBe(shown);
  });

  it.each([
    ['fits', { left: 10, top: 20, width: 100, height: 100 }, null, { left: 10, top: 20 }],
    ['first level past the right edge', { left: 950, top: 20, width: 100, height: 100 }, null, { left: 896, top: 20 }],
    ['sub-level past the right edge', { left: 950, top: 20, width: 100, height: 100 }, 900, { left: 800, top: 20 }],
    ['wider than the window', { left: 0, top: 20, width: 1200, height: 100 }, null, { left: 4, top: 20 }],
    ['past the bottom edge', { left: 10, top: 700, width: 100, height: 100 }, null, { left: 10, top: 664 }],
  ])('%s', (_name, box, parentLeft, expected) => {
    expect(clampLevel(box, { width: 1000, height: 768 }, parentLeft)).toEqual({ ...expected, maxHeight: 760 });
  });

  it('moves the entries that do not fit under "More ▾"', () => {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const width = this.classList.contains('header-menu') ? 250 : this.parentElement?.classList.contains('hm-measure') ? 100 : 0;
      return { width, height: 0, left: 0, top: 0, right: width, bottom: 0, x: 0, y: 0, toJSON: () => ({}) } as DOMRect;
    });
    renderBar();
    const bar = within(screen.getByRole('menubar'));
    expect(bar.getAllByRole('menuitem').map((b) => b.textContent)).toEqual(['File', 'More ▾']);
    fireEvent.click(bar.getByText('More ▾'));
    expect(screen.getAllByRole('menu')[0]).toHaveTextContent('EditHelp');
  });

  it('walks the rows with the arrow keys, wrapping and skipping separators and missing leaves', () => {
    const ran = renderBar();
    fireEvent.click(screen.getByRole('menuitem', { name: 'File' }));
    expect(focused()).toBe('New BillF2');
    expect(screen.getByRole('menuitem', { name: 'Old Report' })).toBeDisabled();
    expect(screen.getByRole('menuitem', { name: 'Old Report' })).toHaveAttribute('title', 'Not available in Quillmere yet - use Reports');
    press('ArrowDown');
    expect(focused()).toBe('Masters');
    press('ArrowDown');
    press('ArrowDown');
    expect(focused()).toBe('New BillF2');
    press('ArrowUp');
    expect(focused()).toBe('Exit');
    press('ArrowUp');
    press('ArrowRight');
    expect(focused()).toBe('Items');
    press('ArrowUp');
    expect(focused()).toBe('Parties');
    press('ArrowLeft');
    expect(focused()).toBe('Masters');
    expect(screen.queryByRole('menuitem', { name: 'Items' })).toBeNull();
    press('ArrowRight');
    fireEvent.click(screen.getByRole('menuitem', { name: 'Items' }));
    expect(ran).toEqual(['items']);
    expect(focused()).toBe('Masters');
    fireEvent.click(screen.getByRole('menuitem', { name: 'Exit' }));
    expect(ran).toEqual(['items', 'exit']);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('switches between drop-downs with the arrows, wrapping past leaves; Escape and an outside press close', () => {
    const ran = renderBar();
    fireEvent.click(screen.getByRole('menuitem', { name: 'Edit' }));
    expect(focused()).toBe('Hold');
    press('ArrowRight');
    expect(focused()).toBe('New BillF2');
    press('ArrowRight');
    expect(focused()).toBe('Hold');
    press('ArrowLeft');
    press('ArrowLeft');
    expect(focused()).toBe('Hold');
    press('Escape');
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(screen.getByRole('menuitem', { name: 'File' }));
    fireEvent.pointerDown(screen.getByText('outside'));
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(screen.getByRole('menuitem', { name: 'Help' }));
    expect(ran).toEqual(['help']);
  });
});
