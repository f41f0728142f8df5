#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The stock views and manual stock changes of the active branch, on the stock ledger
// (rules/stock.h):
//   GET  /inventory/stock       one row per item with its stock, nearest expiry and value,
//                               `filter` all | low | out | near_expiry | expired | dead
//   GET  /inventory/expiry      batches with stock in buckets of days to expiry
//   GET  /inventory/movements   the ledger's rows, newest first
//   POST /inventory/adjustments a correction or write-off of one batch
//   POST /inventory/opening-stock a shop's first stock of a batch, through the batch rule
//                               (the batch of the same number, expiry month and MRP, or a new one)
// (GET /inventory/batches is the read-only batches collection of rules/masters.cpp.)
// Reads need `inventory.view` (or `inventory.adjust`), posts `inventory.adjust`.

// The stock filters, in the order of the stock screen.
const std::vector<std::string>& stock_filters();

// The adjustment kinds: only a correction adds stock, the others write stock off.
const std::vector<std::string>& adjustment_types();

// The movement an adjustment kind is recorded as: a correction is an `adjustment`, the
// write-offs keep their own word.
std::string adjustment_movement_type(const std::string& adjustment_type);

// The expiry bucket of a batch `days_left` days from its expiry (negative once past).
std::string expiry_bucket(int64_t days_left);

// The first instant (seconds since the epoch) that falls on the shop's day `date`.
int64_t day_start(const Clock& clock, const std::string& date);

// The branch's stock at cost and the item counts of the stock filters near_expiry, low,
// expired and out, as the stock list counts them on the shop's day `at`.
struct StockFigures {
    double value = 0;
    int64_t near_expiry = 0, low = 0, expired = 0, out = 0;
};
StockFigures stock_figures(Db& db, const Principal& who, const Clock& clock, const ShopTime& at);

// POST /inventory/opening-stock and POST /inventory/adjustments for other writers (imports):
// the same body, checked the same way, inside the caller's write transaction.
json post_opening_stock(Db& db, const Principal& who, const json& body, const std::string& now);
json post_stock_adjustment(Db& db, const Principal& who, const json& body, const std::string& now);

void register_inventory(Router& router, Store& store, Clock clock);

std::vector<Migration> inventory_migrations();

}  // namespace devserver
