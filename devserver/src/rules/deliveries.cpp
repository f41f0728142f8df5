/*
 * Serves home delivery: it sends a branch's bills out with a delivery man, closes them, takes
 * money for them and reports per man. A delivery is a JSON body in the shared records table that
 * points to its bill by sale_id, and nearly every answer goes through delivery_view, which reads
 * the bill afresh so that its balance is the present one. The life of a delivery runs from
 * send_bill (status sent) to close_delivery (delivered or returned), while collect may run before
 * or after a delivered close. collect also posts a receipt and settles it against the bill, so the
 * delivery, the voucher and the bill change within one store.write call. Queries are bound to the
 * user's company and mostly to the branch too.
 */
#include "rules/deliveries.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "collections.h"
#include "rules/accounts.h"
#include "rules/input_checks.h"
#include "rules/order_books.h"
#include "rules/postings.h"
#include "rules/sale_math.h"
#include "rules/settlement.h"
#include "seed_books.h"

namespace devserver {

namespace {

namespace sm = sale_math;

// Either right is enough to read, while the three changing routes take kDeliveriesWriters.
const std::vector<std::string> kDeliveriesReaders = {"orders.manage", "sales.view"};
const std::vector<std::string> kDeliveriesWriters = {"orders.manage"};
// Used for the list's filter and for tidying stored values in delivery_view. close_delivery has
// its own shorter choice, because sent is a starting status and cannot be set again.
const std::vector<std::string> kDeliveriesStatuses = {"sent", "delivered", "returned"};
const std::vector<std::string> kModes = {"cash", "upi", "card", "bank", "cheque"};

// What is left to collect on a bill: its unpaid (credit) part, never below 0.
double deliveries_to_collect(const json& sale) { return rupees(std::max<int64_t>(0, sale_due(sale))); }

bool deliveries_one_of(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Counts characters of UTF-8 text, not bytes, by skipping continuation bytes (those of the form
// 10xxxxxx). A two-byte letter such as C3 A9 counts once: C3 is counted and A9 is not. The length
// limits in send_bill rest on this.
size_t letters(const std::string& text) {
    size_t n = 0;
    for (unsigned char ch : text) n += (ch & 0xC0) != 0x80;
    return n;
}

// A missing member, null or a number written as text all give 0, so sums and rounding never meet a
// value of another type.
double deliveries_number_in(const json& o, const char* member) {
    auto it = o.find(member);
    return it != o.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Parses without exceptions: unreadable text or a body that is not an object becomes {}. Callers
// can then use find and value at once, which on another JSON type would throw or find nothing.
json deliveries_parse_object(const std::string& text) {
    json body = json::parse(text, nullptr, false);
    return body.is_object() ? body : json::object();
}

// Falls back to the invoice number for bills that carry no bill number, so messages and voucher
// texts name the bill by what is on it.
std::string bill_label(const json& sale) {
    const std::string bill = sent_text(sale, "bill_no");
    return bill.empty() ? sent_text(sale, "invoice_no") : bill;
}

// A bill of the user's branch that may go out: an invoice, not cancelled.
std::optional<json> branch_sale(Db& db, const Principal& who, int64_t id) {
    // Filters by id, company and branch alone. send_bill looks at the document type and the
    // cancelled status itself, so it can answer a cancelled bill with a different message than an
    // unknown one.
    auto s = db.prepare("SELECT body FROM records WHERE collection = 'sales' AND id = ? AND company_id = ? AND branch_id = ?");
    s.bind(1, id).bind(2, who.company_id).bind(3, who.branch_id);
    if (!s.step()) return std::nullopt;
    json sale = deliveries_parse_object(s.text(0));
    sale["id"] = id;
    return sale;
}

// SQL that keeps the branch's invoices which are not cancelled (r is the sale).
const char* const kSendable =
    "r.collection = 'sales' AND r.company_id = ?1 AND r.branch_id = ?2 "
    "AND COALESCE(json_extract(r.body, '$.document_type'), 'invoice') IN ('invoice', 'sale') "
    "AND COALESCE(json_extract(r.body, '$.status'), '') <> 'cancelled'";
// Looks at the whole company, not the branch, and at status sent alone: once a delivery is closed,
// its bill is sendable again. It refers to the sale as r, so the outer query must use that alias.
// send_bill repeats this test for a single bill.
const char* const kNotOut =
    "NOT EXISTS (SELECT 1 FROM records d WHERE d.collection = 'deliveries' AND d.company_id = r.company_id "
    "AND json_extract(d.body, '$.sale_id') = r.id AND json_extract(d.body, '$.status') = 'sent')";

// Builds the answer for one delivery from its stored body and the bill as it is now. The bill is
// looked up by company without the branch, and when it no longer exists `sale` is null while the
// delivery itself is still shown.
json delivery_view(Db& db, const Principal& who, int64_t id, const json& stored) {
    json out = {{"id", id}};
    for (const char* m : {"address", "phone", "delivery_man", "remarks"}) out[m] = sent_text(stored, m);
    out["collected_amount"] = sm::round2(deliveries_number_in(stored, "collected_amount"));
    out["sent_at"] = stored.value("sent_at", json());
    const std::string status = sent_text(stored, "status");
    // An unknown or missing status is shown as sent. The stored body is not changed by this, and
    // close_delivery and collect test the stored text.
    out["status"] = deliveries_one_of(kDeliveriesStatuses, status) ? status : "sent";
    out["sale_id"] = stored.value("sale_id", json());
    json sale = nullptr;
    if (auto sid = whole_id_member(stored, "sale_id")) {
        auto s = db.prepare("SELECT body FROM records WHERE collection = 'sales' AND id = ? AND company_id = ?");
        s.bind(1, *sid).bind(2, who.company_id);
        if (s.step()) {
            const json b = deliveries_parse_object(s.text(0));
            sale = {{"id", *sid},
                    {"bill_no", b.value("bill_no", json())},
                    {"invoice_no", b.value("invoice_no", json())},
                    {"customer_name", b.value("customer_name", json())},
                    {"net_amount", sm::round2(deliveries_number_in(b, "net_amount"))},
                    {"balance_amount", deliveries_to_collect(b)}};
        }
    }
    out["sale"] = sale;
    return out;
}

// A delivery as read from the table: the row's id beside its body, because the body itself does
// not hold the id.
struct Stored {
    int64_t id = 0;
    json body;
};

// A delivery of another company or branch gives the same 404 as one that does not exist. Both
// changing methods start here, so neither can reach outside the user's branch.
Stored delivery_or_404(Db& db, const Principal& who, int64_t id) {
    auto s = db.prepare("SELECT body FROM records WHERE collection = 'deliveries' AND id = ? AND company_id = ? AND branch_id = ?");
    s.bind(1, id).bind(2, who.company_id).bind(3, who.branch_id);
    if (!s.step()) throw ApiError(404, "Not found.");
    return {id, deliveries_parse_object(s.text(0))};
}

// Replaces the whole body, so pass the complete one read by delivery_or_404 within the same write;
// a partial body would drop the other members.
void deliveries_store_body(Db& db, int64_t id, const json& body, const std::string& now) {
    db.prepare("UPDATE records SET body = ?, updated_at = ? WHERE id = ?").bind(1, to_text(body)).bind(2, now).bind(3, id).run();
}

// Lists the branch's deliveries, newest first. The same FROM and WHERE text serves the count and
// the page, so the total always fits the filters.
json list_deliveries(Db& db, const Principal& who, const httplib::Request& req) {
    const int64_t page = int_param(req, "page", 1, 1, 1000000);
    const int64_t per_page = int_param(req, "per_page", 25, 1, 100);
    // The LEFT JOIN keeps deliveries whose bill is gone. Placeholders are numbered, and each
    // number must equal the value's position in binds: 1 is the company and 2 the branch.
    std::string where = " FROM records d LEFT JOIN records r ON r.collection = 'sales' AND r.company_id = d.company_id AND "
                        "r.id = json_extract(d.body, '$.sale_id') WHERE d.collection = 'deliveries' AND d.company_id = ?1 AND d.branch_id = ?2";
    std::vector<SqlValue> binds = {who.company_id, who.branch_id};
    const std::string status = req.get_param_value("status");
    if (!status.empty()) {
        if (!deliveries_one_of(kDeliveriesStatuses, status)) throw invalid("status", "Choose sent, delivered or returned.");
        // This is the first optional value, so its placeholder is always ?3. Another filter added
        // before it would need that number worked out, as the search does.
        binds.push_back(status);
        where += " AND json_extract(d.body, '$.status') = ?3";
    }
    const std::string search = trim_blanks(req.get_param_value("search"));
    if (!search.empty()) {
        binds.push_back(like_pattern(search));
        // The number is the count of values so far: ?4 when a status was given, ?3 without one.
        // One bound value serves all four LIKE tests.
        const std::string p = "?" + std::to_string(binds.size());
        where += " AND (json_extract(r.body, '$.bill_no') LIKE " + p + " ESCAPE '\\' OR json_extract(r.body, '$.invoice_no') LIKE " + p +
                 " ESCAPE '\\' OR json_extract(r.body, '$.customer_name') LIKE " + p + " ESCAPE '\\' OR json_extract(d.body, '$.delivery_man') LIKE " +
                 p + " ESCAPE '\\')";
    }
    int64_t total = 0;
    {
        // Must run before the page size and offset are added to binds, since the count query has
        // no placeholders for those two.
        auto s = db.prepare("SELECT COUNT(*)" + where);
        s.bind_all(binds);
        if (s.step()) total = s.int64(0);
    }
    // With status and search both given, these become ?5 and ?6. Page 3 of 25 rows skips (3 - 1) *
    // 25 = 50.
    binds.push_back(per_page);
    binds.push_back((page - 1) * per_page);
    auto s = db.prepare("SELECT d.id, d.body" + where + " ORDER BY d.id DESC LIMIT ?" + std::to_string(binds.size() - 1) + " OFFSET ?" +
                        std::to_string(binds.size()));
    s.bind_all(binds);
    // The page is read out in full first; delivery_view then runs a query of its own for each row.
    std::vector<std::pair<int64_t, json>> found;
    while (s.step()) found.emplace_back(s.int64(0), deliveries_parse_object(s.text(1)));
    json rows = json::array();
    for (const auto& [id, body] : found) rows.push_back(delivery_view(db, who, id, body));
    return page_answer(rows, total, page, per_page);
}

// Offers the bills that send_bill would accept: kSendable and kNotOut together mirror its checks.
// Change them together, or the list offers bills that are then refused. ?1 and ?2 come from
// kSendable and ?3 is the search.
json sendable_sales(Db& db, const Principal& who, const std::string& search) {
    std::string sql = std::string("SELECT r.id, r.body FROM records r WHERE ") + kSendable + " AND " + kNotOut;
    if (!search.empty())
        sql += " AND (json_extract(r.body, '$.bill_no') LIKE ?3 ESCAPE '\\' OR json_extract(r.body, '$.invoice_no') LIKE ?3 ESCAPE '\\' "
               "OR json_extract(r.body, '$.customer_name') LIKE ?3 ESCAPE '\\' OR json_extract(r.body, '$.customer_phone') LIKE ?3 ESCAPE '\\')";
    sql += " ORDER BY r.id DESC LIMIT 50";
    auto s = db.prepare(sql);
    s.bind(1, who.company_id).bind(2, who.branch_id);
    // ?3 is part of the SQL only when there is a search, so it is bound only then.
    if (!search.empty()) s.bind(3, like_pattern(search));
    json rows = json::array();
    while (s.step()) {
        const json b = deliveries_parse_object(s.text(1));
        rows.push_back({{"id", s.int64(0)},
                        {"bill_no", b.value("bill_no", json())},
                        {"invoice_no", b.value("invoice_no", json())},
                        {"bill_date", b.value("bill_date", json())},
                        {"customer_name", b.value("customer_name", json())},
                        {"customer_phone", b.value("customer_phone", json())},
                        {"net_amount", sm::round2(deliveries_number_in(b, "net_amount"))},
                        {"balance_amount", deliveries_to_collect(b)}});
    }
    return rows;
}

// The names come from earlier deliveries, as there is no list of delivery men. The comparison n <>
// '' drops blank names and missing ones alike, since NULL <> '' is not true. DISTINCT minds upper
// and lower case although the order does not, so two spellings of a name both appear.
json delivery_men(Db& db, const Principal& who) {
    auto s = db.prepare("SELECT DISTINCT trim(json_extract(body, '$.delivery_man')) AS n FROM records WHERE collection = 'deliveries' "
                        "AND company_id = ? AND branch_id = ? AND n <> '' ORDER BY n COLLATE NOCASE LIMIT 200");
    s.bind(1, who.company_id).bind(2, who.branch_id);
    json out = json::array();
    while (s.step()) out.push_back(s.text(0));
    return out;
}

// Sums the deliveries sent in a period for each delivery man. Both dates are included, and the
// dates used go back with the rows so that the caller sees the defaults.
json delivery_report(Db& db, const Principal& who, const httplib::Request& req, const std::string& today) {
    std::string from = req.get_param_value("from"), to = req.get_param_value("to");
    // The first eight characters are the year and month with their dashes: 2024-05-17 gives
    // 2024-05- and so 2024-05-01.
    if (from.empty()) from = today.substr(0, 8) + "01";
    if (to.empty()) to = today;
    if (!real_date(from)) throw invalid("from", "The date must be a date (yyyy-mm-dd).");
    if (!real_date(to)) throw invalid("to", "The date must be a date (yyyy-mm-dd).");
    // Comparing as text is right only because real_date has accepted both as yyyy-mm-dd. It also
    // catches a start after today when no end was given.
    if (to < from) throw invalid("to", "The end cannot be before the start.");
    // Blank names share the row "-". MAX with two arguments works per bill, so an overpaid bill
    // counts as 0 and does not lower what the others owe. A delivery without its bill still counts
    // as a bill, with amounts of 0 from the sale.
    auto s = db.prepare(
        "SELECT COALESCE(NULLIF(trim(json_extract(d.body, '$.delivery_man')), ''), '-') AS man, COUNT(*), "
        "SUM(COALESCE(json_extract(r.body, '$.net_amount'), 0)), SUM(COALESCE(json_extract(d.body, '$.collected_amount'), 0)), "
        "SUM(MAX(0, " + sale_due_sql("r") + ")) "
        "FROM records d LEFT JOIN records r ON r.collection = 'sales' AND r.company_id = d.company_id AND "
        "r.id = json_extract(d.body, '$.sale_id') WHERE d.collection = 'deliveries' AND d.company_id = ? AND d.branch_id = ? "
        "AND substr(json_extract(d.body, '$.sent_at'), 1, 10) BETWEEN ? AND ? GROUP BY man ORDER BY man COLLATE NOCASE");
    s.bind(1, who.company_id).bind(2, who.branch_id).bind(3, from).bind(4, to);
    json rows = json::array();
    while (s.step()) {
        // Left to collect: what the bills still owe (net less paid at the counter and
        // collected), as the list's "To collect" shows it.
        rows.push_back({{"delivery_man", s.text(0)},
                        {"bills", s.int64(1)},
                        {"net_amount", sm::round2(s.real(2))},
                        {"collected_amount", sm::round2(s.real(3))},
                        {"balance_amount", sm::round2(s.real(4))}});
    }
    return {{"rows", rows}, {"from", from}, {"to", to}};
}

// Checks the input, stores a new delivery with status sent and returns its view. The demo seeding
// calls it too, so its deliveries pass the same checks. Run it inside a write, so that the test
// for a delivery already out and the insert belong together.
json send_bill(Db& db, const Principal& who, const json& body, const std::string& now) {
    json errors = json::object();
    // Keeps the first message for a field and goes on, so that one answer can name the faults of
    // several fields.
    auto fail = [&errors](const std::string& field, const std::string& message) {
        if (!errors.contains(field)) errors[field] = json::array({message});
    };
    // Returns the trimmed text even when it is too long; the record is still not written, because
    // errors is tested before the insert. An absent member counts as empty, and empty is allowed.
    auto text = [&](const char* member, size_t most, const std::string& label) {
        const std::string t = trim_blanks(sent_text(body, member));
        if (letters(t) > most) fail(member, label + " may have at most " + std::to_string(most) + " characters.");
        return t;
    };
    const std::string man = text("delivery_man", 100, "The delivery man's name");
    const std::string address = text("address", 500, "The address");
    const std::string phone = text("phone", 20, "The phone");
    const std::string remarks = text("remarks", 500, "The remarks");
    const auto sale_id = whole_id_member(body, "sale_id");
    std::optional<json> sale;
    // The order matters: branch_sale runs only with a valid id, and the else branch may rely on a
    // loaded sale.
    if (!sale_id || !(sale = branch_sale(db, who, *sale_id))) {
        fail("sale_id", "Bill not found.");
    } else {
        const std::string type = sent_text(*sale, "document_type");
        if (!(type.empty() || type == "invoice" || type == "sale") || sent_text(*sale, "status") == "cancelled")
            fail("sale_id", "Only a saved bill that is not cancelled can be sent.");
        auto out = db.prepare("SELECT 1 FROM records WHERE collection = 'deliveries' AND company_id = ? AND "
                              "json_extract(body, '$.sale_id') = ? AND json_extract(body, '$.status') = 'sent'");
        out.bind(1, who.company_id).bind(2, *sale_id);
        if (out.step()) fail("sale_id", "Bill " + bill_label(*sale) + " is already out for delivery");
    }
    // Past this line sale_id has a value, because a missing one has put an entry into errors. The
    // first entry supplies the main message and errors holds them all.
    if (!errors.empty()) throw ApiError(422, errors.begin().value()[0].get<std::string>(), {}, errors);
    const json delivery = {{"sale_id", *sale_id},   {"address", address},  {"phone", phone},   {"delivery_man", man},
                           {"remarks", remarks},    {"collected_amount", 0}, {"collections", json::array()},
                           {"sent_at", now},        {"status", "sent"},     {"user_id", who.user_id}};
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES ('deliveries', ?, ?, ?, ?, ?)")
        .bind_all({who.company_id, who.branch_id, to_text(delivery), now, now})
        .run();
    const int64_t id = db.last_insert_id();
    return delivery_view(db, who, id, delivery);
}

// The single way out of status sent, and it works once: a delivered or returned delivery cannot be
// closed again or reopened. Closing touches neither the bill nor the money collected.
json close_delivery(Db& db, const Principal& who, int64_t id, const json& body, const std::string& now) {
    Stored d = delivery_or_404(db, who, id);
    const std::string to = sent_text(body, "status");
    if (to != "delivered" && to != "returned") throw invalid("status", "Choose delivered or returned.");
    if (sent_text(d.body, "status") != "sent") throw invalid("status", "Only a bill out for delivery can be closed.");
    d.body["status"] = to;
    d.body["closed_at"] = now;
    deliveries_store_body(db, id, d.body, now);
    return delivery_view(db, who, id, d.body);
}

// Records money the delivery man brought. The amount is limited by the bill's net, but only the
// part up to the bill's open balance becomes a receipt in the books; the rest is noted on the
// delivery alone.
json collect(Db& db, const Principal& who, int64_t id, const json& body, const ShopTime& at) {
    Stored d = delivery_or_404(db, who, id);
    const std::string status = sent_text(d.body, "status");
    if (status != "sent" && status != "delivered") throw invalid("status", "A returned bill takes no collection.");
    const json a = body.value("amount", json());
    // A value that is not finite is never read as a number. The test is written as !(amount > 0)
    // so that zero, negatives and NaN all fail it.
    const double amount = not_finite(a) ? 0.0 : sm::read_number(a);
    if (not_finite(a) || !(amount > 0)) throw invalid("amount", "The amount must be more than 0.");
    std::string mode = sent_text(body, "mode");
    if (mode.empty()) mode = "cash";
    if (!deliveries_one_of(kModes, mode)) throw invalid("mode", "Choose cash, upi, card, bank or cheque.");
    const auto sale_id = whole_id_member(d.body, "sale_id");
    auto s = db.prepare("SELECT body FROM records WHERE collection = 'sales' AND id = ? AND company_id = ?");
    s.bind(1, sale_id.value_or(0)).bind(2, who.company_id);
    // A missing sale_id was bound as 0 above and is refused here before the query is stepped, so
    // *sale_id may be used from here on.
    if (!sale_id || !s.step()) throw invalid("sale_id", "The bill of this delivery is gone.");
    json sale = deliveries_parse_object(s.text(0));
    const double net = deliveries_number_in(sale, "net_amount");
    const double before = deliveries_number_in(d.body, "collected_amount");
    // The limit counts what this delivery has collected so far. With a net of 400 and 200
    // collected, another 250 makes 450 and is refused, naming the 200 that is left. The 0.004
    // absorbs rounding of doubles and stays below half a paisa.
    if (before + amount > net + 0.004)
        throw invalid("amount", "At most " + paise_text(std::max<int64_t>(0, to_paise(net) - to_paise(before))) + " is left to collect on this bill.");

    const std::string now = iso_time(at.t);
    // With a net of 400 of which 250 was paid at the counter, 150 is open. Collecting 200 gives a
    // receipt of 150, while collected_amount rises by the full 200.
    const double receipt = sm::round2(std::min(amount, deliveries_to_collect(sale)));
    json voucher_id = nullptr;
    // Nothing is posted when the bill is already settled; the collection is then stored with
    // receipt 0 and voucher_id null. Otherwise the voucher comes first, because settling needs its
    // id.
    if (receipt > 0) {
        const PostedVoucher v = post_customer_receipt(
            db, who,
            {mode, at.today, "Home delivery collection, bill " + bill_label(sale) + " - " + sent_text(sale, "customer_name"),
             customer_or_cash_account(db, who.company_id, sale.value("customer_id", json())), sale.value("customer_id", json()),
             kSaleReference, *sale_id, to_paise(receipt)},
            now);
        voucher_id = v.id;
        settle_sale_bill(db, who, v.id, *sale_id, to_paise(receipt));  // the receipt is adjusted against this bill
    }
    d.body["collected_amount"] = sm::round2(before + amount);
    // A body without a list of collections gets one here, since push_back needs an array. Each
    // entry keeps its own mode, receipt and voucher, while collected_amount is the running total.
    if (!d.body["collections"].is_array()) d.body["collections"] = json::array();
    d.body["collections"].push_back({{"amount", sm::round2(amount)}, {"mode", mode}, {"receipt", receipt}, {"voucher_id", voucher_id}, {"at", now}});
    deliveries_store_body(db, id, d.body, now);
    return delivery_view(db, who, id, d.body);
}

}  // namespace

// The handlers hold the store by reference, so it must outlive the router; the clock is copied.
// Readers use store.read, and each change runs in a single store.write.
void register_deliveries(Router& router, Store& store, Clock clock) {
    router.get("/deliveries", Access::rights(kDeliveriesReaders), [&store](Call& c) {
        return store.read([&](Db& db) { return list_deliveries(db, c.user(), c.req); });
    });
    router.get("/deliveries/sales", Access::rights(kDeliveriesReaders), [&store](Call& c) {
        const std::string search = trim_blanks(c.req.get_param_value("search"));
        return json{{"data", store.read([&](Db& db) { return sendable_sales(db, c.user(), search); })}};
    });
    router.get("/deliveries/delivery-men", Access::rights(kDeliveriesReaders), [&store](Call& c) {
        return json{{"data", store.read([&](Db& db) { return delivery_men(db, c.user()); })}};
    });
    router.get("/deliveries/report", Access::rights(kDeliveriesReaders), [&store, clock](Call& c) {
        // Today comes from the shop's clock and is taken once, before the read, so both default
        // dates belong to the same day.
        const std::string today = clock.now().today;
        return json{{"data", store.read([&](Db& db) { return delivery_report(db, c.user(), c.req, today); })}};
    });
    router.post("/deliveries", Access::rights(kDeliveriesWriters), [&store, clock](Call& c) {
        const json body = c.body();
        const std::string now = iso_time(clock());
        json d = store.write([&](Db& db) { return send_bill(db, c.user(), body, now); });
        c.status = 201;
        return json{{"data", d}};
    });
    router.post("/deliveries/(\\d+)/status", Access::rights(kDeliveriesWriters), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const std::string now = iso_time(clock());
        return json{{"data", store.write([&](Db& db) { return close_delivery(db, c.user(), id, body, now); })}};
    });
    router.post("/deliveries/(\\d+)/collect", Access::rights(kDeliveriesWriters), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        // One reading supplies both the voucher's date and the time of the collection, so the two
        // cannot fall on different days around midnight.
        const ShopTime at = clock.now();
        return json{{"data", store.write([&](Db& db) { return collect(db, c.user(), id, body, at); })}};
    });
}


// Stores two bills, books them and sends both out through send_bill; the second is then delivered.
void seed_demo_deliveries(Db& db, int64_t company, int64_t branch, const ShopTime& at) {
    const Principal who = seed_user(db, company, branch);
    // Two bills of the demo shop stored as they stand (no stock moved, no invoice number
    // taken, so that the counter's own numbering starts where it always did): one with 150 of
    // 400 unpaid, one paid.
    const std::string now = iso_time(at.t);
    for (int i = 0; i < 2; ++i) {
        // The first bill keeps 400 - 250 = 150 open and the second nothing. The tax parts fit the
        // net: 357.14 + 21.43 + 21.43 = 400, hence a round_off of 0.
        const double net = 400, paid = i == 0 ? 250 : 400;
        const json sale = {{"invoice_no", "HD-DEMO-" + std::to_string(i + 1)},
                           {"bill_no", "HD-" + std::to_string(i + 1)},
                           {"bill_date", add_days(at.today, -2)},
                           {"document_type", "invoice"},
                           {"sale_type", "credit"},
                           {"status", "final"},
                           {"customer_id", nullptr},
                           {"customer_name", i == 0 ? "Lakshmi Nair" : "Arjun Rao"},
                           {"customer_phone", "9876543210"},
                           {"items", json::array()},
                           {"payments", {{{"mode", "cash"}, {"amount", paid}, {"reference", nullptr}}}},
                           {"taxable_amount", 357.14},
                           {"cgst", 21.43},
                           {"sgst", 21.43},
                           {"igst", 0},
                           {"round_off", 0},
                           {"net_amount", net},
                           {"paid_amount", paid},
                           {"balance_amount", net - paid},
                           {"source", "demo"}};
        db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES ('sales', ?, ?, ?, ?, ?)")
            .bind_all({company, branch, to_text(sale), now, now})
            .run();
        const int64_t sale_id = db.last_insert_id();
        json booked = sale;
        // The body was built before the insert gave the id, so a copy takes it for the booking.
        // The bill must be stored before send_bill, which reads it from the table.
        booked["id"] = sale_id;
        post_sale(db, who, booked, now);
        const json sent = send_bill(db, who,
                                    {{"sale_id", sale_id}, {"delivery_man", i == 0 ? "Ramesh" : "Suresh"}, {"address", "12 Lake Road"},
                                     {"phone", "9876543210"}, {"remarks", ""}},
                                    now);
        if (i == 1) close_delivery(db, who, sent["id"].get<int64_t>(), {{"status", "delivered"}}, now);
    }
}

}  // namespace devserver
