// The prescription form in jsdom: which files it takes, what it sends and in which order,
// and the local previews it releases.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, type Call } from '../../../test/fake-server';
import { Signed } from '../../../test/signed-in';
import { apiClient } from '../../core/http';
import { today } from '../../kit';
import { PrescriptionForm, type PrescriptionFormProps } from './PrescriptionForm';
import { FILE_REQUIRED, TOO_LARGE, TYPE_REFUSED } from './prescription';


const original = apiClient.defaults.adapter;
let created = 0;
beforeEach(() => {
  created = 0;
  URL.createObjectURL = vi.fn(() => `blob:preview-${++created}`);
  URL.revokeObjectURL = vi.fn();
});
afterEach(() => {
  apiClient.defaults.adapter = original;
});

function fileOf(name: string, type: string, size: number): File {
  const file = new File(['x'], name, { type });
  Object.defineProperty(file, 'size', { value: size });
  return file;
}
const pdf = () => fileOf('rx.pdf', 'application/pdf', 2048);

function setup(props: Partial<PrescriptionFormProps> = {}, reply: { status?: number; data?: unknown } = { status: 201, data: { data: { id: 41 } } }) {
  const server = fakeServer({ 'POST /prescriptions': reply });
  const onSaved = vi.fn();
  const view = render(
    <Signed permissions={['sales.create']}>
      <PrescriptionForm onSaved={onSaved} {...props} />
    </Signed>,
  );
  const choose = async (file: File) => {
    fireEvent.change(await screen.findByTestId('rx-file-input'), { target: { files: [file] } });
  };
  const parts = (call: Call) => [...(call.body as FormData).entries()].map(([name, value]) => [name, value instanceof File ? value.name : value]);
  return { server, onSaved, view, choose, parts, user: userEvent.setup() };
}

describe('taking a file', () => {
  it('takes exactly 10 MB and refuses one byte more, keeping the file chosen before', async () => {
    const { choose } = setup();
    await choose(fileOf('big.pdf', 'application/pdf', 10_485_760));
    expect(screen.getByText('big.pdf')).toBeInTheDocument();
    await choose(fileOf('bigger.pdf', 'application/pdf', 10_485_761));
    expect(screen.getByRole('alert')).toHaveTextContent(TOO_LARGE);
    expect(screen.getByText('big.pdf')).toBeInTheDocument();
  });

  it.each([
    ['scan.gif', 'image/gif'],
    ['letter.docx', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document'],
  ])('refuses %s and keeps the earlier PDF', async (name, type) => {
    const { choose } = setup();
    await choose(pdf());
    await choose(fileOf(name, type, 100));
    expect(screen.getByRole('alert')).toHaveTextContent(TYPE_REFUSED);
    expect(screen.getByText('rx.pdf')).toBeInTheDocument();
    expect(screen.queryByText(name)).toBeNull();
  });

  it.each([
    [1536, '2 KB'],
    [400, '0 KB'],
  ])('shows %i bytes as %s', async (size, shown) => {
    const { choose } = setup();
    await choose(fileOf('a.png', 'image/png', size));
    expect(screen.getByText(shown)).toBeInTheDocument();
    expect(screen.getByAltText('Prescription preview')).toHaveAttribute('src', 'blob:preview-1');
  });

  it('releases an image preview when the file changes and when the form goes away', async () => {
    const { choose, view, user } = setup();
    await choose(fileOf('a.png', 'image/png', 10));
    await choose(fileOf('b.webp', 'image/webp', 10));
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:preview-1');
    expect(screen.getByAltText('Prescription preview')).toHaveAttribute('src', 'blob:preview-2');
    await user.click(screen.getByRole('button', { name: 'Remove file' }));
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:preview-2');
    await choose(fileOf('c.jpg', 'image/jpeg', 10));
    view.unmount();
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:preview-3');
    expect(URL.createObjectURL).toHaveBeenCalledTimes(3);
  });
});

describe('saving', () => {
  it('needs a file when asked to, and then sends nothing', async () => {
    const { server, user } = setup({ requireFile: true });
    await user.click(await screen.findByRole('button', { name: /Save prescription/ }));
    expect(screen.getByRole('alert')).toHaveTextContent(FILE_REQUIRED);
    expect(server.calls).toHaveLength(0);
  });

  it('sends the parts in their order, the medicines as one JSON part, and reports the stored record', async () => {
    const medicines = [
      { name: 'A', quantity: 10 },
      { name: 'B', quantity: 0 },
    ];
    const { server, onSaved, choose, parts, user } = setup({ doctorId: 12, medicines, requireFile: true });
    expect(await screen.findByText('Medicines recorded: A × 10, B')).toBeInTheDocument();
    const file = pdf();
    await choose(file);
    await user.type(screen.getByLabelText('Notes'), '  after food  ');
    fireEvent.change(screen.getByLabelText('Follow-up date'), { target: { value: '2030-01-10' } });
    await user.click(screen.getByRole('button', { name: /Save prescription/ }));
    await waitFor(() => expect(onSaved).toHaveBeenCalledWith({ id: 41 }, file));
    expect(parts(server.calls[0])).toEqual([
      ['doctor_id', '12'],
      ['prescription_date', today()],
      ['medicines', JSON.stringify(medicines)],
      ['notes', 'after food'],
      ['follow_up_date', '2030-01-10'],
      ['file', 'rx.pdf'],
    ]);
  });

  it('sends only the date for an emptied date, blank notes, no medicines and nothing picked', async () => {
    const { server, onSaved, parts, user } = setup({ pickers: true, medicines: [] });
    fireEvent.change(await screen.findByLabelText('Prescription date'), { target: { value: '' } });
    await user.type(screen.getByLabelText('Notes'), '   ');
    await user.click(screen.getByRole('button', { name: /Save prescription/ }));
    await waitFor(() => expect(onSaved).toHaveBeenCalledWith({ id: 41 }, null));
    expect(parts(server.calls[0])).toEqual([['prescription_date', today()]]);
    expect(screen.queryByText(/Medicines recorded/)).toBeNull();
  });

  it('keeps everything after a refused save and shows the reasons on their fields', async () => {
    const refusal = {
      status: 422,
      data: { message: 'bad', errors: { follow_up_date: ['The follow-up date must be on or after the prescription date.'] } },
    };
    const { onSaved, choose, user } = setup({}, refusal);
    await choose(pdf());
    await user.type(screen.getByLabelText('Notes'), 'keep me');
    await user.click(screen.getByRole('button', { name: /Save prescription/ }));
    const messages = await screen.findAllByText('The follow-up date must be on or after the prescription date.');
    expect(messages.length).toBeGreaterThanOrEqual(2); // under the field and in the error box
    expect(onSaved).not.toHaveBeenCalled();
    expect(screen.getByLabelText('Notes')).toHaveValue('keep me');
    expect(screen.getByText('rx.pdf')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Save prescription/ })).toBeEnabled();
  });
});
