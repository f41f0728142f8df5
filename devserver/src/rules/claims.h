#pragma once

#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Claim memos on suppliers and their settlement, in the user's company and branch. Reads
// need claims.manage or purchase.view, writes claims.manage.
//
// GET /claims: paged (search claim no, supplier name, credit note no); `status` one or more
// of pending, received, adjusted, written_off, cancelled; `supplier_id`; `open` = true asks
// for the claims still open (pending, balance above 0.005). GET /claims/{id}: the claim
// with its lines and `supplier` {name, gstin, address}.
//
// POST /claims, PUT /claims/{id} (one write each): the company's supplier and items,
// `claim_type` tax_invoice or delivery_challan, `reason` expiry, breakage, short, damaged or
// other, at least one line; quantity above 0, free and rate 0 or more, GST 0 to 100; a
// `batch_id` must be a batch of that line's item in this branch (its number and expiry are
// taken from it), null for goods not in stock. Quantity + free leave each batch as a
// `purchase_return` movement referencing the claim; more than the batch holds is refused
// under `items.{i}.quantity` "Only {stock} in stock (batch {batch_no})". Taxable =
// round2(Σ q × rate); a tax invoice adds GST = round2(Σ q × rate × gst/100), IGST for an
// inter-state supplier, else CGST/SGST halves; a delivery challan has none. A new memo is
// "CM-{yyyy}-{6 digits}", `pending`, its balance its total, and posts a purchase_return
// voucher: the supplier Dr, Purchase and GST Input Cr. An edit puts the old lines back in
// stock and reverses the old voucher inside the same write before the new lines are checked.
// Edit and cancel only for a pending memo with nothing received or written off (else 422).
//
// POST /claims/{id}/cancel {reason} (required, at most 255): stock back, voucher reversed,
// `cancelled`.
//
// GET /claims/expiry?supplier_id&days (whole 0 to 3650): the branch's batches in stock that a
// purchase of the supplier brought in, expiring on or before today + days, earliest first,
// as claim lines (rate = the batch's cost, quantity = its stock, `expired` before today).
// GET /claims/outstanding-bills?supplier_id: the supplier's bills of the branch, not
// cancelled, with a balance above 0.005, oldest first.
//
// POST /claims/{id}/receive {amount, mode, credit_note_no, credit_note_date, purchase_id,
// write_off_rest} and POST /claims/{id}/write-off {amount, remarks}: see docs/devserver.md
// (settlement). Each re-reads the balance inside its write.
void register_claims(Router& router, Store& store, Clock clock);

// A memo's amounts: each line's quantity × rate (free goods carry none), with its GST added
// on a tax invoice and rounded to the paisa; taxable = round2(Σ q × rate), GST =
// round2(Σ q × rate × gst/100) on a tax invoice (0 on a delivery challan), total their sum.
// The page computes the same (fixtures/claim-amounts.json holds both to it).
struct ClaimLineNumbers {
    double quantity = 0, rate = 0, gst_rate = 0;
};
struct ClaimAmounts {
    std::vector<double> line_amounts;
    double taxable = 0, gst = 0, total = 0;
};
ClaimAmounts claim_amounts(const std::vector<ClaimLineNumbers>& lines, bool tax_invoice);

// The writes of POST /claims and POST /claims/{id}/receive inside the caller's write (the
// demo seed books its claims through them). Each answers the claim as GET /claims/{id} does.
json create_claim(Db& db, const Principal& who, const json& body, const ShopTime& at);
json receive_claim(Db& db, const Principal& who, int64_t id, const json& body, const ShopTime& at);

}  // namespace devserver
