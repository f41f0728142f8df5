// The e-invoice panel: when it shows, which buttons it offers, and what its prompt chains send.
import { afterEach, describe, expect, it } from 'vitest';
import type { EInvoiceStatus } from '../../core/records';
import {
  askCancellation,
  askEway,
  askManualIrn,
  ewayQuery,
  localStamp,
  panelButtons,
  panelShown,
  type Ask,
  type PanelButtons,
} from './einvoice-flows';
import { state } from './test-state';

type Offered = Array<keyof PanelButtons>;
const offered = (b: PanelButtons): Offered => (Object.keys(b) as Offered).filter((k) => b[k]);

describe('the panel', () => {
  it.each<[string, EInvoiceStatus, boolean, boolean, Offered]>([
    ['B2C, nothing advised: nothing', state({ b2b: false }), true, false, []],
    ['B2C with an e-way bill advised: e-way buttons only', state({ b2b: false }, { recommended: true }), true, true, ['eway', 'enterEwb']],
    ['not ready: no IRN buttons', state({ status: 'not_ready', errors: ['a', 'b'] }), true, true, ['eway', 'enterEwb']],
    ['manual, pending', state(), true, true, ['json', 'enterIrn', 'eway', 'enterEwb']],
    ['API, pending', state({ api: true }), true, true, ['generate', 'json', 'eway']],
    ['API, a cancelled IRN is generated again', state({ api: true, status: 'cancelled' }), true, true, ['generate', 'json', 'eway']],
    ['generated, cancellable', state({ status: 'generated', irn: 'a'.repeat(64), can_cancel: true }), true, true, ['cancelIrn', 'eway', 'enterEwb']],
    [
      'a cancelled e-way bill: no new one',
      state({ status: 'generated' }, { eway_bill_no: '301234567890', status: 'cancelled' }),
      true,
      true,
      [],
    ],
    ['an e-way bill that may be cancelled', state({ status: 'generated' }, { eway_bill_no: '301234567890', can_cancel: true }), true, true, ['cancelEwb']],
    ['sales.view only: no button', state({ can_cancel: true }, { can_cancel: true }), false, true, []],
  ])('%s', (_name, s, canManage, shows, buttons) => {
    expect(panelShown(s)).toBe(shows);
    // A hidden panel shows no button at all.
    expect(panelShown(s) ? offered(panelButtons(s, canManage)) : []).toEqual(buttons);
  });

  it('shows nothing before the state has come', () => {
    expect(panelShown(undefined)).toBe(false);
  });
});

// A prompt that answers from a list and records what it was asked.
function answers(...replies: Array<string | null>) {
  const asked: Array<{ message: string; defaultValue?: string }> = [];
  const ask: Ask = (message, options) => {
    asked.push({ message, defaultValue: options?.defaultValue });
    return Promise.resolve(replies.length ? (replies.shift() as string | null) : null);
  };
  return { ask, asked };
}

describe('the prompt chains', () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  it.each<[string, Array<string | null>, unknown]>([
    ['Cancel at the third prompt sends nothing', [' irn ', '12', null], null],
    ['Cancel at the fourth sends no signed QR', [' irn ', ' 12 ', ' 2024-05-01 15:30 ', null], { irn: 'irn', ack_no: '12', ack_date: '2024-05-01 15:30', signed_qr: null }],
    ['an empty signed QR is null', ['irn', '12', 'd', '   '], { irn: 'irn', ack_no: '12', ack_date: 'd', signed_qr: null }],
    ['a signed QR is trimmed', ['irn', '12', 'd', ' qr '], { irn: 'irn', ack_no: '12', ack_date: 'd', signed_qr: 'qr' }],
  ])('Enter IRN: %s', async (_name, replies, sent) => {
    expect(await askManualIrn(answers(...replies).ask)).toEqual(sent);
  });

  it('pre-fills the ack date in local time, as the portal shows it', async () => {
    process.env.TZ = 'Asia/Kolkata';
    const { ask, asked } = answers('irn', '12', null);
    await askManualIrn(ask, new Date('2024-05-01T10:00:00Z'));
    expect(asked[2].defaultValue).toBe('2024-05-01 15:30');
    expect(localStamp(new Date('2024-05-01T10:00:00Z'))).toBe('2024-05-01 15:30');
  });

  it.each<[string, Array<string | null>, unknown]>([
    ['an empty vehicle is null, "abc" km is 0', ['  ', 'abc'], { vehicle_no: null, distance: 0, trans_mode: '1', vehicle_type: 'R' }],
    ['a cancelled distance is 0', ['MH12AB1234', null], { vehicle_no: 'MH12AB1234', distance: 0, trans_mode: '1', vehicle_type: 'R' }],
    ['typed values', [' MH12 ', '120'], { vehicle_no: 'MH12', distance: 120, trans_mode: '1', vehicle_type: 'R' }],
    ['Cancel at the vehicle ends it', [null], null],
  ])('E-way bill: %s', async (_name, replies, sent) => {
    expect(await askEway(answers(...replies).ask)).toEqual(sent);
  });

  it('leaves a null vehicle out of the JSON query', () => {
    expect(ewayQuery({ vehicle_no: null, distance: 0, trans_mode: '1', vehicle_type: 'R' })).toEqual({
      distance: 0,
      trans_mode: '1',
      vehicle_type: 'R',
    });
  });

  it('cancellation lists the codes, pre-fills 2 and sends the remarks as typed', async () => {
    const { ask, asked } = answers(' 3 ', ' wrong buyer ');
    expect(await askCancellation(ask, 'irn', { 1: 'Duplicate', 2: 'Data entry mistake' })).toEqual({ reason_code: '3', reason: ' wrong buyer ' });
    expect(asked[0]).toEqual({ message: 'Reason code: 1 = Duplicate, 2 = Data entry mistake', defaultValue: '2' });
    expect(await askCancellation(answers('2', null).ask, 'eway', {})).toBeNull();
  });
});
