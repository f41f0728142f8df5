#pragma once

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Home delivery: bills of the branch sent out with a delivery man, records of "deliveries"
// {sale_id, address, phone, delivery_man, remarks, collected_amount, collections [{amount,
// mode, receipt, voucher_id, at}], sent_at, status (sent, delivered or returned)}.
//
// Readers: orders.manage or sales.view; writers: orders.manage.
// GET /deliveries: page, per_page, search (bill or invoice no, patient, delivery man),
// status; rows embed `sale` {bill_no, invoice_no, customer_name, net_amount,
// balance_amount} as the bill stands now. GET /deliveries/sales?search: the branch's
// invoices neither cancelled nor out for delivery, newest 50. GET /deliveries/delivery-men:
// the names used before. GET /deliveries/report?from&to: {rows} per delivery man of the
// bills sent in the period {delivery_man, bills, net_amount, collected_amount,
// balance_amount (net less collected)}.
// POST /deliveries {sale_id, delivery_man, address, phone, remarks}: only such a bill, else
// 422 "Bill {no} is already out for delivery". POST /deliveries/{id}/status: sent →
// delivered or returned only. POST /deliveries/{id}/collect {amount > 0, mode}: sent or
// delivered only; all collected at most the bill's net (+0.004, 422 `amount`); the part up
// to the bill's balance is a receipt against the bill (its balance falls), the rest is only
// recorded.
void register_deliveries(Router& router, Store& store, Clock clock);

// Demo deliveries: a part-paid bill out for delivery and a delivered one.
void seed_demo_deliveries(Db& db, int64_t company, int64_t branch, const ShopTime& at);

}  // namespace devserver
