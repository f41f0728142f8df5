import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { Signed } from '../../../test/signed-in';
import type { DeletionRequest } from '../../core/records';
import { CompanyDeletionModal } from './CompanyDeletionModal';
import { CompanyDeletionTab } from './CompanyDeletionTab';

const ACME = { id: 4, name: 'Acme Pharma' };

function request(patch: Partial<DeletionRequest> = {}): DeletionRequest {
  return {
    id: 9,
    company_id: 4,
    company_name: 'Acme Pharma',
    status: 'requested',
    reason: 'Shop sold',
    retention_days: 30,
    created_at: '2027-01-15T08:00:00Z',
    scheduled_for: null,
    notified_at: null,
    archive_backup_id: null,
    deleted_at_final: null,
    ...patch,
  };
}

function ModalHarness({ onClose }: { onClose: () => void }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        reopen
      </button>
      <CompanyDeletionModal
        open={open}
        company={ACME}
        onClose={() => {
          setOpen(false);
          onClose();
        }}
      />
    </>
  );
}

const startButton = () => screen.getByRole('button', { name: /Start deletion/ });

describe('CompanyDeletionModal', () => {
  it('enables "Start deletion" for the name in other case with blanks, and sends a cleared retention as null', async () => {
    const server = fakeServer({ 'POST /admin/companies/4/deletion': { status: 201, data: { data: request() } } });
    const onClose = vi.fn();
    const user = userEvent.setup();
    render(
      <Signed permissions={[]}>
        <ModalHarness onClose={onClose} />
      </Signed>,
    );
    const name = await screen.findByLabelText(/^Type the company name Acme Pharma to confirm/);
    await user.type(screen.getByLabelText(/^Reason/), '  Shop sold ');
    await user.type(name, 'Acme Pharm');
    expect(startButton()).toBeDisabled();
    await user.clear(name);
    await user.type(name, ' acme PHARMA ');
    expect(startButton()).toBeEnabled();

    await user.clear(screen.getByLabelText(/^Retention days/));
    await user.click(startButton());
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(server.callsTo('POST /admin/companies/4/deletion').map((c) => c.body)).toEqual([{ reason: 'Shop sold', retention_days: null }]);
    expect(await screen.findByText('Deletion workflow started')).toBeInTheDocument();

    // Opened again: empty fields and the default retention.
    await user.click(screen.getByRole('button', { name: 'reopen' }));
    expect(await screen.findByLabelText(/^Reason/)).toHaveValue('');
    expect(screen.getByLabelText(/^Retention days/)).toHaveValue(30);
    expect(startButton()).toBeDisabled();
  });

  it('keeps the dialog open with the server\'s refusal of a second request', async () => {
    const server = fakeServer({
      'POST /admin/companies/4/deletion': {
        status: 422,
        data: {
          message: 'This company already has an open deletion request.',
          errors: { request: ['This company already has an open deletion request.'] },
        },
      },
    });
    const onClose = vi.fn();
    const user = userEvent.setup();
    render(
      <Signed permissions={[]}>
        <ModalHarness onClose={onClose} />
      </Signed>,
    );
    await user.type(await screen.findByLabelText(/^Reason/), 'Again');
    await user.type(screen.getByLabelText(/^Type the company name/), 'Acme Pharma');
    await user.click(startButton());
    await waitFor(() => expect(server.calls).toHaveLength(1));
    const dialog = screen.getByRole('dialog');
    expect(await within(dialog).findByText('This company already has an open deletion request.')).toBeInTheDocument();
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByLabelText(/^Reason/)).toHaveValue('Again');
  });
});

describe('CompanyDeletionTab', () => {
  it('says when there is no request', async () => {
    render(
      <Signed permissions={[]}>
        <CompanyDeletionTab company={ACME} deletion={null} onChanged={() => {}} />
      </Signed>,
    );
    expect(await screen.findByText('No deletion request for this company.')).toBeInTheDocument();
  });

  it.each([
    ['requested', ['Verify (archive + email)', 'Cancel request']],
    ['verified', ['Cancel request']],
    ['archived', ['Cancel request']],
    ['scheduled', ['Cancel request']],
    ['deleted', []],
    ['cancelled', []],
  ])('in status %s offers %j', async (status, buttons) => {
    render(
      <Signed permissions={[]}>
        <CompanyDeletionTab company={ACME} deletion={request({ status })} onChanged={() => {}} />
      </Signed>,
    );
    await screen.findByText('Shop sold');
    expect(screen.queryAllByRole('button').map((b) => b.textContent)).toEqual(buttons);
  });

  it('shows the archive, the schedule and the purge', async () => {
    render(
      <Signed permissions={[]}>
        <CompanyDeletionTab
          company={ACME}
          deletion={request({ status: 'deleted', archive_backup_id: 12, scheduled_for: '2027-02-14T08:00:00Z', deleted_at_final: '2027-02-14T08:01:00Z', retention_days: 30, reason: null })}
          onChanged={() => {}}
        />
      </Signed>,
    );
    expect(await screen.findByText('#12')).toBeInTheDocument();
    expect(screen.getByText('30 days')).toBeInTheDocument();
    expect(screen.getByText('Purged')).toBeInTheDocument();
    expect(screen.getByText('Reason').nextElementSibling).toHaveTextContent('-');
    expect(screen.getByText('Company notified').nextElementSibling).toHaveTextContent('-');
  });

  it('verifies after the question and reports the change; a declined question sends nothing', async () => {
    const server = fakeServer({ 'POST /admin/deletion-requests/9/verify': { data: { data: request({ status: 'scheduled' }) } } });
    const onChanged = vi.fn();
    const user = userEvent.setup();
    render(
      <Signed permissions={[]}>
        <CompanyDeletionTab company={ACME} deletion={request()} onChanged={onChanged} />
      </Signed>,
    );
    await user.click(await screen.findByRole('button', { name: 'Verify (archive + email)' }));
    const ask = await screen.findByRole('dialog');
    expect(ask).toHaveTextContent('The company data is archived and the company is emailed');
    await user.click(within(ask).getByRole('button', { name: /Cancel/ }));
    expect(server.calls).toHaveLength(0);

    await user.click(screen.getByRole('button', { name: 'Verify (archive + email)' }));
    await user.click(within(await screen.findByRole('dialog')).getByRole('button', { name: /Verify & archive/ }));
    await waitFor(() => expect(onChanged).toHaveBeenCalledTimes(1));
    expect(server.callsTo('POST /admin/deletion-requests/9/verify')).toHaveLength(1);
    await act(async () => {});
  });
});
