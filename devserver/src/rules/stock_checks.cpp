/*
 * Lets a branch count its stock on a sheet and then bring the book stock to the counts. A sheet is
 * one record with its lines inside the body; a scan or a line removal loads it, changes the lines,
 * recomputes the totals and stores the whole body in one store.write. Batch stock stays untouched
 * until posting, which turns the differences into ledger movements. From then on the sheet refuses
 * further changes.
 */
#include "rules/stock_checks.h"

#include <httplib.h>

#include <cmath>
#include <memory>

#include "collections.h"
#include "rules/stock.h"
#include "rules/stock_docs.h"

namespace devserver {

namespace {

const std::vector<std::string> kCheckers = {"utilities.manage", "inventory.adjust"};

// Used by the list route alone. The routes for a single sheet load the record directly, so they
// check the branch themselves through sheet_of.
Entry sheet_entry() {
    Entry e;
    e.path = "/stock-checks";
    e.collection = "stock_checks";
    e.branch_scoped = true;
    e.read_only = true;
    e.read_rights = kCheckers;
    e.search = {"check_no", "name"};
    e.sorts = {{"id", "id"}, {"check_no", "check_no"}, {"check_date", "check_date"}};
    e.default_sort = "id";
    return e;
}

// The sheet of the active branch, or 404.
StoredRecord sheet_of(Db& db, const Principal& who, int64_t id) {
    // A sheet of another branch answers with the same 404 as a missing one.
    auto sheet = stored_record(db, "stock_checks", who.company_id, id);
    if (!sheet || sheet->branch_id != who.branch_id) throw ApiError(404, "Stock check not found.");
    // Guarantees the array that the callers rely on: sheet_json reads "lines" through a const
    // reference, where nlohmann's operator[] must not meet a missing key.
    if (!sheet->body["lines"].is_array()) sheet->body["lines"] = json::array();
    return *sheet;
}

// Any status but "draft", a missing one included, counts as posted, so a sheet in doubt is locked
// against changes.
bool posted(const json& sheet) { return stored_text(sheet, "status") != "draft"; }

// A line's book stock: recorded once posted, else the batch's stock now.
double book_stock(const json& line, const json& batch, bool is_posted) {
    // After posting, the batch already holds the counted quantity. With 10 in the books and 8
    // counted, the live stock is now 8 and would show no difference; the recorded 10 keeps the
    // shortage of 2.
    if (is_posted && line.contains("system_qty") && line["system_qty"].is_number()) return line["system_qty"].get<double>();
    return stored_number(batch, "quantity");
}

// Refreshes the list members (counted batches, shortage and excess at book stock).
void summarise(Db& db, const Principal& who, json& sheet) {
    // The two totals are not set off against each other. At a rate of 12.5, counting 8 against 10
    // adds 25 to the shortage, and counting 11 against 10 adds 12.5 to the excess. A batch that is
    // not found has a book stock of 0 on a draft, so its whole count is excess.
    double shortage = 0, excess = 0;
    const bool is_posted = posted(sheet);
    for (const auto& line : sheet["lines"]) {
        const auto batch = stored_record(db, "batches", who.company_id, static_cast<int64_t>(stored_number(line, "batch_id")));
        const double diff = stored_number(line, "counted_qty") - book_stock(line, batch ? batch->body : json::object(), is_posted);
        const double value = std::abs(diff) * stored_number(line, "rate");
        (diff < 0 ? shortage : excess) += diff == 0 ? 0 : value;
    }
    sheet["items_count"] = sheet["lines"].size();
    sheet["shortage_value"] = paise(shortage);
    sheet["excess_value"] = paise(excess);
}

// Replaces the stored lines with items joined to the batch and item as they are now. The item is
// reached through the batch, so a lost batch leaves both with null ids and names instead of
// failing the request. On a draft, system_qty and difference are null, since posting fills them
// in.
json sheet_json(Db& db, const Principal& who, const StoredRecord& sheet) {
    json out = sheet.body;
    out.erase("lines");
    out["id"] = sheet.id;
    json items = json::array();
    for (const auto& line : sheet.body["lines"]) {
        const auto batch = stored_record(db, "batches", who.company_id, static_cast<int64_t>(stored_number(line, "batch_id")));
        const json b = batch ? batch->body : json::object();
        const auto item = stored_record(db, "items", who.company_id, static_cast<int64_t>(stored_number(b, "item_id")));
        const json it = item ? item->body : json::object();
        items.push_back({{"id", line.value("id", json())},
                         {"item", {{"id", item ? json(item->id) : json()}, {"name", it.value("name", json())},
                                   {"pack_size", it.value("pack_size", json())}}},
                         {"batch", {{"id", batch ? json(batch->id) : json()}, {"batch_no", b.value("batch_no", json())},
                                    {"expiry_date", b.value("expiry_date", json())}, {"quantity", stored_number(b, "quantity")}}},
                         {"system_qty", line.value("system_qty", json())},
                         {"counted_qty", stored_number(line, "counted_qty")},
                         {"difference", line.value("difference", json())},
                         {"rate", stored_number(line, "rate")}});
    }
    out["items"] = std::move(items);
    return out;
}

}  // namespace

void register_stock_checks(Router& router, Store& store, Clock clock) {
    // Shared because the list handler keeps using the entry after this function has returned. The
    // store is captured by reference and must outlive the router.
    auto entry = std::make_shared<Entry>(sheet_entry());
    const Access access = Access::rights(kCheckers);

    router.get("/stock-checks", access, [entry, &store](Call& c) {
        const ListQuery q = parse_list_query(*entry, c.req.params);
        return store.read([&](Db& db) {
            json page = list_rows(db, *entry, c.user(), q);
            // List rows carry the stored totals and the count of lines, but not the lines
            // themselves.
            for (auto& row : page["data"]) row.erase("lines");
            return page;
        });
    });

    router.post("/stock-checks", access, [&store, clock](Call& c) {
        const ShopTime at = clock.now();
        const std::string now = iso_time(at.t);
        const Principal& who = c.user();
        const int64_t id = store.write([&](Db& db) {
            // The number is chosen in the same write as the insert. Writers are serialised, so two
            // new sheets cannot both take, say, SC-2027-0004.
            const std::string no = next_document_no(db, "stock_checks", who.company_id, "check_no", "SC", at.today.substr(0, 4), 4);
            const json body = {{"check_no", no},          {"check_date", at.today}, {"name", "Sheet " + no},
                               {"status", "draft"},       {"items_count", 0},       {"shortage_value", 0},
                               {"excess_value", 0},       {"lines", json::array()}, {"next_line", 1},
                               {"user_id", who.user_id}};
            return insert_branch_record(db, "stock_checks", who.company_id, who.branch_id, body, now);
        });
        c.status = 201;
        return json{{"data", {{"id", id}}}};
    });

    router.get("/stock-checks/(\\d+)", access, [&store](Call& c) {
        const int64_t id = c.id();
        return store.read([&](Db& db) { return json{{"data", sheet_json(db, c.user(), sheet_of(db, c.user(), id))}}; });
    });

    router.post("/stock-checks/(\\d+)/scan", access, [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const json batch_id = body.value("batch_id", json());
        // A whole JSON number is required: "5" and 5.0 are both refused.
        if (!batch_id.is_number_integer() || batch_id.get<int64_t>() <= 0) throw invalid("batch_id", "Choose a batch.");
        const json quantity = body.value("quantity", json());
        // Negative quantities pass, since a scan may take back part of an earlier count; the sum
        // is checked once it is known.
        if (!quantity.is_number() || !std::isfinite(quantity.get<double>()) || std::abs(quantity.get<double>()) > 1e9)
            throw invalid("quantity", "The quantity must be a number.");
        // Only a literal true sets the count; 1 or "true" still adds.
        const bool set = body.value("set", json(false)) == json(true);
        const Principal& who = c.user();
        return store.write([&](Db& db) {
            // Loaded inside the write, so of two scans arriving together the second adds to the
            // first one's result instead of overwriting it.
            StoredRecord sheet = sheet_of(db, who, id);
            if (posted(sheet.body)) throw invalid("batch_id", "This stock check is posted.");
            const auto batch = stored_record(db, "batches", who.company_id, batch_id.get<int64_t>());
            if (!batch || batch->branch_id != who.branch_id) throw invalid("batch_id", "The batch is not in this branch.");
            json* line = nullptr;
            for (auto& l : sheet.body["lines"])
                if (static_cast<int64_t>(stored_number(l, "batch_id")) == batch->id) line = &l;
            const double before = line ? stored_number(*line, "counted_qty") : 0;
            // With 3 counted before and a quantity of 2, adding gives 5 and setting gives 2.
            const double count = std::round((set ? quantity.get<double>() : before + quantity.get<double>()) * 1e6) / 1e6;
            if (count < 0) throw invalid("quantity", "Count cannot go below zero.");
            if (!line) {
                const int64_t line_id = static_cast<int64_t>(stored_number(sheet.body, "next_line", 1));
                sheet.body["next_line"] = line_id + 1;
                // The rate is taken at the batch's first scan and stays with the line, so a later
                // price change does not alter the value of its difference.
                sheet.body["lines"].push_back({{"id", line_id},
                                               {"item_id", batch->body.value("item_id", json())},
                                               {"batch_id", batch->id},
                                               {"rate", batch_value_rate(batch->body)}});
                // Taken after push_back, which may move the array's elements.
                line = &sheet.body["lines"].back();
            }
            (*line)["counted_qty"] = count;
            summarise(db, who, sheet.body);
            store_body(db, sheet.id, sheet.body, iso_time(clock()));
            return json{{"data", sheet_json(db, who, sheet)}};
        });
    });

    router.del("/stock-checks/(\\d+)/lines/(\\d+)", access, [&store, clock](Call& c) {
        const int64_t id = c.id(), line_id = c.id(2);
        const Principal& who = c.user();
        return store.write([&](Db& db) {
            StoredRecord sheet = sheet_of(db, who, id);
            if (posted(sheet.body)) throw ApiError(422, "This stock check is posted.");
            json kept = json::array();
            for (const auto& l : sheet.body["lines"])
                if (static_cast<int64_t>(stored_number(l, "id")) != line_id) kept.push_back(l);
            // Equal sizes mean that no line had this id, and nothing is stored.
            if (kept.size() == sheet.body["lines"].size()) throw ApiError(404, "Line not found.");
            sheet.body["lines"] = std::move(kept);
            summarise(db, who, sheet.body);
            store_body(db, sheet.id, sheet.body, iso_time(clock()));
            return json{{"data", sheet_json(db, who, sheet)}};
        });
    });

    router.post("/stock-checks/(\\d+)/post", access, [&store, clock](Call& c) {
        const int64_t id = c.id();
        const Principal& who = c.user();
        const std::string now = iso_time(clock());
        return store.write([&](Db& db) {
            // The status is checked within the write, so a repeated request finds the sheet posted
            // and cannot adjust the stock twice.
            StoredRecord sheet = sheet_of(db, who, id);
            if (posted(sheet.body)) throw ApiError(422, "This stock check is posted.");
            StockLedger ledger(db);
            const std::string reason = "Stock check " + stored_text(sheet.body, "check_no");
            for (auto& line : sheet.body["lines"]) {
                const int64_t batch_id = static_cast<int64_t>(stored_number(line, "batch_id"));
                const auto batch = stored_record(db, "batches", who.company_id, batch_id);
                // Book stock is read now, not at the scan. If 8 were counted against 10 and one is
                // sold before posting, book is 9, the movement is -1 and the batch ends at 8.
                const double book = batch ? stored_number(batch->body, "quantity") : 0;
                const double difference = std::round((stored_number(line, "counted_qty") - book) * 1e6) / 1e6;
                line["system_qty"] = book;
                line["difference"] = difference;
                // The line's figures are recorded before this skip, so unchanged lines show them
                // too. A line whose batch is gone keeps its count as the difference but makes no
                // movement, as the ledger would answer 404.
                if (!batch || difference == 0) continue;
                StockMove m;
                m.company_id = who.company_id;
                m.batch_id = batch_id;
                m.type = "adjustment";
                m.quantity = difference;
                m.rate = stored_number(line, "rate");
                m.reason = reason;
                m.reference_type = "stock_check";
                m.reference_id = sheet.id;
                m.user_id = who.user_id;
                ledger.move(m, now);
            }
            // Must come before summarise, which uses the recorded system_qty only for a posted
            // sheet. As a draft it would compare the counts with stock just set to them and bring
            // both totals to 0.
            sheet.body["status"] = "posted";
            sheet.body["posted_at"] = now;
            summarise(db, who, sheet.body);
            store_body(db, sheet.id, sheet.body, now);
            return json{{"data", sheet_json(db, who, sheet)}, {"message", "Stock check posted"}};
        });
    });
}

}  // namespace devserver
