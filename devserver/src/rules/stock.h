#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "router.h"
#include "store.h"

namespace devserver {

// The stock ledger. Every change of a batch's stock is one row of `stock_movements`:
// its kind, the signed quantity, the batch's stock before and after, the rate of the
// document behind it, a reason or reference text, the user, the time, and the document
// (reference type and id). The batch record's `quantity` is the read model the lists and
// the counter read; it always equals the sum of the batch's movements. Movements are
// never changed or deleted (the database refuses it); a reversal is a new movement.

// The movement kinds, in the order of the movement list's type filter.
const std::vector<std::string>& movement_types();

// Write-offs of a stock adjustment, recorded under their own word beside movement_types().
const std::vector<std::string>& write_off_types();

// One change to record.
struct StockMove {
    int64_t company_id = 0;
    int64_t batch_id = 0;
    std::string type;            // one of movement_types()
    double quantity = 0;         // signed: above 0 adds stock, below 0 takes it
    double rate = 0;             // rate of the document behind the change; 0: none
    std::string reason;          // reason or reference text ("SALE-2027-000001")
    std::string reference_type;  // the document's kind ("sale"); empty: none
    int64_t reference_id = 0;    // the document's id; 0: none
    int64_t user_id = 0;         // who made the change; 0: the system (the seed)
};

// A batch's first stock: an opening movement without a document.
StockMove opening_stock(int64_t company_id, int64_t batch_id, double quantity, double rate);

// What was recorded.
struct StockMovement {
    int64_t id = 0;
    int64_t item_id = 0;
    double quantity = 0, before_qty = 0, after_qty = 0;
};

// A change the shelf cannot carry: the batch would fall below 0 (422, STOCK_CONFLICT).
struct StockConflict : ApiError {
    using ApiError::ApiError;
};

// The facts a receipt (a purchase line, an opening or a transfer in) brings for its batch.
struct BatchFacts {
    int64_t company_id = 0;
    int64_t branch_id = 0;
    int64_t item_id = 0;
    std::string batch_no;     // trimmed and upper-cased by find_or_make_batch
    std::string expiry_date;  // yyyy-mm-dd; empty: none
    double mrp = 0;
    // The batch's prices: taken by a new batch, and by a matched one when `reprice` is set.
    double cost = 0;  // the landed cost of one unit (effective rate)
    double purchase_rate = 0;
    double sale_rate = 0;
    double gst_rate = 0;
    int64_t supplier_id = 0;  // 0: none
    // A purchase reprices a matched batch and stamps `price_changed_at` on the batches it
    // makes or reprices (label printing reads it).
    bool reprice = false;
};

struct BatchFound {
    int64_t id = 0;
    bool made = false;      // a new batch record, quantity 0
    bool repriced = false;  // a matched batch whose prices changed
};

// Records movements inside the caller's write transaction, its statements prepared once
// (the seed records thousands).
class StockLedger {
public:
    explicit StockLedger(Db& db);
    // Records the movement and sets the batch's quantity to its result, with `now` as
    // its time. Throws StockConflict when the result would be below 0, ApiError 404 when
    // the batch is not the company's, and std::invalid_argument for an unknown kind (neither
    // of movement_types() nor of write_off_types()) or a quantity that is 0 or not finite. On a throw nothing of the movement is written.
    StockMovement move(const StockMove& m, const std::string& now);
    // find_or_make_batch with this ledger's statements (prepared at the first call: a
    // bill of many lines prepares them once).
    BatchFound batch_for(const BatchFacts& facts, const std::string& now);

private:
    Db& db_;
    Stmt batch_, set_quantity_, insert_;
    std::unique_ptr<Stmt> find_batch_, insert_batch_, update_batch_;
};

// The batch record a receipt adds to: the one of the same branch and item whose batch
// number (ignoring case and outer blanks), expiry month and MRP (to the paisa) all match,
// else a new one with quantity 0. Runs inside the caller's write transaction (writers are
// serialised), so two receipts of the same new batch never make two records. Stock then
// goes in through move_stock. Throws std::invalid_argument for a blank batch number or a
// missing company, branch or item.
BatchFound find_or_make_batch(Db& db, const BatchFacts& facts, const std::string& now);

// One movement (see StockLedger::move).
StockMovement move_stock(Db& db, const StockMove& m, const std::string& now);

// Batches whose quantity is not the sum of their movements: empty while the ledger holds.
std::vector<int64_t> batches_off_ledger(Db& db);

std::vector<Migration> stock_migrations();

}  // namespace devserver
