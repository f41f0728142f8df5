/*
 * Books a wanted number of made-up retail sales, spread evenly over 90 days, through book_sale.
 * The cashier, the batches fit for sale and the customers are read once at the start; the bills
 * then go in by groups, one store write per group and one savepoint per bill. A map of stock per
 * batch lives across the groups and tells when a batch must be restocked before a bill. A fixed
 * random seed makes the choices repeatable. The result tells how many bills were booked, the first
 * refusal and the time taken.
 */
#include "seed_sales.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "router.h"
#include "rules/sale_math.h"
#include "rules/sales.h"
#include "rules/stock.h"

namespace devserver {

namespace {

namespace sm = sale_math;

// A batch that can be sold: `rate` is its sale rate or, without one, its MRP, and `gst` is the
// percentage of its item.
struct SeedSalesShelf {
    int64_t batch = 0, item = 0;
    double rate = 0, gst = 0;
};

// Who sells, what and to whom; loaded once and not changed while the bills are booked.
struct Counter {
    Principal cashier;
    std::vector<SeedSalesShelf> shelf;
    std::vector<int64_t> customers;
};

// Throws when there is no demo user with a branch or nothing to sell. Having no customers is
// allowed; the bills are then all paid in cash.
Counter load_counter(Db& db, const std::string& today) {
    Counter out;
    // The comparison yields 1 or 0, so the user named cashier sorts first; without one, the demo
    // user with the lowest id who has a branch takes the place.
    auto u = db.prepare(
        "SELECT u.id, u.company_id, u.branch_id FROM users u JOIN companies c ON c.id = u.company_id "
        "WHERE c.code = 'demo' AND u.branch_id IS NOT NULL ORDER BY (u.username = 'cashier') DESC, u.id LIMIT 1");
    if (!u.step()) throw std::runtime_error("--seed-sales needs the demo shop (--seed demo)");
    out.cashier.user_id = u.int64(0);
    out.cashier.company_id = u.int64(1);
    out.cashier.branch_id = u.int64(2);
    // Dates are compared as year-month-day text, so a batch that expires today is already left
    // out. The join also drops batches whose item is not found in the company.
    auto b = db.prepare(
        "SELECT b.id, i.id, COALESCE(json_extract(b.body, '$.sale_rate'), json_extract(b.body, '$.mrp')), "
        "COALESCE(json_extract(i.body, '$.gst_rate'), 0) FROM records b "
        "JOIN records i ON i.collection = 'items' AND i.company_id = b.company_id "
        "AND i.id = json_extract(b.body, '$.item_id') "
        "WHERE b.collection = 'batches' AND b.company_id = ? AND b.branch_id = ? "
        "AND (json_extract(b.body, '$.expiry_date') IS NULL OR json_extract(b.body, '$.expiry_date') > ?) ORDER BY b.id");
    b.bind(1, out.cashier.company_id).bind(2, out.cashier.branch_id).bind(3, today);
    while (b.step())
        if (b.real(2) > 0) out.shelf.push_back({b.int64(0), b.int64(1), b.real(2), b.real(3)});
    if (out.shelf.empty()) throw std::runtime_error("--seed-sales found no unexpired batches to sell");
    auto c = db.prepare("SELECT id FROM records WHERE collection = 'customers' AND company_id = ? ORDER BY id");
    c.bind(1, out.cashier.company_id);
    while (c.step()) out.customers.push_back(c.int64(0));
    return out;
}

// Built from the number alone, so a repeated run makes the same ids: 1 gives
// 00000001-5eed-4000-8000-000000000001.
std::string seed_sales_uuid_of(int64_t n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%08llx-5eed-4000-8000-%012llx", static_cast<unsigned long long>(n & 0xffffffff),
                  static_cast<unsigned long long>(n & 0xffffffffffff));
    return buf;
}

}  // namespace

