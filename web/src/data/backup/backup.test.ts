// The cloud backup rules: labels, days and copies, the space estimate, safe addresses, and
// "Back up now" when its answer is lost.
import { describe, expect, it } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { apiClient } from '../../core/http';
import {
  BACKUP_DONE_TEXT,
  RUNNING_REREAD_MS,
  backUpNow,
  daysShown,
  frequencyLabel,
  isHttpsUrl,
  keepForDays,
  pollSeconds,
  runTone,
  spaceEstimate,
  type BackupRun,
} from './backup';

describe('labels', () => {
  it.each([
    [15, 'Every 15 minutes'],
    [59, 'Every 59 minutes'],
    [60, 'Every 1 hour'],
    [90, 'Every 1.5 hours'],
    [100, 'Every 1.67 hours'],
    [120, 'Every 2 hours'],
    [1439, 'Every 23.98 hours'],
    [1440, 'Once a day'],
    [2880, 'Once a day'],
  ])('frequencyLabel(%d) is %s', (minutes, text) => expect(frequencyLabel(minutes)).toBe(text));

  it.each([
    ['ok', 'green'],
    ['failed', 'red'],
    ['running', 'gray'],
    ['', 'gray'],
    [null, 'gray'],
  ])('runTone(%s) is %s', (status, tone) => expect(runTone(status)).toBe(tone));

  it.each([
    ['https://www.google.com/device', true],
    ['HTTPS://accounts.example/device', true],
    ['http://www.google.com/device', false],
    ['javascript:alert(1)', false],
    ['//www.google.com/device', false],
    ['', false],
    [undefined, false],
  ])('isHttpsUrl(%s) is %s', (url, ok) => expect(isHttpsUrl(url)).toBe(ok));

  it.each([
    [undefined, 5],
    [0, 5],
    [2, 5],
    [5, 5],
    [8, 8],
  ])('polls every max(5, %s) = %d seconds', (interval, seconds) => expect(pollSeconds(interval)).toBe(seconds));
});

describe('days and copies', () => {
  it.each([
    // frequency, days typed, keep stored, days shown
    [60, 30, 365, 15],
    [1440, 400, 365, 365],
    [1440, 30, 30, 30],
    [120, 10, 120, 10],
    [360, 7, 28, 7],
    [30, 0, 1, 1],
  ])('every %d minutes, %d days typed keep %d copies and show %d days', (frequency, days, keep, shown) => {
    expect(keepForDays(days, frequency)).toBe(keep);
    expect(daysShown(keep, frequency)).toBe(shown);
  });

  it('estimates the space from the newest sized run', () => {
    const runs: BackupRun[] = [
      { started_at: '2026-12-17T10:00:00Z', size: 0 },
      { started_at: '2026-12-17T09:00:00Z', size: 10 * 1_048_576 },
      { started_at: '2026-12-17T08:00:00Z', size: 1 },
    ];
    expect(spaceEstimate(runs, 30, 1440)).toBe(
      'One backup is about 10.0 MB: 30 days = 30 copies ≈ 300.0 MB. ' +
        'A free 15 GB Google Drive holds about 1536 days at this frequency (recommended: 365 days, leaving room for growth).',
    );
    expect(spaceEstimate(runs.slice(1), 15, 60)).toContain('holds about 64 days at this frequency (recommended: 51 days');
    expect(spaceEstimate([{ started_at: '2026-12-17T10:00:00Z', size: 0 }], 30, 60)).toBe(
      'The space estimate appears after the first backup.',
    );
  });
});

describe('back up now', () => {
  const known: BackupRun = { id: 4, started_at: '2026-12-17T10:00:00Z', cloud_status: 'ok' };
  const newer = (extra: Partial<BackupRun>): BackupRun => ({ id: 5, started_at: '2026-12-17T10:05:00Z', ...extra });

  function run(routes: Record<string, Route>) {
    const server = fakeServer(routes);
    const slept: number[] = [];
    const outcome = backUpNow(
      {
        post: async () => (await apiClient.post<{ data?: BackupRun }>('/cloud-backup/run')).data?.data,
        listRuns: async () => (await apiClient.get<{ data?: BackupRun[] }>('/cloud-backup/runs')).data?.data ?? [],
        sleep: async (ms) => void slept.push(ms),
      },
      known,
    );
    return { server, slept, outcome };
  }

  it.each<[string, Route, { ok: boolean; text: string }]>([
    ['a finished run', { data: { data: newer({ cloud_status: 'ok' }) } }, { ok: true, text: BACKUP_DONE_TEXT }],
    [
      'a run failed for Drive',
      { data: { data: newer({ cloud_status: 'ok', drive_status: 'failed', drive_error: 'Google Drive is not connected.' }) } },
      { ok: false, text: 'Google Drive is not connected.' },
    ],
    ['a refusal', { status: 422, data: { message: 'A backup of this company is already running.' } }, { ok: false, text: 'A backup of this company is already running.' }],
  ])('an answered request shows its own outcome (%s) without re-reading', async (_name, reply, expected) => {
    const { server, outcome } = run({ 'POST /cloud-backup/run': reply, 'GET /cloud-backup/runs': { data: { data: [] } } });
    expect(await outcome).toEqual(expected);
    expect(server.callsTo('GET /cloud-backup/runs')).toHaveLength(0);
  });

  it('after a lost answer a newer run shows its outcome, re-read every 5 s while running', async () => {
    const lists = [
      [newer({ cloud_status: 'running' }), known],
      [newer({ cloud_status: 'running' }), known],
      [newer({ cloud_status: 'ok', size: 4096 }), known],
    ];
    const { server, slept, outcome } = run({
      'POST /cloud-backup/run': 'no-answer',
      'GET /cloud-backup/runs': () => ({ data: { data: lists.shift() } }),
    });
    expect(await outcome).toEqual({ ok: true, text: BACKUP_DONE_TEXT });
    expect(slept).toEqual([RUNNING_REREAD_MS, RUNNING_REREAD_MS]);
    expect(server.callsTo('GET /cloud-backup/runs')).toHaveLength(3);
  });

  it.each<[string, BackupRun[] | 'no-answer', boolean, string | RegExp]>([
    ['a newer failed run', [newer({ cloud_status: 'failed', cloud_error: 'Disk full' }), known], false, 'Disk full'],
    ['a newer run in the same second', [{ ...known, id: 6, cloud_status: 'ok' }, known], true, BACKUP_DONE_TEXT],
    ['only the run known at the click', [known], false, /./],
    ['no run at all', [], false, /./],
    ['runs that cannot be read either', 'no-answer', false, /./],
  ])('after a lost answer with %s', async (_name, listed, ok, text) => {
    const { outcome } = run({
      'POST /cloud-backup/run': 'no-answer',
      'GET /cloud-backup/runs': listed === 'no-answer' ? 'no-answer' : { data: { data: listed } },
    });
    const result = await outcome;
    expect(result.ok).toBe(ok);
    if (typeof text === 'string') expect(result.text).toBe(text);
    else expect(result.text).not.toBe(BACKUP_DONE_TEXT);
  });
});
