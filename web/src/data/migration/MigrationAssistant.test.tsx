// The migration assistant against a fake Shop Server: which job stands as a step's last
// import, the source kept per company, and what "other" changes.
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, type Call } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import type { ImportJob } from '../../core/records';
import MigrationAssistant from './MigrationAssistant';
import { migrationKey, readMigrationSource } from './migration';


const opened = vi.hoisted(() => [] as unknown[][]);
vi.mock('../../core/workspace', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../core/workspace')>();
  return { ...real, useTab: () => ({ ...real.useTab(), open: (...args: unknown[]) => opened.push(args) }) };
});

function job(id: number, type: string, status: ImportJob['status'], name: string): ImportJob {
  return { id, batch_code: `IMP-${id}`, type, source: 'samarth', status, original_name: name, imported_rows: 4, updated_rows: 1, skipped_rows: 0, failed_rows: 2 };
}

/** GET /imports answered per type and status from a list of jobs, newest first. */
function importsRoute(jobs: ImportJob[]) {
  return (call: Call) => {
    const p = call.params as { type?: string; status?: string; per_page?: number };
    const found = jobs.filter((j) => j.type === p.type && (!p.status || j.status === p.status)).slice(0, p.per_page ?? 25);
    return { data: { data: found, total: found.length, last_page: 1 } };
  };
}

function setup(jobs: ImportJob[]) {
  const server = fakeServer({ 'GET /imports': importsRoute(jobs) });
  render(
    <InTab permissions={['imports.manage']} tab={{ moduleKey: 'migration' }}>
      <MigrationAssistant />
    </InTab>,
  );
  return { server };
}

const rowOf = (type: string) => document.querySelector(`tr[data-step="${type}"]`) as HTMLElement;

beforeEach(() => localStorage.clear());

describe('migration assistant', () => {
  it('shows a step done by its completed import even when a later one failed, and asks per type', async () => {
    const { server } = setup([job(9, 'items', 'failed', 'items-again.csv'), job(3, 'items', 'completed', 'items.csv'), job(5, 'suppliers', 'preview', 'sup.csv')]);
    await screen.findByText('1 of 8 steps imported · nothing in Quillmere is deleted or overwritten without your review');
    const items = rowOf('items');
    expect(within(items).getByText('completed')).toBeTruthy();
    expect(within(items).getByText(/items\.csv/)).toBeTruthy();
    expect(within(items).queryByText(/items-again/)).toBeNull();
    expect(within(items).getByText('4 / 1 / 0 / 2')).toBeTruthy();
    expect(within(items).getByLabelText('Done')).toBeTruthy();
    // A step without a completed job shows its newest one, not done.
    const suppliers = rowOf('suppliers');
    expect(within(suppliers).getByText('preview')).toBeTruthy();
    expect(within(suppliers).getByLabelText('Not done')).toBeTruthy();
    expect(within(rowOf('doctors')).getByText('-')).toBeTruthy();
    expect(within(rowOf('doctors')).queryByRole('button', { name: 'Open' })).toBeNull();
    // Each type is asked for its completed job first; never one long list of the newest jobs.
    const params = server.callsTo('GET /imports').map((c) => c.params as Record<string, unknown>);
    expect(params).toContainEqual({ type: 'items', status: 'completed', per_page: 1 });
    expect(params).toContainEqual({ type: 'suppliers', per_page: 1 });
    expect(params.some((p) => Number(p.per_page) > 1)).toBe(false);
  });

  it('keeps the chosen source per company; "other" imports as generic and has no familiar-workflow card', async () => {
    setup([]);
    const user = userEvent.setup();
    expect(await screen.findByText('Familiar workflow')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Other software / Excel / CSV' }));
    expect(JSON.parse(localStorage.getItem(migrationKey(1)) ?? '{}')).toEqual({ source: 'other' });
    expect(screen.queryByText('Familiar workflow')).toBeNull();
    await user.click(within(rowOf('opening_stock')).getByRole('button', { name: 'Import' }));
    expect(opened.at(-1)).toEqual(['imports', { type: 'opening_stock', source: 'generic' }, { newInstance: true }]);
  });

  it.each([
    ['nothing stored', null, 'samarth'],
    ['junk', '{not json', 'samarth'],
    ['an unknown source', JSON.stringify({ source: 'tally' }), 'samarth'],
    ['a list', JSON.stringify(['marg']), 'samarth'],
    ['a known source', JSON.stringify({ source: 'marg' }), 'marg'],
  ])('reads %s as the source %s', (_what, stored, expected) => {
    if (stored !== null) localStorage.setItem('qv.migration.4', stored);
    expect(readMigrationSource(4).key).toBe(expected);
  });

  it('prints every step, "not imported" for those without a job', async () => {
    setup([job(3, 'items', 'completed', 'items.csv')]);
    await screen.findByText(/1 of 8 steps imported/);
    const root = document.createElement('div');
    root.id = 'print-root';
    document.body.appendChild(root);
    const print = vi.spyOn(window, 'print').mockImplementation(() => undefined);
    await userEvent.setup().click(screen.getByRole('button', { name: 'Final report' }));
    await waitFor(() => expect(root.textContent).toContain('Migration report - Demo Pharmacy'));
    const rows = Array.from(root.querySelectorAll('tbody tr')).map((tr) => Array.from(tr.querySelectorAll('td')).map((td) => td.textContent));
    expect(rows).toHaveLength(8);
    expect(rows[0].slice(0, 3)).toEqual(['Item / medicine master', 'completed', 'items.csv']);
    expect(rows.slice(1).every((r) => r[1] === 'not imported')).toBe(true);
    // The print dialog opens a moment later; its end is answered here so that no timer of the
    // print outlives the test.
    await waitFor(() => expect(print).toHaveBeenCalled());
    window.dispatchEvent(new Event('afterprint'));
    root.remove();
  });
});
