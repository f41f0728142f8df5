// The designer screen against a fake Shop Server: adding, nudging and undoing by keys,
// saving, the question before a dirty design is left, and the read-only view.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { fakeServer, sessionBody } from '../../../test/fake-server';
import { Signed } from '../../../test/signed-in';
import { newLabelTemplate } from '../../print';
import { DesignerScreen } from './DesignerScreen';


const SHELF = { ...newLabelTemplate(90, 30, 'Shelf strip'), id: 5, is_default: true };

function setup(permissions = ['settings.manage']) {
  const server = fakeServer({
    'GET /print-templates': { data: { data: [SHELF] } },
    'GET /print-templates/5': { data: { data: SHELF } },
    'POST /print-templates': (call) => ({ status: 201, data: { data: { ...(call.body as object), id: 9 } } }),
    'DELETE /print-templates/9': { data: { message: 'Deleted.' } },
    'GET /auth/me': { data: sessionBody({ permissions }) },
  });
  render(
    <Signed permissions={permissions}>
      <DesignerScreen kind="label" />
    </Signed>,
  );
  return server;
}

const input = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

describe('DesignerScreen', () => {
  it('adds a field, nudges it by keys, undoes, and posts the new design', async () => {
    const server = setup();
    await screen.findByRole('option', { name: 'Shelf strip ★' });
    fireEvent.click(screen.getByRole('button', { name: 'Data field' }));
    expect(input('X mm').value).toBe('5');
    expect(screen.getByRole('button', { name: 'Save *' })).toBeTruthy();
    fireEvent.keyDown(document.body, { key: 'ArrowRight', shiftKey: true });
    fireEvent.keyDown(document.body, { key: 'ArrowDown' });
    expect([input('X mm').value, input('Y mm').value]).toEqual(['7', '8']);
    // Typing in a field is not a nudge.
    fireEvent.keyDown(input('Design name'), { key: 'ArrowRight' });
    expect(input('X mm').value).toBe('7');
    fireEvent.keyDown(document.body, { key: 'z', ctrlKey: true });
    expect(input('Y mm').value).toBe('7.5');
    fireEvent.click(screen.getByRole('button', { name: 'Save *' }));
    await screen.findByText('Label design saved. Choose it in Label Printing.');
    const body = server.callsTo('POST /print-templates')[0].body as { id?: number; kind: string; elements: { props: { field?: string } }[] };
    expect(body.id).toBeUndefined();
    expect(body.kind).toBe('label');
    expect(body.elements.at(-1)?.props.field).toBe('label.item_name');
    expect(screen.getByRole('button', { name: 'Save' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Save as copy' })).toBeTruthy();
  });

  it('asks before leaving a dirty design; cancelling keeps it, discarding opens the saved one', async () => {
    const server = setup();
    await screen.findByRole('option', { name: 'Shelf strip ★' });
    fireEvent.change(input('Design name'), { target: { value: 'Price tag' } });
    fireEvent.change(screen.getByLabelText('Saved designs'), { target: { value: '5' } });
    let dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Discard changes?')).toBeTruthy();
    expect(within(dialog).getByText('The current design has unsaved changes.')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(input('Design name').value).toBe('Price tag');
    expect(server.callsTo('GET /print-templates/5')).toHaveLength(0);

    fireEvent.change(screen.getByLabelText('Saved designs'), { target: { value: '5' } });
    dialog = await screen.findByRole('dialog');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Discard' }));
    await waitFor(() => expect(input('Design name').value).toBe('Shelf strip'));
    expect(input('W').value).toBe('90');
    expect(screen.getByRole('button', { name: 'Save' })).toBeTruthy();
  });

  it('saves a copy of an opened design under a new name, then deletes the copy after asking', async () => {
    const server = setup();
    await screen.findByRole('option', { name: 'Shelf strip ★' });
    fireEvent.change(screen.getByLabelText('Saved designs'), { target: { value: '5' } });
    fireEvent.click(await screen.findByRole('button', { name: 'Save as copy' }));
    await screen.findByText('Label design saved. Choose it in Label Printing.');
    expect(server.callsTo('POST /print-templates')[0].body).toMatchObject({ name: 'Shelf strip (copy)', is_default: false, page_width_mm: 90 });
    expect(input('Design name').value).toBe('Shelf strip (copy)');
    fireEvent.click(screen.getByRole('button', { name: 'Delete design' }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('"Shelf strip (copy)" will be deleted.')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(input('Design name').value).toBe('My label'));
    expect(server.callsTo('DELETE /print-templates/9')).toHaveLength(1);
    expect(screen.getByRole('option', { name: 'Unsaved design' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Save' })).toBeTruthy();
  });

  it('masters.manage alone opens designs and zooms but changes nothing', async () => {
    const server = setup(['masters.manage']);
    await screen.findByRole('option', { name: 'Shelf strip ★' });
    for (const name of ['Text', 'Data field', 'Barcode', 'Save', 'Box']) {
      expect(screen.getByRole('button', { name }).matches(':disabled')).toBe(true);
    }
    expect(screen.queryByRole('button', { name: 'Item table' })).toBeNull();
    fireEvent.change(screen.getByLabelText('Saved designs'), { target: { value: '5' } });
    await waitFor(() => expect(input('Design name').value).toBe('Shelf strip'));
    fireEvent.click(screen.getByRole('button', { name: 'Zoom in' }));
    expect(screen.getByLabelText('Zoom').textContent).toBe('280%');
    const barcode = document.querySelector('.designer-el[data-type="barcode"]')!;
    fireEvent.pointerDown(barcode, { button: 0, clientX: 10, clientY: 10, pointerId: 1 });
    expect((screen.getByLabelText('X mm') as HTMLInputElement).matches(':disabled')).toBe(true);
    fireEvent.keyDown(document.body, { key: 'Delete' });
    expect(document.querySelector('.designer-el[data-type="barcode"]')).not.toBeNull();
    expect(server.calls.filter((c) => c.method !== 'GET')).toHaveLength(0);
  });
});
