// The Label Designer in the page the devserver serves: a field is added, dragged 5 mm at
// zoom 2.6 and the drag undone, the design saved; Label Printing prints one page per label on
// it at the design's size, read back as PDF. A user with masters.manage but not
// settings.manage sees the designer read-only, and the server refuses that user's PUT.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { api, apiSignIn, demoLogins, openModule, openSignedIn, useDevserverAndBrowser, withLimit } from './support.mjs';
import { capturePrints, mmToPt, nthPrint, renderPdf } from './print-capture.mjs';

const env = await useDevserverAndBrowser();

const near = (actual, expected, label) => assert.ok(Math.abs(actual - expected) < 1.5, `${label}: ${actual} pt, expected ${expected} pt`);
const NAME = 'Shelf tag e2e';

async function savedDesign(token) {
  const list = await api(env.server.url, 'GET', '/print-templates?kind=label', { token });
  assert.equal(list.status, 200, JSON.stringify(list.body));
  return list.body.data.find((d) => d.name === NAME);
}

test('a field added, dragged 5 mm and undone is saved; Label Printing prints one page per label on the design', withLimit(), async () => {
  const token = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  const page = await env.browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 768 });
  await capturePrints(page);
  await openSignedIn(page, { server: env.server.url, token });
  const screen = await openModule(page, 'label-designer');
  await screen.getByRole('heading', { name: 'Label Designer' }).waitFor();
  assert.equal(await screen.getByLabel('Zoom', { exact: true }).textContent(), '260%');

  await screen.getByLabel('New from page size…').selectOption({ label: 'Roll 38 × 25 mm' });
  await screen.getByLabel('Design name').fill(NAME);
  await screen.getByRole('button', { name: 'Data field' }).click();
  const x = screen.getByLabel('X mm');
  assert.equal(await x.inputValue(), '2');

  // 5 mm at zoom 2.6 is 49.1 px on the screen.
  const handle = screen.locator('.designer-el.is-selected');
  const box = await handle.boundingBox();
  const from = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + 20, from.y, { steps: 4 });
  await page.mouse.move(from.x + 5 * 2.6 * 3.7795, from.y, { steps: 4 });
  await page.mouse.up();
  assert.equal(await x.inputValue(), '7');
  assert.equal(await screen.getByLabel('Y mm').inputValue(), '7.5');

  await page.keyboard.press('Control+z');
  assert.equal(await x.inputValue(), '2');
  // Ctrl+D (held by the shortcut engine for "duplicate line") copies 2 mm right and down; undone too.
  const count = await screen.locator('.designer-el').count();
  await page.keyboard.press('Control+d');
  assert.equal(await screen.locator('.designer-el').count(), count + 1);
  assert.equal(await x.inputValue(), '4');
  await page.keyboard.press('Control+z');
  assert.equal(await screen.locator('.designer-el').count(), count);
  await screen.getByRole('button', { name: 'Save *' }).click();
  await page.getByText('Label design saved. Choose it in Label Printing.').waitFor();
  await screen.getByRole('button', { name: 'Save', exact: true }).waitFor();

  // Test print: the page at the design's size with the sample label's values.
  await screen.getByRole('button', { name: 'Test print' }).click();
  const test = await renderPdf(env.browser.context, await nthPrint(page, 1));
  near(test.widthPt, mmToPt(38), 'test page width');
  near(test.heightPt, mmToPt(25), 'test page height');
  assert.match(test.text.replace(/\s+/g, ' '), /Paracip 650 Tablet/);

  const design = await savedDesign(token);
  assert.ok(design, 'the design is stored');
  assert.deepEqual([design.page_width_mm, design.page_height_mm, design.page_css], [38, 25, '38mm 25mm']);
  const added = design.elements.at(-1);
  assert.deepEqual([added.type, added.props.field, added.x, added.y], ['field', 'label.item_name', 2, 7.5]);

  // Two items, three labels, on the design.
  const items = await api(env.server.url, 'GET', '/items?per_page=2&sort=name', { token });
  assert.equal(items.status, 200, JSON.stringify(items.body));
  const [first, second] = items.body.data;
  const labels = await openModule(page, 'labels', { item_ids: [first.id, second.id] });
  const qty = labels.getByLabel(`Labels of ${first.name}`);
  await qty.waitFor();
  await qty.fill('2');
  await labels.getByText('3 label(s)', { exact: false }).waitFor();
  await labels.getByLabel('Layout').selectOption({ label: `Designer: ${NAME}` });
  await labels.getByRole('button', { name: 'Print', exact: true }).click();
  const snapshot = await nthPrint(page, 2);
  const pdf = await renderPdf(env.browser.context, snapshot);
  assert.match(pdf.info, /Pages:\s+3\b/);
  near(pdf.widthPt, mmToPt(38), 'page width');
  near(pdf.heightPt, mmToPt(25), 'page height');
  const flat = pdf.text.replace(/\s+/g, ' ');
  assert.equal(flat.split(first.name.slice(0, 12)).length - 1 >= 2, true, `${first.name} twice in ${flat}`);
  assert.ok(flat.includes(second.name.slice(0, 12)), `${second.name} in ${flat}`);

  const jobs = await api(env.server.url, 'GET', '/print-jobs?per_page=5', { token });
  const job = jobs.body.data.find((j) => j.kind === 'barcode');
  assert.equal(job?.payload?.design_id, design.id);
  await page.close();
});