SeededSales seed_sales(Store& store, int64_t count, const Clock& clock) {
    SeededSales out;
    out.wanted = count;
    if (count <= 0) return out;
    const auto started = std::chrono::steady_clock::now();
    const ShopTime at = clock.now();
    const Counter counter = store.read([&](Db& db) { return load_counter(db, at.today); });
    // The generator's sequence is set by the C++ standard, and a plain remainder is used where the
    // library's distributions may differ between platforms. Adding, removing or moving a pick
    // changes all the choices after it.
    std::mt19937 random(20261217);
    // Gives 0 to n - 1; n must not be 0.
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };

    // Shop hours, 09:00 to 21:00 local time, on each of the last 90 days up to today.
    const int64_t offset = clock.zone().offset_at(at.t);
    // The division drops the time of day, and the result stays in local seconds: with an offset of
    // 19800, a time of 100000 becomes 119800 and then 86400. The offset must come off again before
    // it is used as a moment.
    const int64_t local_midnight = (at.t + offset) / 86400 * 86400;
    // Bills are booked in batches, one transaction each: a commit per bill costs more than the
    // bill. Each bill has its own savepoint, so a refused one leaves the others of its batch.
    constexpr int64_t kBatch = 500;
    // What each batch holds: read once, then followed through this seeding's own moves, as
    // nothing else writes while the shop is seeded.
    std::unordered_map<int64_t, double> on_shelf;
    // The history search's trigram index writes a segment of its own for every bill (each bill's
    // savepoint flushes it); each batch fills it once for all its bills instead, in the batch's
    // own transaction, with its trigger dropped meanwhile and put back as it was.
    const std::string text_trigger = store.read([](Db& db) {
        // An empty text means there is no such trigger; the groups below then leave the search
        // index alone.
        auto t = db.prepare("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = 'sale_search_text_ai'");
        return t.step() ? t.text(0) : std::string();
    });
    store.set_bulk_loading(true);
    // The destructor ends bulk loading on every way out of the function, also when a write throws.
    struct Usual {
        Store& store;
        ~Usual() { store.set_bulk_loading(false); }
    } usual{store};
    // A count of 1200 gives writes of 500, 500 and 200 bills.
    for (int64_t first = 0; first < count; first += kBatch) {
        store.write([&](Db& db) {
            StockLedger ledger(db);
            auto stock_of = db.prepare("SELECT json_extract(body, '$.quantity') FROM records WHERE id = ?");
            auto savepoint = db.prepare("SAVEPOINT seed_bill");
            auto release = db.prepare("RELEASE seed_bill");
            auto undo = db.prepare("ROLLBACK TO seed_bill");
            // The highest search row before this group; whatever lies above it at the end was
            // added by the group's own bills.
            int64_t searched = 0;
            if (!text_trigger.empty()) {
                auto last = db.prepare("SELECT COALESCE(MAX(id), 0) FROM sale_search");
                if (last.step()) searched = last.int64(0);
                db.exec("DROP TRIGGER sale_search_text_ai");
            }
            for (int64_t i = first; i < std::min(count, first + kBatch); ++i) {
                // Takes the middle of the bill's share of the 90 days. With 180 bills the first is
                // at 0.25, a quarter into the 12 shop hours of day 0, which is 12:00; the second,
                // at 0.75, is at 18:00. The value stays below 90, so the last day is 89, today.
                const double position = (static_cast<double>(i) + 0.5) * 90.0 / static_cast<double>(count);
                const auto day = static_cast<int64_t>(position);
                const int64_t local = local_midnight - (89 - day) * 86400 + 9 * 3600 +
                                      static_cast<int64_t>((position - static_cast<double>(day)) * 12 * 3600);
                // The offset is asked for near the bill's own moment, as it may differ from
                // today's where clocks change. The upper bound keeps today's bills out of the
                // future and in order: the last one is at most a second before now, the one before
                // it two.
                const int64_t t = std::min(local - clock.zone().offset_at(local - offset), at.t - (count - i));

                json items = json::array();
                std::vector<sm::SaleLineInput> inputs;
                std::vector<size_t> taken;
                const size_t lines = 1 + pick(3);
                // Stops once all the batches are taken; otherwise the search for a free one below
                // would never end on a shelf with fewer batches than lines.
                for (size_t n = 0; n < lines && taken.size() < counter.shelf.size(); ++n) {
                    // A batch already on the bill is passed over for the next free one, wrapping
                    // round at the end, so a bill never holds the same batch twice.
                    size_t k = pick(counter.shelf.size());
                    while (std::find(taken.begin(), taken.end(), k) != taken.end()) k = (k + 1) % counter.shelf.size();
                    taken.push_back(k);
                    const SeedSalesShelf& s = counter.shelf[k];
                    const double quantity = static_cast<double>(1 + pick(3));
                    // One line in five, on average, has a 5 percent discount.
                    const double discount = pick(5) == 0 ? 5.0 : 0.0;
                    items.push_back({{"item_id", s.item}, {"batch_id", s.batch}, {"quantity", quantity}, {"free_qty", 0},
                                     {"rate", s.rate}, {"discount_percent", discount}});
                    inputs.push_back({s.rate, quantity, discount, s.gst});
                }
                // The payment is part of the request, so the total is worked out beforehand from
                // the same rates, quantities and discounts as the lines.
                const double net = sm::calc_sale_totals(inputs, 0).grand_total;
                const size_t kind = pick(10);  // 0: on a customer's account, 1: UPI of a customer, else cash
                const bool with_customer = kind < 2 && !counter.customers.empty();
                json body = {{"client_uuid", seed_sales_uuid_of(i + 1)},
                             {"sale_type", "retail"},
                             {"document_type", "invoice"},
                             {"items", items},
                             {"bill_discount", 0},
                             {"payments", json::array()}};
                if (with_customer) body["customer_id"] = counter.customers[pick(counter.customers.size())];
                // A customer's bill of kind 0 keeps its payments empty, so the whole amount stays
                // owed.
                if (!with_customer || kind == 1)
                    body["payments"].push_back({{"mode", with_customer ? "upi" : "cash"}, {"amount", net}});

                savepoint.reset().run();
                // The batches' changes, kept once the bill stands.
                std::vector<std::pair<int64_t, double>> moved;
                try {
                    for (const json& line : items) {
                        const int64_t batch = line["batch_id"].get<int64_t>();
                        const double wanted = line["quantity"].get<double>();
                        auto held = on_shelf.find(batch);
                        // The stock is read at the batch's first use only. A batch occurs once per
                        // bill, so the figure read is the one from before this bill and still
                        // holds if the bill is undone.
                        if (held == on_shelf.end()) {
                            stock_of.reset().bind(1, batch);
                            held = on_shelf.emplace(batch, stock_of.step() && !stock_of.is_null(0) ? stock_of.real(0) : 0.0).first;
                            // Ends the read at once, so that no open query is left while the
                            // ledger and the sale write.
                            stock_of.reset();
                        }
                        // Noted here and not yet applied to the map, since the bill can still be
                        // refused.
                        moved.emplace_back(batch, -wanted);
                        // A line wants 3 at most. With 1 held and 3 wanted, 50 are added first and
                        // the batch ends at 1 - 3 + 50 = 48.
                        if (held->second >= wanted) continue;
                        StockMove restock;
                        restock.company_id = counter.cashier.company_id;
                        restock.batch_id = batch;
                        restock.type = "adjustment";
                        restock.quantity = 50;
                        restock.reason = "Demo restock";
                        restock.user_id = counter.cashier.user_id;
                        // Dated a minute before the bill, so the stock's history shows the goods
                        // arriving before they are sold.
                        ledger.move(restock, iso_time(t - 60));
                        moved.emplace_back(batch, restock.quantity);
                    }
                    book_sale(db, counter.cashier, body, "counter", clock.at(t));
                    release.reset().run();
                    // Runs only after the bill has been released. A refused bill skips it, so the
                    // map keeps matching the stock that was rolled back.
                    for (const auto& [batch, change] : moved) on_shelf[batch] += change;
                    ++out.booked;
                } catch (const ApiError& e) {
                    // Rolling back to a savepoint leaves it open, so it must still be released or
                    // the next bill's would be nested inside it. Only an ApiError counts as a
                    // refusal; other exceptions leave the whole write.
                    undo.reset().run();
                    release.reset().run();
                    // Later refusals keep the first message; their number shows as the gap between
                    // wanted and booked.
                    if (out.refused.empty()) out.refused = e.what();
                }
            }
            if (!text_trigger.empty()) {
                // Copies just the rows above the mark taken before the group, so rows indexed
                // earlier are not entered a second time.
                db.prepare("INSERT INTO sale_search_text(rowid, invoice_no, bill_no, customer_name, customer_phone) "
                           "SELECT id, invoice_no, bill_no, customer_name, customer_phone FROM sale_search WHERE id > ?")
                    .bind(1, searched)
                    .run();
                // Runs the saved text of the trigger, which creates it again; the next group finds
                // it in place and can drop it once more.
                db.exec(text_trigger);
            }
        });
    }
    // Covers loading the counter as well as the bookings, on a clock that changes of the system
    // time do not move.
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return out;
}

}  // namespace devserver
