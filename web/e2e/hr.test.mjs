// Staff in the page the devserver serves: attendance marked by keyboard and kept across a
// reload, a month's payroll generated, adjusted, approved and paid from cash with one payment
// voucher and an A5 payslip, a leave request approved, an employee created through the form
// with PAN and Aadhaar cleaned, and the HR viewer kept to reading.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { api, apiSignIn, demoLogins, openModule, openSignedIn, useDevserverAndBrowser, withLimit } from './support.mjs';
import { capturePrints, mmToPt, nthPrint, renderPdf } from './print-capture.mjs';

const env = await useDevserverAndBrowser(async (e) => {
  e.token = await apiSignIn(e.server.url, demoLogins.admin, e.server.password);
});

const localDay = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

async function adminPage(key) {
  const page = await env.browser.context.newPage();
  await capturePrints(page);
  await openSignedIn(page, { server: env.server.url, token: env.token });
  const panel = await openModule(page, key);
  return { page, panel };
}

test('attendance by keyboard: P, A, H on three rows and Ctrl+S, kept after a reload', withLimit(), async () => {
  const { page, panel } = await adminPage('attendance');
  const line = (name) => panel.locator('tr', { hasText: name });
  await line('Anil Pharmacist').focus();
  await page.keyboard.press('p');
  await page.keyboard.press('a');
  await page.keyboard.press('h');
  await page.keyboard.press('Control+s');
  await page.getByText('Attendance saved for 3 employee(s)').waitFor();
  const { body } = await api(env.server.url, 'GET', `/attendances?date=${localDay()}`, { token: env.token });
  const marks = Object.fromEntries(body.data.rows.map((r) => [r.name, r.attendance?.status ?? null]));
  assert.equal(marks['Anil Pharmacist'], 'present');
  assert.equal(marks['Bina Counter'], 'absent');
  assert.equal(marks['Chirag Delivery'], 'half_day');

  await page.reload();
  const again = await openModule(page, 'attendance');
  // The marks come with the day's answer, after the grid has drawn its rows.
  const checked = (name, title) => again.locator('tr', { hasText: name }).locator(`[title="${title}"][aria-checked="true"]`);
  await checked('Anil Pharmacist', 'Present (P)').waitFor();
  await checked('Bina Counter', 'Absent (A)').waitFor();
  await checked('Chirag Delivery', 'Half day (H)').waitFor();
  await page.close();
});

test('payroll: generate, adjust the bonus, approve, pay from cash; one voucher and an A5 payslip', withLimit(), async () => {
  const { page, panel } = await adminPage('payroll');
  await panel.getByRole('button', { name: 'Generate payroll' }).click();
  await page.getByRole('button', { name: 'Generate', exact: true }).click();
  await page.getByText(/Payroll generated for \d+ employees/).waitFor();
  const row = () => panel.locator('tr', { hasText: 'Anil Pharmacist' });
  await row().getByRole('button', { name: 'Adjust' }).click();
  await page.getByLabel('Bonus').fill('500');
  await page.getByRole('dialog').getByRole('button', { name: 'Save' }).click();
  await page.getByText('Payroll updated').waitFor();
  await row().getByRole('button', { name: 'Approve' }).click();
  await page.getByText('Payroll approved for Anil Pharmacist').waitFor();
  await row().getByRole('button', { name: 'Mark paid' }).click();
  await page.getByLabel('Paid from').selectOption('cash');
  await page.getByRole('dialog').getByRole('button', { name: 'Mark paid' }).click();
  await page.getByText('Salary marked paid for Anil Pharmacist').waitFor();
  await row().getByText('Paid', { exact: true }).waitFor();
  assert.equal(await row().getByRole('button', { name: 'Adjust' }).count(), 0);

  const period = localDay().slice(0, 7);
  const { body } = await api(env.server.url, 'GET', `/payrolls?period=${period}`, { token: env.token });
  const slip = body.data.find((r) => r.employee.name === 'Anil Pharmacist');
  assert.equal(slip.status, 'paid');
  assert.equal(slip.bonus, 500);
  const vouchers = await api(env.server.url, 'GET', '/vouchers?per_page=100', { token: env.token });
  const salary = vouchers.body.data.filter((v) => v.voucher_type === 'payment' && /^Salary /.test(v.narration ?? ''));
  assert.equal(salary.length, 1, JSON.stringify(salary));
  assert.equal(Number(salary[0].total ?? salary[0].amount), slip.net_salary);

  await row().getByRole('button', { name: 'Print payslip' }).click();
  const pdf = await renderPdf(env.browser.context, await nthPrint(page, 1));
  const months = ['JANUARY', 'FEBRUARY', 'MARCH', 'APRIL', 'MAY', 'JUNE', 'JULY', 'AUGUST', 'SEPTEMBER', 'OCTOBER', 'NOVEMBER', 'DECEMBER'];
  assert.match(pdf.text, new RegExp(`PAYSLIP - ${months[Number(period.slice(5)) - 1]} ${period.slice(0, 4)}`));
  assert.match(pdf.text, /Net salary: ₹/);
  assert.ok(Math.abs(pdf.widthPt - mmToPt(148)) < 2 && Math.abs(pdf.heightPt - mmToPt(210)) < 2, pdf.info);
  await page.close();
});

