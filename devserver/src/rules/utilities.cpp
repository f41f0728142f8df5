/*
 * Serves the /utilities routes for holders of utilities.manage: transaction lock, batch correction
 * and transfer, books check, order levels, rack moves, batch clean-up and sign-ins in use. A route
 * hands a callback to store.read or store.write, and a helper above it does the work on the Db it
 * is given and returns the JSON for "data". Items and batches are JSON bodies in the records
 * table, so the helpers carry the company id in their queries. Stock quantities change through
 * move_stock or StockLedger, while other edits update the body directly. Helpers check their input
 * before the first write and refuse it by throwing.
 */
#include "rules/utilities.h"

#include <httplib.h>

#include <cmath>
#include <map>

#include "rules/input_checks.h"
#include "rules/locks.h"
#include "rules/settlement.h"
#include "rules/stock.h"

namespace devserver {

namespace {

const std::vector<std::string> kUtilitiesManagers = {"utilities.manage"};
// Minutes since last use for a session to count as active. active_systems multiplies by 60 because
// session times are in seconds, and sends the figure along so a client can show it.
constexpr int64_t kActiveMinutes = 15;
constexpr size_t kMaxLevelRows = 50000;
constexpr size_t kMaxTextLength = 60;

// The third argument turns exceptions off: broken text gives a discarded value, which is not an
// object and so becomes {}. Callers can therefore use value() and find() on the result without
// testing its type.
json utilities_parsed(const std::string& text) {
    json j = json::parse(text, nullptr, false);
    return j.is_object() ? j : json::object();
}

// Reads a quantity stored either as a number or as text. Text counts when strtod uses it up to its
// end and the result is finite: "12.5" gives 12.5, while "12 kg", "inf", an empty text or a
// missing member gives 0.
double utilities_number_of(const json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        char* end = nullptr;
        const std::string s = v.get<std::string>();
        const double d = std::strtod(s.c_str(), &end);
        if (end != s.c_str() && *end == '\0' && std::isfinite(d)) return d;
    }
    return 0;
}

// Rounds to thousandths, the finest step a transfer accepts, so that comparisons ignore binary
// noise: 0.30000000000000004 becomes 0.3.
double utilities_settled(double q) { return std::round(q * 1000) / 1000; }

// A batch row as read: id and branch come from columns, the rest stays in the parsed body. A
// branch of 0 stands for NULL in the column.
struct Batch {
    int64_t id = 0;
    int64_t branch_id = 0;
    json body;
};

// The company is part of the search, so a batch of another company gives nullopt just as an
// unknown id does, and callers answer both with the same message.
std::optional<Batch> utilities_batch_of(Db& db, int64_t company, int64_t id) {
    auto s = db.prepare("SELECT id, COALESCE(branch_id, 0), body FROM records WHERE collection = 'batches' AND company_id = ? AND id = ?");
    s.bind(1, company).bind(2, id);
    if (!s.step()) return std::nullopt;
    return Batch{s.int64(0), s.int64(1), utilities_parsed(s.text(2))};
}

// 0 means the body has no whole-number item id. batch_transfer tests for it, since two batches
// without an item would otherwise look like a match.
int64_t utilities_item_of(const Batch& b) {
    const json v = b.body.value("item_id", json());
    return v.is_number_integer() ? v.get<int64_t>() : 0;
}

// A member that must hold an id: refused under its own name when it does not.
int64_t sent_id(const json& body, const char* name, const std::string& message) {
    if (auto id = whole_id_member(body, name)) return *id;
    throw invalid(name, message);
}

// Empty strings from the lock record go out as null. The POST route calls this again after
// writing, inside the same callback, so its answer shows what was stored.
json lock_answer(Db& db, int64_t company) {
    const TransactionLock lock = read_transaction_lock(db, company);
    return {{"lock_date", lock.lock_date.empty() ? json() : json(lock.lock_date)},
            {"lock_set_at", lock.set_at.empty() ? json() : json(lock.set_at)}};
}

// ---- batch correction and transfer ----

json change_batch(Db& db, const Principal& who, const json& body, const std::string& now) {
    // Collects the errors of all members before throwing, so a form can mark them together. Edits
    // go to the in-memory body and reach the database in the single UPDATE after the throw, so one
    // bad member means that nothing is saved.
    const int64_t id = sent_id(body, "batch_id", "Choose a batch.");
    auto batch = utilities_batch_of(db, who.company_id, id);
    if (!batch) throw invalid("batch_id", "Choose a batch.");
    json errors = json::object();
    json& stored = batch->body;
    // A null or missing member keeps what the batch holds.
    if (auto it = body.find("batch_no"); it != body.end() && !it->is_null()) {
        // A value that is not text is treated as empty and refused, instead of letting
        // get<std::string>() throw a type error.
        const std::string no = it->is_string() ? trim_blanks(it->get<std::string>()) : "";
        if (no.empty()) errors["batch_no"].push_back("The batch number cannot be empty.");
        else if (no.size() > kMaxTextLength) errors["batch_no"].push_back("The batch number may have at most 60 characters.");
        else stored["batch_no"] = no;
    }
    if (auto it = body.find("expiry_date"); it != body.end() && !it->is_null()) {
        const std::string day = it->is_string() ? it->get<std::string>() : "";
        if (!real_date(day)) errors["expiry_date"].push_back("The expiry must be a date (yyyy-mm-dd).");
        else stored["expiry_date"] = day;
    }
    if (auto it = body.find("mrp"); it != body.end() && !it->is_null()) {
        // The type test must come first, as get<double>() throws on a non-number. The accepted
        // price is rounded to two decimals: 12.346 becomes 1234.6, then 1235, then 12.35.
        if (!it->is_number() || not_finite(*it) || it->get<double>() < 0 || it->get<double>() > kMaxAmount)
            errors["mrp"].push_back("The MRP must be a number from 0 to 10,000,000.");
        else stored["mrp"] = std::round(it->get<double>() * 100) / 100;
    }
    // JSON objects keep their keys sorted, so the headline message is that of the first key by
    // name: batch_no before expiry_date before mrp. The full set travels along in `errors`.
    if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
    // The id alone is enough here because utilities_batch_of has already tied it to the company.
    // The id joins the answer after the save, which keeps it out of the stored body.
    db.prepare("UPDATE records SET body = ?, updated_at = ? WHERE id = ?").bind(1, to_text(stored)).bind(2, now).bind(3, id).run();
    stored["id"] = id;
    return stored;
}

// Moves stock between two batches of one item and one branch as a pair of opposite stock moves.
// Both run in the caller's store.write callback, after all checks have passed, and the answer
// carries the quantity of each batch afterwards.
json batch_transfer(Db& db, const Principal& who, const json& body, const std::string& now) {
    const int64_t from_id = sent_id(body, "from_batch_id", "Choose the batch to move from.");
    const int64_t to_id = sent_id(body, "to_batch_id", "Choose the batch to move to.");
    const json q = body.value("quantity", json());
    if (!q.is_number() || not_finite(q) || q.get<double>() <= 0)
        throw invalid("quantity", "The quantity must be a number above 0.");
    const double quantity = q.get<double>();
    if (!whole_thousandths(quantity) || quantity > kMaxAmount)
        throw invalid("quantity", "The quantity may have at most three decimals and be at most 10,000,000.");
    if (from_id == to_id) throw invalid("to_batch_id", "Choose another batch to move to.");
    auto from = utilities_batch_of(db, who.company_id, from_id);
    if (!from) throw invalid("from_batch_id", "Choose the batch to move from.");
    auto to = utilities_batch_of(db, who.company_id, to_id);
    if (!to) throw invalid("to_batch_id", "Choose the batch to move to.");
    // Equal items are not enough: two batches without a usable item id both give 0, and the second
    // test refuses them.
    if (utilities_item_of(*from) != utilities_item_of(*to) || utilities_item_of(*from) == 0)
        throw invalid("to_batch_id", "Both batches must be of the same item.");
    if (from->branch_id != to->branch_id) throw invalid("to_batch_id", "Both batches must be of the same branch.");
    const double held = utilities_settled(utilities_number_of(from->body.value("quantity", json())));
    // Both sides are rounded to thousandths before comparing. A batch left at 0.19999999999999998
    // by 0.3 - 0.1 counts as 0.2 and can still give 0.2.
    if (utilities_settled(quantity) > held)
        throw invalid("quantity", "The batch holds only " + json(held).dump() + "; it cannot give " + json(quantity).dump() + ".");

    // Fetched as JSON first to test the type, because value() with a text default throws when the
    // member holds, say, a number. The batch numbers serve only the reason texts, so an odd one
    // becomes empty and does not stop the transfer.
    const std::string from_no = from->body.value("batch_no", json("")).is_string() ? from->body.value("batch_no", "") : "";
    const std::string to_no = to->body.value("batch_no", json("")).is_string() ? to->body.value("batch_no", "") : "";
    StockMove out;
    out.company_id = who.company_id;
    out.batch_id = from_id;
    out.type = "transfer_out";
    out.quantity = -quantity;
    out.reason = "Batch transfer to " + to_no;
    out.reference_type = "batch_transfer";
    out.user_id = who.user_id;
    // Copying `out` keeps company, user and reference type the same on both sides. Batch, type,
    // quantity and reason must then all be replaced, or the second move would repeat part of the
    // first.
    StockMove in = out;
    in.batch_id = to_id;
    in.type = "transfer_in";
    in.quantity = quantity;
    in.reason = "Batch transfer from " + from_no;
    const StockMovement taken = move_stock(db, out, now);
    const StockMovement given = move_stock(db, in, now);
    return {{"from_batch_id", from_id}, {"to_batch_id", to_id}, {"quantity", quantity},
            {"from_quantity", taken.after_qty}, {"to_quantity", given.after_qty}};
}

// ---- books check ----

double utilities_rupees(int64_t paise) { return static_cast<double>(paise) / 100.0; }

// Checks the books in three passes: totals over all vouchers, vouchers whose own sides differ, and
// customers whose ledger balance differs from their unpaid invoices. Sums stay in whole paise, so
// the comparisons are exact, and they turn into rupees only for the answer.
json verify_ledger(Db& db, int64_t company) {
    int64_t count = 0, debit = 0, credit = 0;
    {
        // The join repeats a voucher for each of its lines, hence COUNT(DISTINCT): a voucher with
        // three lines counts once. LEFT JOIN keeps vouchers without lines in the count, with 0 on
        // both sides.
        auto s = db.prepare("SELECT COUNT(DISTINCT v.id), COALESCE(SUM(l.debit), 0), COALESCE(SUM(l.credit), 0) "
                            "FROM vouchers v LEFT JOIN voucher_lines l ON l.voucher_id = v.id WHERE v.company_id = ?");
        s.bind(1, company);
        if (s.step()) count = s.int64(0), debit = s.int64(1), credit = s.int64(2);
    }
    json unbalanced = json::array();
    {
        // A voucher without lines sums to 0 on both sides and is not listed. The list stops at 500
        // rows, oldest entry date first, but one row is enough to make "balanced" false.
        auto s = db.prepare("SELECT v.id, v.voucher_no, v.voucher_type, v.entry_date, COALESCE(SUM(l.debit), 0), "
                            "COALESCE(SUM(l.credit), 0) FROM vouchers v LEFT JOIN voucher_lines l ON l.voucher_id = v.id "
                            "WHERE v.company_id = ? GROUP BY v.id HAVING COALESCE(SUM(l.debit), 0) <> COALESCE(SUM(l.credit), 0) "
                            "ORDER BY v.entry_date, v.id LIMIT 500");
        s.bind(1, company);
        while (s.step())
            unbalanced.push_back({{"voucher_no", s.text(1)}, {"type", s.text(2)}, {"date", s.text(3)},
                                  {"debit", utilities_rupees(s.int64(4))}, {"credit", utilities_rupees(s.int64(5))},
                                  {"difference", utilities_rupees(s.int64(4) - s.int64(5))}});
    }
    // A customer's ledger balance against what the customer's final invoices leave unpaid.
    json differences = json::array();
    {
        // The ledger side is the opening balance plus debits less credits, in paise. The invoice
        // side is multiplied by 100 and rounded to an integer to match: 123.45 becomes 12345. A
        // sale without a document_type counts as an invoice. The LEFT JOIN keeps an account whose
        // customer record is gone, with a null name.
        auto s = db.prepare(
            "SELECT a.party_id, c.name, a.opening_balance + COALESCE((SELECT SUM(l.debit - l.credit) FROM voucher_lines l "
            "WHERE l.account_id = a.id), 0), "
            "CAST(ROUND(100 * COALESCE((SELECT SUM(" + sale_due_sql("r") + ") "
            "FROM records r WHERE r.collection = 'sales' AND r.company_id = a.company_id AND "
            "json_extract(r.body, '$.customer_id') = a.party_id AND json_extract(r.body, '$.status') = 'final' AND "
            "COALESCE(json_extract(r.body, '$.document_type'), 'invoice') = 'invoice'), 0)) AS INTEGER) "
            "FROM accounts a LEFT JOIN (SELECT id, json_extract(body, '$.name') AS name FROM records WHERE collection = "
            "'customers') c ON c.id = a.party_id WHERE a.company_id = ? AND a.party_type = 'customer' ORDER BY c.name, a.id");
        s.bind(1, company);
        while (s.step()) {
            const int64_t ledger = s.int64(2), unpaid = s.int64(3);
            if (ledger == unpaid) continue;
            // The difference is positive when the ledger shows more than the bills: a balance of
            // 500.00 against 300.00 unpaid gives 200.00.
            differences.push_back({{"party_id", s.int64(0)}, {"patient", s.is_null(1) ? json() : json(s.text(1))},
                                   {"ledger_balance", utilities_rupees(ledger)}, {"unpaid_bills", utilities_rupees(unpaid)},
                                   {"difference", utilities_rupees(ledger - unpaid)}});
        }
    }
    // Customer differences do not affect "balanced": receipts or opening balances not set against
    // a bill can cause them while debits equal credits.
    return {{"balanced", unbalanced.empty() && debit == credit},
            {"vouchers", count},
            {"total_debit", utilities_rupees(debit)},
            {"total_credit", utilities_rupees(credit)},
            {"unbalanced", unbalanced},
            {"party_differences", differences},
            {"note", "A difference comes from receipts or opening balances not set against a bill; the ledger is what the "
                     "patient owes."}};
}

// ---- order levels ----

int64_t utilities_whole_param(const httplib::Request& req, const char* name, int64_t fallback, int64_t low, int64_t high, json& errors) {
    // A missing or empty parameter gives the fallback without an error. A bad one also returns the
    // fallback but records an error, so the caller can read its other parameters and must look at
    // `errors` before using any result.
    if (!req.has_param(name) || req.get_param_value(name).empty()) return fallback;
    const std::string v = req.get_param_value(name);
    char* end = nullptr;
    const long long n = std::strtoll(v.c_str(), &end, 10);
    // Testing for the terminator refuses trailing text such as "12x". A number too large for long
    // long comes back from strtoll as the largest value and then fails the upper bound.
    if (end == v.c_str() || *end != '\0' || n < low || n > high) {
        errors[name].push_back(std::string("The ") + name + " must be a whole number from " + std::to_string(low) + " to " +
                               std::to_string(high) + ".");
        return fallback;
    }
    return n;
}

json suggested_levels(Db& db, const Principal& who, int64_t days, int64_t lead, int64_t cover, const std::string& today) {
    // Today is one of the counted days, hence the minus 1: 90 days run from 89 days ago to today,
    // and 1 day is today alone.
    const std::string from = add_days(today, -(days - 1));
    // The inner query unfolds the item lines of the branch's final invoices with json_each and
    // adds up the quantity per item. Dates are yyyy-mm-dd text, which sorts in day order, so
    // BETWEEN works on them. Items without sales in the period give no row. Items with fixed
    // levels are left out, whether the flag is JSON true, which SQLite extracts as 1, or the text
    // "true".
    auto s = db.prepare(
        "SELECT i.id, json_extract(i.body, '$.name'), sold.qty, json_extract(i.body, '$.min_stock'), "
        "json_extract(i.body, '$.max_stock') FROM (SELECT json_extract(li.value, '$.item_id') AS item_id, "
        "SUM(CAST(COALESCE(json_extract(li.value, '$.quantity'), 0) AS REAL)) AS qty "
        "FROM records r, json_each(r.body, '$.items') li WHERE r.collection = 'sales' AND r.company_id = :company "
        "AND r.branch_id = :branch AND json_extract(r.body, '$.status') = 'final' "
        "AND COALESCE(json_extract(r.body, '$.document_type'), 'invoice') = 'invoice' "
        "AND json_extract(r.body, '$.bill_date') BETWEEN :from AND :to GROUP BY 1) sold "
        "JOIN records i ON i.collection = 'items' AND i.company_id = :company AND i.id = sold.item_id "
        "WHERE sold.qty > 0 AND COALESCE(json_extract(i.body, '$.fixed_min_max'), 0) NOT IN (1, 'true') "
        "ORDER BY lower(json_extract(i.body, '$.name')), i.id");
    s.bind(":company", who.company_id).bind(":branch", who.branch_id).bind(":from", from).bind(":to", today);
    json rows = json::array();
    while (s.step()) {
        const double sold = s.real(2);
        // With 45 sold in 90 days, lead 7 and cover 30, the row shows daily 0.5, min 4 (3.5
        // rounded up) and max 15. The current levels stand beside them for comparison, null where
        // the item has none.
        rows.push_back({{"item_id", s.int64(0)},
                        {"item", s.is_null(1) ? json() : json(s.text(1))},
                        {"sold", utilities_settled(sold)},
                        {"daily", std::round(sold / static_cast<double>(days) * 100) / 100},
                        {"current_min", s.is_null(3) ? json() : json(s.real(3))},
                        {"current_max", s.is_null(4) ? json() : json(s.real(4))},
                        {"min", order_level(sold, days, lead)},
                        {"max", order_level(sold, days, cover)}});
    }
    return rows;
}

// Validates the whole list before the first UPDATE, so one bad row means that no level is stored.
// Errors are keyed by position from 0, such as "rows.2.min".
int64_t store_levels(Db& db, const Principal& who, const json& body, const std::string& now) {
    const json rows = body.value("rows", json());
    if (!rows.is_array() || rows.empty()) throw invalid("rows", "Send the levels as a list of rows.");
    if (rows.size() > kMaxLevelRows) throw invalid("rows", "Send at most 50,000 rows at a time.");
    json errors = json::object();
    // Returns 0 for a bad level only so that the loop can go on to collect errors. The recorded
    // error makes the throw below certain, so that 0 is never stored.
    auto level = [&](const json& row, const char* name, size_t i) {
        const json v = row.value(name, json());
        if (!v.is_number() || not_finite(v) || v.get<double>() < 0 || v.get<double>() > kMaxAmount) {
            errors["rows." + std::to_string(i) + "." + name].push_back("A level is a number from 0 to 10,000,000.");
            return 0.0;
        }
        return v.get<double>();
    };
    struct Level {
        int64_t item;
        double min, max;
    };
    std::vector<Level> levels;
    for (size_t i = 0; i < rows.size(); ++i) {
        const json& row = rows[i];
        if (!row.is_object()) {
            errors["rows." + std::to_string(i)].push_back("Each row holds item_id, min and max.");
            continue;
        }
        auto item = whole_id_member(row, "item_id");
        if (!item) errors["rows." + std::to_string(i) + ".item_id"].push_back("The selected item is invalid.");
        const double min = level(row, "min", i), max = level(row, "max", i);
        if (min > max) errors["rows." + std::to_string(i) + ".max"].push_back("The max cannot be below the min.");
        if (item) levels.push_back({*item, min, max});
    }
    // Keys sort as text, so "rows.10" comes before "rows.2", and the headline message may not
    // belong to the first bad row of the list.
    if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
    // An item of another company, or one marked "Fixed Min/Max", is left as it is.
    auto update = db.prepare("UPDATE records SET body = json_set(body, '$.min_stock', ?, '$.max_stock', ?), updated_at = ? "
                             "WHERE collection = 'items' AND company_id = ? AND id = ? AND "
                             "COALESCE(json_extract(body, '$.fixed_min_max'), 0) NOT IN (1, 'true')");
    int64_t updated = 0;
    for (const Level& l : levels) {
        // One prepared statement serves all rows; reset() readies it for the next set of values.
        // If an item appears twice, the later row wins.
        update.reset().bind(1, l.min).bind(2, l.max).bind(3, now).bind(4, who.company_id).bind(5, l.item).run();
        // Must be read straight after each run, since it covers the latest statement. An item that
        // the WHERE clause passes over adds 0, and an item sent twice adds 2.
        updated += db.changes();
    }
    return updated;
}

// ---- rack locations ----

json rack_locations(Db& db, int64_t company) {
    // Racks that differ only in letter case or outer spaces form one group: "A1" and " a1" give
    // one row with a count of 2, under one of the spellings in use. Items with a blank or missing
    // rack are not counted.
    auto s = db.prepare("SELECT trim(json_extract(body, '$.rack')) AS rack, COUNT(*) FROM records WHERE collection = 'items' "
                        "AND company_id = ? AND trim(COALESCE(json_extract(body, '$.rack'), '')) <> '' "
                        "GROUP BY lower(rack) ORDER BY lower(rack)");
    s.bind(1, company);
    json rows = json::array();
    while (s.step()) rows.push_back({{"rack", s.text(0)}, {"items", s.int64(1)}});
    return rows;
}

// Gives a new rack to the items that match the current rack, the manufacturer, or both when both
// are sent. Returns how many items matched, including those already at the new rack.
int64_t move_location(Db& db, const Principal& who, const json& body, const std::string& now) {
    const std::string to = trim_blanks(sent_text(body, "to"));
    if (to.empty()) throw invalid("to", "Enter the new location");
    if (to.size() > kMaxTextLength) throw invalid("to", "The location may have at most 60 characters.");
    std::string from;
    if (auto it = body.find("from"); it != body.end() && !it->is_null()) {
        if (!it->is_string()) throw invalid("from", "The current location must be text.");
        from = trim_blanks(it->get<std::string>());
    }
    std::optional<int64_t> maker;
    if (auto it = body.find("manufacturer_id"); it != body.end() && !it->is_null()) {
        maker = whole_id_member(body, "manufacturer_id");
        if (!maker) throw invalid("manufacturer_id", "The selected company is invalid.");
        // Checks that the manufacturer belongs to this company, so a wrong id is refused by name
        // instead of quietly matching no items.
        auto s = db.prepare("SELECT 1 FROM records WHERE collection = 'manufacturers' AND company_id = ? AND id = ?");
        s.bind(1, who.company_id).bind(2, *maker);
        if (!s.step()) throw invalid("manufacturer_id", "The selected company is invalid.");
    }
    // At least one filter is required: without it the UPDATE below would move every item of the
    // company.
    if (from.empty() && !maker) throw invalid("from", "Choose the current location or a company");
    std::string sql = "UPDATE records SET body = json_set(body, '$.rack', :to), updated_at = :now WHERE collection = 'items' "
                      "AND company_id = :company";
    // Compares trimmed and in lower case, the way rack_locations groups, so picking one listed
    // rack moves all the spellings counted under it.
    if (!from.empty()) sql += " AND lower(trim(COALESCE(json_extract(body, '$.rack'), ''))) = lower(:from)";
    if (maker) sql += " AND json_extract(body, '$.manufacturer_id') = :maker";
    auto s = db.prepare(sql);
    s.bind(":to", to).bind(":now", now).bind(":company", who.company_id);
    // The optional values are bound under the same conditions that added their placeholders above;
    // the two pairs of tests must stay in step.
    if (!from.empty()) s.bind(":from", from);
    if (maker) s.bind(":maker", *maker);
    s.run();
    return db.changes();
}

// ---- batch clean-up ----

struct CleanUp {
    // What the clean-up would change: `negative` holds batches to be brought to zero, `inactive`
    // holds empty, expired batches to be hidden.
    json negative = json::array();
    json inactive = json::array();
};

// Finds the batches for both the preview and the clean-up, so the two follow the same rules. It
// covers the user's own branch. Negative batches are taken whether active or not, empty ones only
// while active, and a missing is_active counts as active.
CleanUp clean_up_report(Db& db, const Principal& who, const std::string& today) {
    auto s = db.prepare("SELECT b.id, b.body, json_extract(i.body, '$.name') FROM records b LEFT JOIN records i ON "
                        "i.collection = 'items' AND i.company_id = b.company_id AND i.id = json_extract(b.body, '$.item_id') "
                        "WHERE b.collection = 'batches' AND b.company_id = ? AND b.branch_id = ? AND "
                        "(CAST(COALESCE(json_extract(b.body, '$.quantity'), 0) AS REAL) < 0 OR "
                        "(CAST(COALESCE(json_extract(b.body, '$.quantity'), 0) AS REAL) = 0 AND "
                        "COALESCE(json_extract(b.body, '$.is_active'), 1) NOT IN (0, 'false'))) "
                        "ORDER BY lower(json_extract(i.body, '$.name')), b.id");
    s.bind(1, who.company_id).bind(2, who.branch_id);
    CleanUp out;
    while (s.step()) {
        const json b = utilities_parsed(s.text(1));
        // Rounding can turn a tiny negative into zero: -0.0004 is handled below as an empty batch,
        // not as negative stock.
        const double quantity = utilities_settled(utilities_number_of(b.value("quantity", json())));
        json row = {{"id", s.int64(0)},
                    {"item_id", b.value("item_id", json())},
                    {"item", {{"name", s.is_null(2) ? json() : json(s.text(2))}}},
                    {"batch_no", b.value("batch_no", json())},
                    {"expiry_date", b.value("expiry_date", json())},
                    {"quantity", quantity}};
        // An empty batch that has not expired goes into neither list, so it stays active.
        if (quantity < 0) out.negative.push_back(std::move(row));
        else if (expired_before(b.value("expiry_date", json()), today)) out.inactive.push_back(std::move(row));
    }
    return out;
}

json clean_up(Db& db, const Principal& who, const std::string& today, const std::string& now) {
    // The report is worked out afresh inside the write, so the clean-up acts on the stock as it is
    // now and not on an earlier preview.
    const CleanUp found = clean_up_report(db, who, today);
    StockLedger ledger(db);
    for (const json& row : found.negative) {
        StockMove m;
        m.company_id = who.company_id;
        m.batch_id = row["id"].get<int64_t>();
        m.type = "adjustment";
        // The opposite of the held quantity brings the batch to zero: -2.5 is met by a move of
        // +2.5. It goes through the ledger, not straight into the body, so that the correction is
        // made as a stock movement with a reason and a user.
        m.quantity = -row["quantity"].get<double>();
        m.reason = "Batch initialisation: negative stock set to zero";
        m.user_id = who.user_id;
        ledger.move(m, now);
    }
    // json('false') stores a JSON false, where a plain 'false' would store text. The report reads
    // it back as 0 and so does not list the empty batch again.
    auto hide = db.prepare("UPDATE records SET body = json_set(body, '$.is_active', json('false')), updated_at = ? WHERE id = ?");
    for (const json& row : found.inactive) hide.reset().bind(1, now).bind(2, row["id"].get<int64_t>()).run();
    return {{"zeroed", found.negative.size()}, {"deactivated", found.inactive.size()}};
}

// ---- sign-ins in use ----

json active_systems(Db& db, int64_t company, int64_t now) {
    // Sessions are tied to a company through their user. A session must be both unexpired and
    // recently used: at time 10000 the cutoff is 10000 - 15 * 60 = 9100.
    auto s = db.prepare("SELECT s.id, u.name, COALESCE(s.name, ''), COALESCE(s.user_agent, ''), COALESCE(s.ip, ''), "
                        "s.created_at, s.last_used_at FROM sessions s JOIN users u ON u.id = s.user_id "
                        "WHERE u.company_id = ? AND s.expires_at > ? AND s.last_used_at >= ? ORDER BY s.last_used_at DESC, s.id");
    s.bind(1, company).bind(2, now).bind(3, now - kActiveMinutes * 60);
    json sessions = json::array();
    while (s.step()) {
        // The name given to the session comes first, then the browser's user agent; with neither,
        // the device goes out as null.
        const std::string device = s.text(2).empty() ? s.text(3) : s.text(2);
        sessions.push_back({{"id", s.int64(0)},
                            {"user", s.text(1)},
                            {"device", device.empty() ? json() : json(device)},
                            {"ip", s.text(4).empty() ? json() : json(s.text(4))},
                            {"signed_in_at", iso_time(s.int64(5))},
                            {"last_used_at", iso_time(s.int64(6))}});
    }
    return {{"count", sessions.size()}, {"minutes", kActiveMinutes}, {"sessions", sessions}};
}

}  // namespace

