// Benchmark "Payroll and attendance", against devservers of the same run:
//   - POST /payrolls/generate for last month with 500 active employees against 5, each marked
//     every day of the month (P, T, L, H and A in turn); the time per employee is compared, goal
//     ≤ 1.5× (regenerating recalculates the drafts, so every round does the whole month);
//   - in Chromium, the attendance grid of 500 employees against 5: from the keystroke on a row
//     to the painted mark (two animation frames after the row shows it).
// Each case is the median of several rounds; ratios large/small are printed and saved as JSON,
// never asserted.
//   node bench/payroll.mjs
//   QV_BENCH_SMOKE=1 node bench/payroll.mjs        5 and 20 employees, 5 days marked, 2 rounds
//   QV_BENCH_SMALL / QV_BENCH_LARGE / QV_BENCH_DAYS / QV_BENCH_ROUNDS override the sizes;
//   QV_DEVSERVER and QV_WEB_ROOT choose the devserver binary and the built page (see web/e2e/support.mjs).
/* global document, KeyboardEvent, requestAnimationFrame -- the functions handed to page.evaluate run in the page */
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { api, apiSignIn, demoLogins, launchBrowser, openModule, openSignedIn, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { median } from './lib/timing.mjs';
import { printGoal } from './lib/goal.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const SMALL = Number(process.env.QV_BENCH_SMALL ?? 5);
const LARGE = Number(process.env.QV_BENCH_LARGE ?? (smoke ? 20 : 500));
const DAYS = process.env.QV_BENCH_DAYS ? Number(process.env.QV_BENCH_DAYS) : smoke ? 5 : null; // null: the whole month
const ROUNDS = Number(process.env.QV_BENCH_ROUNDS ?? (smoke ? 2 : 7));
const GOAL = 1.5;
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/payroll.json');

const pad = (n) => String(n).padStart(2, '0');

/** Last month in local time, and its days (yyyy-mm-dd). */
function lastMonth() {
  const now = new Date();
  const first = new Date(now.getFullYear(), now.getMonth() - 1, 1);
  const period = `${first.getFullYear()}-${pad(first.getMonth() + 1)}`;
  const count = new Date(first.getFullYear(), first.getMonth() + 1, 0).getDate();
  const days = Array.from({ length: Math.min(count, DAYS ?? count) }, (_, i) => `${period}-${pad(i + 1)}`);
  return { period, days };
}

async function must(server, token, method, address, body) {
  const answer = await api(server.url, method, address, { token, body });
  if (answer.status >= 300) throw new Error(`${method} ${address}: ${answer.status} ${JSON.stringify(answer.body)}`);
  return answer.body;
}

/** A shop of exactly `count` active employees (the seed's own included), marked on `days`. */
async function staffedShop(count, days) {
  const server = await startDevserver({ seed: 'demo', startTimeoutMs: 600_000 });
  try {
    const token = await apiSignIn(server.url, demoLogins.admin, server.password);
    const have = (await must(server, token, 'GET', '/employees?active=1&per_page=200')).data.length;
    if (have > count) throw new Error(`the seed already has ${have} employees; ask for at least that many`);
    for (let n = have; n < count; n++)
      await must(server, token, 'POST', '/employees', {
        name: `Bench Employee ${String(n).padStart(4, '0')}`,
        employment_type: 'full_time',
        shift: 'morning',
        is_active: true,
        basic_salary: 15000 + n,
        hra: 3000,
        allowances: 500,
        deductions: 200,
      });
    const statuses = ['present', 'late', 'leave', 'half_day', 'absent'];
    for (const [d, date] of days.entries()) {
      const roster = (await must(server, token, 'GET', `/attendances?date=${date}`)).data.rows;
      const rows = roster.map((r, i) => ({
        employee_id: r.id,
        status: statuses[(i + d) % statuses.length],
        check_in: null,
        check_out: null,
        overtime_hours: i % 7 === 0 ? 1 : null,
        notes: null,
      }));
      await must(server, token, 'POST', '/attendances/bulk', { date, rows });
    }
    return { server, token };
  } catch (error) {
    await server.stop();
    throw error;
  }
}

async function generateMs(server, token, period) {
  const times = [];
  await must(server, token, 'POST', '/payrolls/generate', { period }); // the first run inserts; later ones recalculate
  for (let i = 0; i < ROUNDS; i++) {
    const started = performance.now();
    await must(server, token, 'POST', '/payrolls/generate', { period });
    times.push(performance.now() - started);
  }
  return median(times);
}

/** Milliseconds from a mark key on row `index` of the attendance grid to the painted mark. */
function keystrokeToPaint(index) {
  const rows = document.querySelectorAll('.hr-grid tbody tr');
  const row = rows[index % rows.length];
  const present = row.querySelector('[title="Present (P)"]');
  const [key, title] = present.getAttribute('aria-checked') === 'true' ? ['a', 'Absent (A)'] : ['p', 'Present (P)'];
  row.focus();
  const started = performance.now();
  row.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  return new Promise((resolve) => {
    const check = () => {
      if (row.querySelector(`[title="${title}"]`).getAttribute('aria-checked') === 'true')
        requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - started)));
      else requestAnimationFrame(check);
    };
    check();
  });
}

async function gridMs(browser, server, token) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 768 });
  await openSignedIn(page, { server: server.url, token });
  await openModule(page, 'attendance');
  await page.locator('.hr-grid tbody tr').first().waitFor();
  const times = [];
  await page.evaluate(keystrokeToPaint, 0); // warm up
  for (let i = 1; i <= ROUNDS * 3; i++) times.push(await page.evaluate(keystrokeToPaint, i));
  await page.close();
  return median(times);
}

async function measure(count, browser) {
  const { period, days } = lastMonth();
  const { server, token } = await staffedShop(count, days);
  try {
    const generate = await generateMs(server, token, period);
    const grid = await gridMs(browser, server, token);
    return { generate_ms: +generate.toFixed(2), generate_per_employee_ms: +(generate / count).toFixed(4), grid_keystroke_ms: +grid.toFixed(2) };
  } finally {
    await server.stop();
  }
}

const browser = await launchBrowser();
let small;
let large;
try {
  small = await measure(SMALL, browser);
  large = await measure(LARGE, browser);
} finally {
  await browser.close();
}
const ratio = (a, b) => +(a / Math.max(b, 0.0001)).toFixed(2);
const ratios = {
  generate_per_employee: ratio(large.generate_per_employee_ms, small.generate_per_employee_ms),
  grid_keystroke: ratio(large.grid_keystroke_ms, small.grid_keystroke_ms),
};
printGoal(
  `payroll generate   ${SMALL} employees ${small.generate_ms} ms · ${LARGE} employees ${large.generate_ms} ms · per employee ratio ${ratios.generate_per_employee}× (goal ≤ ${GOAL}×)`,
  ratios.generate_per_employee <= GOAL,
);
console.log(`attendance keypress ${SMALL} rows ${small.grid_keystroke_ms} ms · ${LARGE} rows ${large.grid_keystroke_ms} ms · ratio ${ratios.grid_keystroke}×`);
mkdirSync(path.dirname(outFile), { recursive: true });
writeFileSync(outFile, JSON.stringify({ small: SMALL, large: LARGE, days: DAYS, rounds: ROUNDS, goal: GOAL, small_ms: small, large_ms: large, ratios }, null, 2));