test('a leave request approved from its row', withLimit(), async () => {
  const { body: staff } = await api(env.server.url, 'GET', '/employees?search=Divya', { token: env.token });
  const made = await api(env.server.url, 'POST', '/leave-requests', {
    token: env.token,
    body: { employee_id: staff.data[0].id, leave_type: 'sick', from_date: '2026-12-20', to_date: '2026-12-22', reason: 'Fever' },
  });
  assert.equal(made.status, 201, JSON.stringify(made.body));
  const { page, panel } = await adminPage('leaves');
  const row = panel.locator('tr', { hasText: 'Divya Stores' });
  await row.getByText('3', { exact: true }).waitFor();
  await row.getByTitle('Approve').click();
  await page.getByText('Leave approved').waitFor();
  const { body } = await api(env.server.url, 'GET', `/leave-requests/${made.body.data.id}`, { token: env.token });
  assert.equal(body.data.status, 'approved');
  await page.close();
});

test('employees: the admin creates one with PAN and Aadhaar cleaned; the HR viewer only reads', withLimit(), async () => {
  const { page, panel } = await adminPage('employees');
  await panel.getByRole('button', { name: /New Employee/ }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByLabel(/^Name/).fill('Esha Entered');
  await dialog.getByLabel(/^PAN/).fill(' abcde1234f ');
  await dialog.getByLabel(/^Aadhaar/).fill('1234 5678 9012');
  await dialog.getByRole('button', { name: /^Save/ }).click();
  await panel.getByText('Esha Entered').waitFor();
  const { body } = await api(env.server.url, 'GET', '/employees?search=Esha', { token: env.token });
  const one = await api(env.server.url, 'GET', `/employees/${body.data[0].id}`, { token: env.token });
  assert.equal(one.body.data.pan, 'ABCDE1234F');
  assert.equal(one.body.data.aadhaar, '123456789012');
  assert.match(one.body.data.employee_code, /^EMP-\d{4}$/);
  assert.equal(body.data[0].pan, null);
  await page.close();

  const viewerToken = await apiSignIn(env.server.url, 'hrviewer@example.com', env.server.password);
  const viewer = await env.browser.context.newPage();
  await openSignedIn(viewer, { server: env.server.url, token: viewerToken });
  const list = await openModule(viewer, 'employees');
  await list.getByText('Esha Entered').waitFor();
  assert.equal(await list.getByRole('button', { name: /New Employee/ }).count(), 0);
  const seen = await api(env.server.url, 'GET', `/employees/${body.data[0].id}`, { token: viewerToken });
  assert.equal(seen.body.data.pan, null);
  const put = await api(env.server.url, 'PUT', `/employees/${body.data[0].id}`, { token: viewerToken, body: { name: 'Changed' } });
  assert.equal(put.status, 403);
  await viewer.close();
});