test('masters.manage without settings.manage: the designer is read-only and a PUT is refused', withLimit(), async () => {
  const admin = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  // The design of the first path, or one made here when this path runs alone.
  let design = await savedDesign(admin);
  if (!design) {
    const made = await api(env.server.url, 'POST', '/print-templates', {
      token: admin,
      body: { kind: 'label', name: NAME, page_width_mm: 38, page_height_mm: 25, page_css: '38mm 25mm', elements: [{ id: 'e1', type: 'barcode', x: 2, y: 10, w: 30, h: 10, props: { field: 'label.barcode' } }] },
    });
    assert.equal(made.status, 201, JSON.stringify(made.body));
    design = made.body.data;
  }
  const token = await apiSignIn(env.server.url, demoLogins.storeKeeper, env.server.password);
  const page = await env.browser.context.newPage();
  await openSignedIn(page, { server: env.server.url, token });
  const screen = await openModule(page, 'label-designer');
  await screen.getByLabel('Saved designs').selectOption({ label: NAME });
  await page.waitForFunction(() => document.querySelector('input[aria-label="Design name"]')?.value === 'Shelf tag e2e');
  for (const name of ['Text', 'Data field', 'Barcode', 'QR code']) {
    assert.equal(await screen.getByRole('button', { name, exact: true }).isDisabled(), true, name);
  }
  assert.equal(await screen.getByRole('button', { name: 'Save', exact: true }).isDisabled(), true);
  assert.equal(await screen.getByRole('button', { name: 'Save as copy' }).isDisabled(), true);
  assert.equal(await screen.getByRole('button', { name: 'Item table' }).count(), 0);
  // Zoom still works; a press selects without moving, Delete removes nothing.
  await screen.getByRole('button', { name: 'Zoom in' }).click();
  assert.equal(await screen.getByLabel('Zoom', { exact: true }).textContent(), '280%');
  const count = await screen.locator('.designer-el').count();
  await screen.locator('.designer-el[data-type="barcode"]').click();
  await page.keyboard.press('Delete');
  assert.equal(await screen.locator('.designer-el').count(), count);
  assert.equal(await screen.getByLabel('X mm').isDisabled(), true);

  const put = await api(env.server.url, 'PUT', `/print-templates/${design.id}`, { token, body: { ...design, name: 'Taken over' } });
  assert.equal(put.status, 403, JSON.stringify(put.body));
  assert.equal((await savedDesign(admin))?.name, NAME);
  await page.close();
});
