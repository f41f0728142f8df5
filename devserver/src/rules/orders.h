#pragma once

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Patient orders of the branch, records of "orders": medicines a patient asked the shop to
// obtain, with an optional advance, until they are billed. An order: {order_no
// (ORD-yyyy-000001), order_date, customer_id, customer_name, customer_phone,
// customer_address, doctor_id, doctor_name, expected_date, remarks, advance_amount,
// advance_mode, advance_voucher_id, supplier_id, supplier {name}, status, items [{item_id,
// item_name, quantity, rate, remarks}], sale_id, sale {bill_no, invoice_no}, cancel_reason}.
//
// Readers: orders.manage or sales.view; writers: orders.manage.
// GET /orders: page, per_page, search (order no, patient, phone, item names), status (one
// status or a comma list of them, else 422), overdue=1 (open with expected_date before the
// shop's today). GET /orders/summary {pending, ordered, arrived, delivered: {count},
// overdue}. GET /orders/{id}; GET /orders/{id}/message {phone, text}.
// POST /orders: at least one line with a trimmed name and quantity above 0, the company's
// item, customer and doctor ids, advance at least 0 in a listed mode; stored `pending`; an
// advance above 0 posts a receipt (Dr cash or bank, Cr Customer Advances).
// PUT /orders/{id}: open orders only; order_date and the advance are never taken.
// POST /orders/{id}/status: pending → ordered (supplier_id null or the company's), pending
// or ordered → arrived; anything else 422. POST /orders/{id}/cancel {reason ≤ 255}: open
// orders only; the advance's receipt is reversed.
void register_orders(Router& router, Store& store, Clock clock);

// The shop's demo orders in every status (one overdue, one with an advance), beside those
// of the counter's seed.
void seed_demo_patient_orders(Db& db, int64_t company, int64_t branch, const ShopTime& at);

}  // namespace devserver
