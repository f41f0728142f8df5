// The label templates screen against a fake Shop Server: the debounced preview, stale answers,
// failures in the preview card, unsaved changes, saving and the read-only view.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, sessionBody, type Call, type Reply, type Route } from '../../../test/fake-server';
import { Signed } from '../../../test/signed-in';
import { previewCaption, saveBody, storedDpi, templateCaption } from './label-template-form';
import LabelTemplatesScreen from './LabelTemplatesScreen';


const CONFIG = {
  media: 'roll',
  label_width: 50,
  label_height: 25,
  columns: 1,
  rows: 1,
  page_width: 50,
  page_height: 25,
  margin_top: 0,
  margin_left: 0,
  gap_x: 0,
  gap_y: 3,
  padding: 1.5,
  font_size: 7,
  name_font_size: 8,
  barcode_type: 'auto',
  barcode_height: 8,
  shop_name: '',
  fields: { item_name: true, mrp: true, barcode: true },
  show_barcode_text: true,
  language: 'tspl',
  printer: '',
  dpi: 203,
  darkness: 10,
  speed: 4,
} as const;
const TEMPLATES = [
  { id: 1, name: 'Roll 50 × 25 mm', is_default: true, config: CONFIG },
  { id: 2, name: 'A4 sheet 3 × 8', is_default: false, config: { ...CONFIG, media: 'sheet', columns: 3, rows: 8, page_width: 210, page_height: 297, label_width: 70, label_height: 37 } },
];
const sheetAnswer = (call: Call) => {
  // Like the server, a roll's page is its print width.
  const t = (call.body as { template: typeof CONFIG }).template;
  const config = t.media === 'roll' ? { ...t, page_width: t.label_width * t.columns } : t;
  return { data: { data: { labels: [], template: { name: 'x', config }, skip: 0, total: 0 } } };
};

function setup(permissions = ['settings.manage', 'labels.print'], routes: Record<string, Route> = {}) {
  const server = fakeServer({
    'GET /labels/templates': { data: { data: TEMPLATES } },
    'GET /labels/presets': { data: { data: [{ key: 'roll-50x25', name: 'Roll 50 × 25 mm' }] } },
    'POST /labels/jobs': sheetAnswer,
    'PUT /labels/templates/1': (call) => ({ data: { data: { ...TEMPLATES[0], ...(call.body as object) } } }),
    'GET /auth/me': { data: sessionBody({ permissions }) },
    ...routes,
  });
  render(
    <Signed permissions={permissions}>
      <LabelTemplatesScreen />
    </Signed>,
  );
  return server;
}

const field = (label: string) => screen.getByLabelText(new RegExp('^' + label.replace(/[()]/g, '\\$&'))) as HTMLInputElement;

afterEach(() => vi.useRealTimers());

describe('label templates form rules', () => {
  it('captions, the stored resolution and the save body', () => {
    expect(templateCaption(TEMPLATES[1] as never)).toBe('A4 24-up · 70×37 mm');
    expect(templateCaption(TEMPLATES[0] as never)).toBe('Roll 1-up · 50×25 mm');
    expect(storedDpi(250)).toBe(203);
    expect(storedDpi('300')).toBe(300);
    expect(saveBody(TEMPLATES[0] as never, '   ', false, { ...CONFIG, dpi: 250 } as never)).toMatchObject({ name: 'Roll 50 × 25 mm', config: { dpi: 203 } });
    expect(previewCaption(null)).toBe('-');
    expect(previewCaption({ ...CONFIG, page_width: 80 } as never)).toBe('print width 80 mm');
  });
});

describe('LabelTemplatesScreen', () => {
  it('five quick changes send one preview 350 ms after the last', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const server = setup();
    await screen.findByDisplayValue('Roll 50 × 25 mm');
    await act(() => vi.advanceTimersByTimeAsync(400));
    await waitFor(() => expect(server.callsTo('POST /labels/jobs')).toHaveLength(1));
    for (const width of ['51', '52', '53', '54', '55']) {
      fireEvent.change(field('Label width (mm)'), { target: { value: width } });
      await act(() => vi.advanceTimersByTimeAsync(100));
    }
    await act(() => vi.advanceTimersByTimeAsync(149)); // 249 ms after the last change
    expect(server.callsTo('POST /labels/jobs').map((c) => (c.body as { template: { label_width: number } }).template.label_width)).toEqual([50]);
    await act(() => vi.advanceTimersByTimeAsync(2));
    await waitFor(() => expect(server.callsTo('POST /labels/jobs')).toHaveLength(2));
    expect(server.callsTo('POST /labels/jobs')[1].body).toMatchObject({ sample: true, preview: true, template_id: 1, template: { label_width: 55 } });
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(server.callsTo('POST /labels/jobs')).toHaveLength(2);
    expect(screen.getByText(/print width 55 mm/)).toBeTruthy();
  });

  it('drops an answer that comes after a newer change and shows failures in the card', async () => {
    let release: (r: Reply) => void = () => {};
    let n = 0;
    setup(undefined, {
      'POST /labels/jobs': (call) => {
        n += 1;
        if (n === 2) return new Promise<Reply>((resolve) => (release = resolve));
        if (n === 3) return { status: 422, data: { message: 'Enter a size above 0 mm (at most 1000).' } };
        return sheetAnswer(call);
      },
    });
    await screen.findByText(/print width 50 mm/);
    fireEvent.change(field('Label width (mm)'), { target: { value: '60' } });
    await waitFor(() => expect(n).toBe(2));
    fireEvent.change(field('Label width (mm)'), { target: { value: '0' } });
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toBe('Enter a size above 0 mm (at most 1000).');
    release(sheetAnswer({ body: { template: { ...CONFIG, label_width: 60 } } } as unknown as Call));
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.getByRole('alert').textContent).toBe('Enter a size above 0 mm (at most 1000).');
    expect(screen.queryByText(/print width 60 mm/)).toBeNull();
  });

  it('asks before discarding changes, and saves the stored name for a blank one', async () => {
    const server = setup();
    await screen.findByDisplayValue('Roll 50 × 25 mm');
    fireEvent.change(screen.getByDisplayValue('Roll 50 × 25 mm'), { target: { value: '  ' } });
    fireEvent.click(screen.getByRole('button', { name: /A4 sheet 3 × 8/ }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Discard unsaved template changes?')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(field('Label width (mm)').value).toBe('50');
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(server.callsTo('PUT /labels/templates/1')).toHaveLength(1));
    expect(server.callsTo('PUT /labels/templates/1')[0].body).toMatchObject({ name: 'Roll 50 × 25 mm', is_default: true });
    expect(await screen.findByText('Label template saved')).toBeTruthy();
  });

  it('labels.print alone sees the templates and the preview but cannot change them', async () => {
    setup(['labels.print']);
    await screen.findByText(/print width 50 mm/);
    expect(screen.queryByRole('button', { name: 'Save' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Add' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Delete' })).toBeNull();
    expect(field('Label width (mm)').matches(':disabled')).toBe(true);
  });
});
