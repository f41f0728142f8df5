// Every screen of the shop (as the demo shop's administrator) and of the vendor console (as the
// platform owner), each opened as its own tab at 1366 x 768 and at 760 px wide, light and dark.
// A screen fails on: an error on the console or of the page, a 5xx answer, an empty main area,
// sideways scrolling of the page or of the main area at 760 px, a visible control drawn without
// the kit's classes, a select too narrow for its chosen text, and money that wraps. One
// screenshot per key, width and theme goes to the artefacts folder (screens/<key>-<width>-<theme>.png).
//
// The keys come from the registry data itself (web/src/core/modules/registry.ts and
// web/src/console/registry.ts), so a new screen is walked without being listed here.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { api, apiSignIn, artefactsDir, bound, closeTabs, demoLogins, openModule, signInThroughForm, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser();
const web = path.resolve(import.meta.dirname, '..');
const shots = path.join(artefactsDir, 'screens');
mkdirSync(shots, { recursive: true });

/** The keys of a registry table in its source: the first member of each `['key', …]` row. */
function registryKeys(file, table) {
  const source = readFileSync(path.join(web, file), 'utf8');
  const start = source.indexOf(`const ${table}`);
  const body = source.slice(start, source.indexOf('\n];', start));
  const keys = [...body.matchAll(/^\s*\['([a-z0-9-]+)',/gm)].map((m) => m[1]);
  assert.ok(start >= 0 && keys.length > 10, `${file}: the table ${table} and its keys`);
  return keys;
}

const SHOP_KEYS = registryKeys('src/core/modules/registry.ts', 'TABLE');
const CONSOLE_KEYS = registryKeys('src/console/registry.ts', 'INFO');

const WIDE = { width: 1366, height: 768 };
const NARROW = { width: 760, height: 900 };

// What a screen may be opened with when it needs a record: the console's company screen.
const PARAMS = {
  'sa-company': async (token) => {
    const { body } = await api(env.server.url, 'GET', '/admin/companies?per_page=1', { token });
    return { id: body.data[0].id };
  },
};

let walker = null;

/** The one page of the walk, signed in as `who` (the shop's admin or the platform owner). */
async function pageFor(who) {
  if (walker?.who === who) return walker;
  await walker?.page.close();
  const token = await apiSignIn(env.server.url, who, env.server.password);
  // The sign-in form from an empty storage: the shop's session must not leak into the console.
  const page = await signInThroughForm(env.browser, env.server, who, WIDE);
  const faults = [];
  const pending = new Set();
  page.on('console', (message) => {
    if (message.type() === 'error') faults.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => faults.push(`page error: ${error.message}`));
  page.on('request', (request) => request.url().includes('/api/') && pending.add(request));
  const finished = (request) => pending.delete(request);
  page.on('requestfinished', finished);
  page.on('requestfailed', finished);
  page.on('response', (response) => {
    if (response.status() >= 500) faults.push(`answer ${response.status()}: ${response.request().method()} ${response.url()}`);
  });
  walker = { who, page, token, faults, idle: () => pending.size === 0 };
  return walker;
}

/**
 * Waits until the screen has settled: no request of the page's own in flight, no loading line
 * or spinner in the shown panel, and two frames drawn since.
 */
async function settle({ page, idle }) {
  const end = Date.now() + bound(15_000);
  for (;;) {
    const quiet = idle() && (await page.evaluate(() => {
      const panel = document.querySelector('section[role="tabpanel"].ws-tile-active, section[role="tabpanel"].ws-panel:not([hidden])');
      return !panel?.querySelector('.state[role="status"], .dt-state .spin, [aria-busy="true"]');
    }));
    if (quiet) {
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      if (idle()) return;
    }
    if (Date.now() > end) return; // a screen that keeps polling is measured as it is
    await page.waitForTimeout(25);
  }
}

/**
 * What is wrong with the shown panel, as texts: checked in the page at the current width.
 * `narrow`: also sideways scrolling of the page and the main area.
 */
function measure({ narrow }) {
  const problems = [];
  const panel = document.querySelector('section[role="tabpanel"].ws-tile-active, section[role="tabpanel"].ws-panel:not([hidden])');
  if (!panel) return ['no shown panel'];
  const body = panel.querySelector(':scope > .ws-tile-body') ?? panel;
  const box = body.getBoundingClientRect();
  if (!body.innerText.trim() || box.height < 20) problems.push('the main area is empty');

  const name = (el) => {
    const label = el.getAttribute('aria-label') || el.getAttribute('title') || el.getAttribute('placeholder') || el.getAttribute('name') || el.textContent?.trim().slice(0, 30) || '';
    const cls = el.className && typeof el.className === 'string' ? '.' + el.className.trim().split(/\s+/).join('.') : '';
    return `<${el.tagName.toLowerCase()}${el.type && el.tagName !== 'BUTTON' ? ` type=${el.type}` : ''}${cls}> "${label}"`;
  };
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden';
  };

  if (narrow) {
    const wide = (el) => el.scrollWidth > el.clientWidth + 1;
    if (wide(document.documentElement)) problems.push(`the page scrolls sideways (${document.documentElement.scrollWidth} > ${document.documentElement.clientWidth})`);
    for (const el of [document.querySelector('.workspace'), body]) {
      if (el && wide(el)) {
        // Name the widest element that sticks out, so the fault can be found.
        let worst = null;
        for (const child of el.querySelectorAll('*')) {
          const r = child.getBoundingClientRect();
          if (r.right > el.getBoundingClientRect().right + 1 && (!worst || r.right > worst.r.right) && !child.closest('.grid-wrap, .dt-scroll, .table-wrap')) worst = { child, r };
        }
        problems.push(`${el === body ? 'the main area' : 'the workspace'} scrolls sideways (${el.scrollWidth} > ${el.clientWidth})${worst ? `: ${name(worst.child)} ends at ${Math.round(worst.r.right)}` : ''}`);
      }
    }
  }

  // Controls: text fields, selects and text areas are the kit's `input` (or a grid's `cell`);
  // check boxes and radios sit in a `check` label, a table cell or the table's column menu;
  // buttons carry a class of their own (a bare button is drawn by the browser).
  const TEXT_LIKE = /^(text|search|email|tel|url|password|number|date|datetime-local|month|time|week)$/;
  for (const el of panel.querySelectorAll('input, select, textarea, button')) {
    if (!shown(el)) continue;
    const cl = el.classList;
    let bad = false;
    if (el.tagName === 'BUTTON') bad = cl.length === 0;
    else if (el.tagName === 'INPUT' && el.type === 'checkbox') bad = !el.closest('.check, .field-check, td, th, .dt-colmenu');
    else if (el.tagName === 'INPUT' && el.type === 'radio') bad = !el.closest('label');
    else if (el.tagName === 'INPUT' && !TEXT_LIKE.test(el.type)) bad = false;
    else bad = !cl.contains('input') && !cl.contains('cell');
    if (bad) problems.push(`control without the kit's classes: ${name(el)}`);
    if (el.tagName === 'SELECT' && el.selectedIndex >= 0) {
      const style = getComputedStyle(el);
      const canvas = document.createElement('canvas').getContext('2d');
      canvas.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const text = el.options[el.selectedIndex].text;
      const room = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - 16; // the arrow
      if (canvas.measureText(text).width > room + 1) problems.push(`select cuts its text: ${name(el)} shows "${text}" in ${el.clientWidth}px`);
    }
  }

  // A table's footer: the count, the rows-per-page select and the page buttons on one line,
  // pushed to the right end, the select only as wide as its text.
  for (const pager of body.querySelectorAll('.dt-pager')) {
    if (!shown(pager)) continue;
    const box = pager.getBoundingClientRect();
    const parts = [...pager.children].filter(shown).map((el) => ({ el, r: el.getBoundingClientRect() }));
    const top = Math.max(...parts.map((p) => p.r.top));
    const bottom = Math.min(...parts.map((p) => p.r.bottom));
    if (top >= bottom) problems.push('the table footer takes more than one line');
    const last = parts[parts.length - 1];
    if (last && box.right - last.r.right > 16) problems.push(`the table footer's last button is not at its right end (${Math.round(box.right - last.r.right)}px short)`);
    const select = pager.querySelector('select');
    if (select && select.getBoundingClientRect().width > box.width / 3) problems.push(`the table footer's select is ${Math.round(select.getBoundingClientRect().width)}px wide`);
  }

  // Money: a rupee amount, or a `money` element, drawn on more than one line.
  const lines = (range) => new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
  const texts = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
  for (let node = texts.nextNode(); node; node = texts.nextNode()) {
    for (const m of node.data.matchAll(/₹\s?-?[\d,]+(\.\d+)?/g)) {
      const range = document.createRange();
      range.setStart(node, m.index);
      range.setEnd(node, m.index + m[0].length);
      if (lines(range) > 1) problems.push(`money wraps: "${m[0]}"`);
    }
  }
  for (const el of body.querySelectorAll('.money')) {
    if (!shown(el)) continue;
    const range = document.createRange();
    range.selectNodeContents(el);
    if (lines(range) > 1) problems.push(`money wraps: "${el.textContent}"`);
  }
  return problems;
}

/** Puts the page at `size` and `theme`, lets the screen settle, checks it and takes its picture. */
async function look(w, key, size, theme, problems) {
  await w.page.setViewportSize(size);
  await w.page.evaluate((theme) => document.documentElement.setAttribute('data-theme', theme), theme);
  await settle(w);
  const narrow = size.width <= 760;
  for (const p of await w.page.evaluate(measure, { narrow })) problems.push(`${size.width} ${theme}: ${p}`);
  await w.page.screenshot({ path: path.join(shots, `${key}-${size.width}-${theme}.png`) });
}

async function walk(who, key) {
  const w = await pageFor(who);
  const problems = [];
  w.faults.length = 0;
  await w.page.setViewportSize(WIDE);
  await closeTabs(w.page);
  await w.page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
  await openModule(w.page, key, await PARAMS[key]?.(w.token));
  await look(w, key, WIDE, 'light', problems);
  await look(w, key, WIDE, 'dark', problems);
  await look(w, key, NARROW, 'dark', problems);
  await look(w, key, NARROW, 'light', problems);
  problems.push(...w.faults);
  assert.deepEqual(problems, [], `${key}:\n${problems.join('\n')}`);
}

for (const key of SHOP_KEYS) test(`shop: ${key}`, withLimit(), () => walk(demoLogins.admin, key));
for (const key of CONSOLE_KEYS) test(`console: ${key}`, withLimit(), () => walk(demoLogins.owner, key));

test('close the page', withLimit(), async () => {
  await walker?.page.close();
});
