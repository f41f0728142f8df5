// Items for the billing screen's component tests: one batch each, far from expiry.
import type { ItemLookupHit } from '../../core/records/items';

export function testItem(id: number, name: string, stock = 30, rate = 27): ItemLookupHit {
  return {
    id,
    name,
    composition: '',
    schedule: null,
    prescription_required: false,
    pack_size: '10',
    gst_rate: 12,
    batches: [{ id: id * 10, batch_no: `B${id}`, expiry_date: '2030-06-30', quantity: stock, mrp: rate, sale_rate: rate, cost: null }],
  } as unknown as ItemLookupHit;
}
