#pragma once

#include <memory>

#include "clock.h"
#include "gst/gst.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The e-invoice (IRN) and e-way bill state of a sale, kept in the sale's `einvoice` member.
//
// GET /sales/{id}/einvoice (sales.view or einvoice.manage): {b2b, status, irn, ack_no,
// ack_date, api, can_cancel, irn_cancel_reasons, eway_cancel_reasons, errors, last_error,
// eway {eway_bill_no, status, can_cancel, recommended}}. `b2b`: a final invoice whose company
// and customer have GSTINs; `errors` (not_ready) are worked out again on every read;
// cancellations are allowed for 24 hours after the ack or the e-way bill; an e-way bill is
// recommended from a net of 50,000.
// Actions (einvoice.manage): POST einvoice/generate (API mode only), GET einvoice/json,
// POST einvoice/irn {irn, ack_no, ack_date, signed_qr}, POST einvoice/cancel {reason_code,
// reason}, POST eway/generate {vehicle_no, distance, trans_mode, vehicle_type} (API mode
// only), GET eway/json (the same as query parameters), POST eway {eway_bill_no},
// POST eway/cancel {reason_code, reason}. Every refusal is a 422 under its field; a
// provider's refusal is kept as `last_error`.
// API mode: the company's e-invoice configuration (collection "einvoice_settings") has
// provider "gsp_http"; otherwise the shop works by hand.
void register_einvoice(Router& router, Store& store, Clock clock, std::shared_ptr<gst::GstProvider> provider);

// The period's B2B invoices of the caller's branch (einvoice.manage):
// GET /einvoice/invoices {from, to, status}: {data: rows {id, invoice_no, bill_date,
// customer_name, customer_gstin, taxable_amount, net_amount, status, ack_no, eway_bill_no,
// errors}, summary: {total, pending, not_ready, generated, cancelled}, total};
// GET /einvoice/export {from, to}: the pending ones' e-invoice JSON in one list, as a file.
// The period runs from the first of the month to today when not sent.
void register_einvoice_list(Router& router, Store& store, Clock clock);

// The company's e-invoice configuration: provider "gsp_http" (mode "api") or "manual".
void seed_einvoice_settings(Db& db, int64_t company, const std::string& mode, const std::string& now);

// Demo bills for the e-invoice panel, booked through the counter's path in the branch of the
// company's administrator: a B2B invoice of at least 50,000, one with an item lacking its HSN
// code for a customer lacking a PIN code, one for a customer whose GSTIN the stand-in reports
// as inactive, and a 3-line invoice, printed once, with part of one line returned.
void seed_einvoice_demo(Db& db, int64_t company, const ShopTime& at);

}  // namespace devserver