double order_level(double sold, int64_t days, int64_t level_days) {
    // Returning early also keeps the division below away from zero days. No sales or no days to
    // cover means a level of 0.
    if (days <= 0 || sold <= 0 || level_days <= 0) return 0;
    // Whole thousandths of a unit keep 0.1 + 0.2 from rounding a level up.
    const double exact = sold * static_cast<double>(level_days) / static_cast<double>(days);
    // Rounds up to whole units, so the stock covers the full period: 45 sold in 90 days over 7
    // days is 3.5, giving 4. An exact 3.0000000000000004 is first cut to 3 and stays 3.
    return std::ceil(std::round(exact * 1000) / 1000);
}

// The handlers hold `store` by reference, so it must outlive the router, while the clock is copied
// into each handler that needs it.
void register_utilities(Router& router, Store& store, Clock clock) {
    const Access managers = Access::rights(kUtilitiesManagers);

    router.get("/utilities/lock", managers, [&store](Call& c) {
        return json{{"data", store.read([&](Db& db) { return lock_answer(db, c.user().company_id); })}};
    });
    router.post("/utilities/lock", managers, [&store, clock](Call& c) {
        const json body = c.body();
        // One clock reading supplies both the limit for the date and the time stamp, so the two
        // cannot fall on different sides of midnight.
        const ShopTime at = clock.now();
        // Stays empty when the client sends null, and the empty date is what removes the lock. A
        // missing member is refused further down, so that an incomplete request cannot lift the
        // lock by accident.
        std::string date;
        if (auto it = body.find("lock_date"); it != body.end() && !it->is_null()) {
            date = it->is_string() ? it->get<std::string>() : "";
            if (!real_date(date)) throw invalid("lock_date", "The lock date must be a date (yyyy-mm-dd).");
            // Plain text comparison is enough because real_date has just passed the yyyy-mm-dd
            // form, which sorts in day order.
            if (date > at.today) throw invalid("lock_date", "The lock date cannot be after today.");
        } else if (it == body.end()) {
            throw invalid("lock_date", "Send the lock date, or null to remove the lock.");
        }
        return json{{"data", store.write([&](Db& db) {
                         write_transaction_lock(db, c.user().company_id, date, c.user().user_id, iso_time(at.t));
                         return lock_answer(db, c.user().company_id);
                     })}};
    });

    router.post("/utilities/change-batch", managers, [&store, clock](Call& c) {
        const json body = c.body();
        return json{{"data", store.write([&](Db& db) { return change_batch(db, c.user(), body, iso_time(clock())); })}};
    });
    router.post("/utilities/batch-transfer", managers, [&store, clock](Call& c) {
        const json body = c.body();
        return json{{"data", store.write([&](Db& db) { return batch_transfer(db, c.user(), body, iso_time(clock())); })}};
    });

    router.get("/utilities/verify-ledger", managers, [&store](Call& c) {
        return json{{"data", store.read([&](Db& db) { return verify_ledger(db, c.user().company_id); })}};
    });

    router.get("/utilities/min-max", managers, [&store, clock](Call& c) {
        json errors = json::object();
        const int64_t days = utilities_whole_param(c.req, "days", 90, 1, 3650, errors);
        const int64_t lead = utilities_whole_param(c.req, "lead_days", 7, 0, 3650, errors);
        const int64_t cover = utilities_whole_param(c.req, "cover_days", 30, 0, 3650, errors);
        // Compared only when all three parameters were read well, since a refused one holds its
        // fallback and could raise a second, misleading error. Cover days not below lead days also
        // keep the suggested max from falling below the min.
        if (errors.empty() && cover < lead) errors["cover_days"].push_back("The max days cannot be fewer than the min days.");
        if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
        const std::string today = clock.now().today;
        return json{{"data", store.read([&](Db& db) { return suggested_levels(db, c.user(), days, lead, cover, today); })}};
    });
    router.post("/utilities/min-max", managers, [&store, clock](Call& c) {
        const json body = c.body();
        return json{{"data", {{"updated", store.write([&](Db& db) { return store_levels(db, c.user(), body, iso_time(clock())); })}}}};
    });

    router.get("/utilities/locations", managers, [&store](Call& c) {
        return json{{"data", store.read([&](Db& db) { return rack_locations(db, c.user().company_id); })}};
    });
    router.post("/utilities/locations", managers, [&store, clock](Call& c) {
        const json body = c.body();
        return json{{"data", {{"updated", store.write([&](Db& db) { return move_location(db, c.user(), body, iso_time(clock())); })}}}};
    });

    router.get("/utilities/batch-init", managers, [&store, clock](Call& c) {
        const std::string today = clock.now().today;
        // The preview runs as a read and changes nothing; the POST below applies the same report.
        return json{{"data", store.read([&](Db& db) {
                         CleanUp found = clean_up_report(db, c.user(), today);
                         return json{{"negative", found.negative}, {"inactive", found.inactive}};
                     })}};
    });
    router.post("/utilities/batch-init", managers, [&store, clock](Call& c) {
        const ShopTime at = clock.now();
        return json{{"data", store.write([&](Db& db) { return clean_up(db, c.user(), at.today, iso_time(at.t)); })}};
    });

    router.get("/utilities/systems", managers, [&store, clock](Call& c) {
        return json{{"data", store.read([&](Db& db) { return active_systems(db, c.user().company_id, clock()); })}};
    });
}

}  // namespace devserver
