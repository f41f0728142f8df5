// The kit's DataTable in a real browser, on the harness page: cards in a narrow tile while the
// window is wide, and the keyboard path from the search box to paging without scrolling.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startHarness, withLimit } from './support.mjs';

let harness;
let browser;
let page;

before(async () => {
  harness = await startHarness();
  browser = await launchBrowser();
  page = await browser.context.newPage();
  await page.setViewportSize({ width: 1600, height: 800 });
  await page.goto(harness.origin + '/');
  await page.waitForFunction(() => window.harness?.ready === true);
});

after(async () => {
  await browser?.close();
  await harness?.stop();
});

test('a tile of 760 px or less shows cards while the window is wide; a wider tile keeps the grid', withLimit(), async () => {
  await page.evaluate(() => {
    const { React, kit } = window.harness;
    const h = React.createElement;
    const columns = [
      { key: 'name', label: 'Name' },
      { key: 'mrp', label: 'MRP', type: 'money' },
      { key: 'note', label: 'Note' },
    ];
    const rows = [
      { id: 1, name: 'Dolo 650', mrp: 30.5, note: '' },
      { id: 2, name: 'Azithral 500', mrp: 119, note: 'cold chain' },
    ];
    const tile = (width) =>
      h('div', { className: 'ws-tile', id: `tile-${width}`, style: { width } }, h(kit.DataTable, { columns, rows }));
    window.harness.mount(h('div', { style: { display: 'flex', gap: 8 } }, tile(760), tile(761)));
  });
  await page.waitForSelector('#tile-760 .dt.dt-cards');
  const layout = await page.evaluate(() => {
    const style = (sel, pseudo) => getComputedStyle(document.querySelector(sel), pseudo ?? null);
    return {
      window: window.innerWidth,
      narrowHead: style('#tile-760 thead').display,
      narrowRow: style('#tile-760 tbody tr').display,
      narrowLabel: style('#tile-760 tbody tr td:nth-child(2)', '::before').content,
      emptyCell: style('#tile-760 tbody tr td:nth-child(3)').display,
      wideCards: document.querySelector('#tile-761 .dt').classList.contains('dt-cards'),
      wideHead: style('#tile-761 thead').display,
    };
  });
  assert.deepEqual(layout, {
    window: 1600,
    narrowHead: 'none',
    narrowRow: 'grid',
    narrowLabel: '"MRP"',
    emptyCell: 'none',
    wideCards: false,
    wideHead: 'table-header-group',
  });
});

test('ArrowDown from the search box reaches row 1, Enter opens it, PgDn turns the page without scrolling', withLimit(), async () => {
  await page.evaluate(() => {
    const { React, kit } = window.harness;
    const h = React.createElement;
    window.opened = [];
    function Paged() {
      const [page, setPage] = React.useState(1);
      const rows = Array.from({ length: 25 }, (_, i) => ({ id: page * 100 + i, name: `Item ${page}-${i + 1}` }));
      return h(
        'div',
        null,
        h(kit.DataTable, {
          columns: [{ key: 'name', label: 'Name' }],
          rows,
          search: { value: '', onChange: () => {} },
          pagination: { page, lastPage: 3, total: 75, perPage: 25, onPage: setPage },
          onRowOpen: (row) => window.opened.push(row.name),
          maxHeight: 300,
        }),
        h('div', { style: { height: 3000 } }),
      );
    }
    window.harness.mount(h(Paged));
  });
  await page.getByRole('searchbox').focus();
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement?.className), 'dt-scroll');
  assert.equal(await page.locator('tr.hi').textContent(), 'Item 1-1');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  assert.deepEqual(await page.evaluate(() => window.opened), ['Item 1-2']);

  await page.keyboard.press('PageDown');
  await page.getByText('75 records · page 2 of 3').waitFor();
  await page.keyboard.press('PageDown');
  await page.getByText('75 records · page 3 of 3').waitFor();
  await page.keyboard.press('PageDown');
  const after = await page.evaluate(() => ({
    windowY: window.scrollY,
    pager: document.querySelector('.dt-pager span')?.textContent,
  }));
  assert.deepEqual(after, { windowY: 0, pager: '75 records · page 3 of 3' });
});
