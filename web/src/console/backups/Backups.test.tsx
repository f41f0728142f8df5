import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { fakeServer, type Reply } from '../../../test/fake-server';
import { Signed } from '../../../test/signed-in';
import { NO_ANSWER_TEXT } from '../../core/http';
import Backups from './Backups';
import type { PlatformBackup } from './backups';

function backup(id: number, patch: Partial<PlatformBackup> = {}): PlatformBackup {
  return {
    id,
    created_at: '2027-01-15T08:00:00Z',
    type: 'database',
    status: 'done',
    size: 2048,
    company_id: null,
    path: `backups/${id}.sqlite`,
    checksum: 'ab'.repeat(32),
    error: null,
    ...patch,
  };
}

function renderScreen() {
  render(
    <Signed permissions={[]}>
      <Backups />
    </Signed>,
  );
}

const rowOf = async (id: number) => (await screen.findByRole('cell', { name: String(id) })).closest('tr')!;
const errorToasts = () => [...document.querySelectorAll('.toast-error')].map((t) => t.textContent);

describe('Backups', () => {
  it('shows a running backup as pending and highlights a failed one with its error', async () => {
    fakeServer({
      'GET /admin/backups': {
        data: {
          data: [
            backup(3, { status: 'running' }),
            backup(2, { status: 'failed', error: 'disk I/O error while copying the database' }),
            backup(1, { type: 'company_archive', company_id: 12 }),
          ],
        },
      },
    });
    renderScreen();
    const running = await rowOf(3);
    expect(within(running).getByText('Pending')).toHaveClass('badge-yellow');
    expect(running).not.toHaveClass('row-error');
    const failed = await rowOf(2);
    expect(failed).toHaveClass('row-error');
    expect(within(failed).getByText('disk I/O error while copying the database')).toHaveAttribute(
      'title',
      'disk I/O error while copying the database',
    );
    const archive = await rowOf(1);
    expect(within(archive).getByText('company archive')).toHaveClass('badge-purple');
    expect(archive).toHaveTextContent('#12');
    expect(within(running).getByText('platform')).toHaveClass('muted');
  });

  it('says so when there is none', async () => {
    fakeServer({ 'GET /admin/backups': { data: { data: [] } } });
    renderScreen();
    expect(await screen.findByText('No backups yet.')).toBeInTheDocument();
  });

  // The answer comes only when the backup is done; a lost one is no failure, an HTTP error is.
  it.each<[string, Reply, string | null, string[]]>([
    ['finished', { status: 201, data: { message: 'ok', data: backup(9) } }, 'Backup finished', []],
    ['lost', 'no-answer', null, []],
    ['refused by the server', { status: 500, data: { message: 'Backup failed: disk full' } }, null, ['Backup failed: disk full']],
    ['refused while another runs', { status: 409, data: { message: 'A backup is already running.' } }, null, ['A backup is already running.']],
  ])('an answer %s', async (_name, reply, success, errors) => {
    let finish: (reply: Reply) => void = () => {};
    const server = fakeServer({
      'GET /admin/backups': () => ({ data: { data: [backup(1)] } }),
      'POST /admin/backups': () => new Promise<Reply>((resolve) => (finish = resolve)),
    });
    const user = userEvent.setup();
    renderScreen();
    await rowOf(1);
    await user.selectOptions(screen.getByRole('combobox', { name: 'Backup type' }), 'Full (database + files)');
    await user.click(screen.getByRole('button', { name: /Run backup now/ }));
    const ask = await screen.findByRole('dialog');
    expect(ask).toHaveTextContent('Run a full backup now? Large databases can take a few minutes.');
    expect(within(ask).getByText('full').tagName).toBe('B');
    await user.click(within(ask).getByRole('button', { name: 'Run backup' }));

    await waitFor(() => expect(server.callsTo('POST /admin/backups')).toHaveLength(1));
    const button = screen.getByRole('button', { name: /Run backup now/ });
    expect(button).toBeDisabled();
    expect(within(button).getByRole('img', { name: 'loading' })).toBeInTheDocument();
    const post = server.callsTo('POST /admin/backups')[0]!;
    expect(post.body).toEqual({ type: 'full' });
    expect(post.timeout).toBe(600_000);

    const readsBefore = server.callsTo('GET /admin/backups').length;
    finish(reply);
    await waitFor(() => expect(screen.getByRole('button', { name: /Run backup now/ })).toBeEnabled());
    if (success) expect(await screen.findByText(success)).toBeInTheDocument();
    if (!errors.length) expect(server.callsTo('GET /admin/backups').length).toBeGreaterThan(readsBefore);
    expect(errorToasts()).toEqual(errors);
    expect(screen.queryByText(NO_ANSWER_TEXT)).toBeNull();
  });
});
