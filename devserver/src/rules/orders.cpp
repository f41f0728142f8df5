/*
 * Keeps patient orders as JSON bodies in the records table and serves their creation, editing,
 * status moves, cancellation, lists, counts and message text. Functions that change an existing
 * order load its raw body, judge its status through order_view, alter members and write the whole
 * body back with store_order. Creating and editing share checked_order, whose field messages are
 * gathered and then thrown together by refuse_if before the first write. An advance ties an order
 * to the ledger: creation posts a receipt and keeps its voucher id, and cancellation reverses that
 * voucher. No route here moves an order to delivered.
 */
#include "rules/orders.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "collections.h"
#include "rules/accounts.h"
#include "rules/doc_numbers.h"
#include "rules/input_checks.h"
#include "rules/order_books.h"
#include "rules/sale_math.h"
#include "seed_books.h"

namespace devserver {

namespace {

namespace sm = sale_math;

const std::vector<std::string> kOrdersReaders = {"orders.manage", "sales.view"};
const std::vector<std::string> kOrdersWriters = {"orders.manage"};
// These are the statuses order_view can answer with and the ones the list's status filter accepts.
// The older `billed` is left out on purpose: it is translated to delivered before this list is
// consulted.
const std::vector<std::string> kOrdersStatuses = {"pending", "ordered", "arrived", "delivered", "cancelled"};
const std::vector<std::string> kOrdersModes = {"cash", "upi", "card", "bank", "cheque"};
// Stored as the reference_type of an advance's voucher, next to the order's id as reference_id.
// Vouchers already posted carry this exact text, so changing it would separate them from new ones.
const char* const kOrderReference = "App\\Models\\PatientOrder";
constexpr size_t kOrdersMostLines = 200;

bool orders_one_of(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Expects the status as order_view gives it, not the stored text. The same three statuses are
// spelled out in the SQL of list_orders and order_summary, so a new open status has to be added
// there too.
bool is_open(const std::string& status) { return status == "pending" || status == "ordered" || status == "arrived"; }

// Counts UTF-8 characters, not bytes, by skipping continuation bytes (those of the form 10xxxxxx).
// A two-byte letter such as é counts once, so the length limits are equally generous in every
// script.
size_t orders_letters(const std::string& text) {
    size_t n = 0;
    for (unsigned char ch : text) n += (ch & 0xC0) != 0x80;
    return n;
}

// A record of another company gives the same empty result as a missing one, so callers report both
// as not found. The parse does not throw: a body that is not valid JSON, or not an object, also
// counts as missing.
std::optional<json> orders_company_record(Db& db, const char* collection, int64_t company, int64_t id) {
    auto s = db.prepare("SELECT body FROM records WHERE collection = ? AND company_id = ? AND id = ?");
    s.bind(1, std::string(collection)).bind(2, company).bind(3, id);
    if (!s.step()) return std::nullopt;
    json body = json::parse(s.text(0), nullptr, false);
    return body.is_object() ? std::optional<json>(body) : std::nullopt;
}

// A stored order as the page reads it: every member present, older shapes (lines named
// `name`, the counter's `billed`) read as today's.
json order_view(const json& stored, int64_t id) {
    json o = stored.is_object() ? stored : json::object();
    json out = {{"id", id}};
    for (const char* m : {"order_no", "order_date", "customer_id", "customer_phone", "customer_address", "doctor_id",
                          "doctor_name", "expected_date", "remarks", "supplier", "sale", "cancel_reason"})
        out[m] = o.value(m, json());
    out["customer_name"] = o.value("customer_name", json(""));
    out["advance_amount"] = o.value("advance_amount", json(0)).is_number() ? o["advance_amount"] : json(0);
    out["advance_mode"] = o.value("advance_mode", json("cash"));
    // The translation must come before the list check, because `billed` is not in the list and
    // would otherwise be shown as pending. Any other unknown or missing status does read as
    // pending, and so as an open order.
    std::string status = sent_text(o, "status");
    if (status == "billed") status = "delivered";
    out["status"] = orders_one_of(kOrdersStatuses, status) ? status : "pending";
    json items = json::array();
    for (const json& line : o.value("items", json::array())) {
        if (!line.is_object()) continue;
        // Older lines hold the medicine under `name`, which is read only when `item_name` is
        // empty. Entries that are not objects are dropped from the answer but stay in the stored
        // body.
        std::string name = sent_text(line, "item_name");
        if (name.empty()) name = sent_text(line, "name");
        items.push_back({{"item_id", line.value("item_id", json())},
                         {"item_name", name},
                         {"quantity", line.value("quantity", json(0))},
                         {"rate", line.value("rate", json())},
                         {"remarks", line.value("remarks", json())}});
    }
    out["items"] = items;
    return out;
}

// Holds the raw body rather than the view. order_view leaves out members such as
// advance_voucher_id, supplier_id and sale_id, so storing a view would lose them.
struct OrdersStored {
    int64_t id = 0;
    json body;
};

// An order of the user's company and branch, or 404.
OrdersStored order_or_404(Db& db, const Principal& who, int64_t id) {
    // The branch is part of the search, so an order of another branch of the same company answers
    // 404 exactly like an id that does not exist. A body that cannot be read as an object becomes
    // an empty one.
    auto s = db.prepare("SELECT body FROM records WHERE collection = 'orders' AND id = ? AND company_id = ? AND branch_id = ?");
    s.bind(1, id).bind(2, who.company_id).bind(3, who.branch_id);
    if (!s.step()) throw ApiError(404, "Not found.");
    json body = json::parse(s.text(0), nullptr, false);
    return {id, body.is_object() ? body : json::object()};
}

// Replaces the whole body, so the caller must pass everything that is to survive, not just the
// changes. The row is found by id alone: company and branch have to be checked beforehand, as
// order_or_404 does.
void store_order(Db& db, const OrdersStored& o, const std::string& now) {
    db.prepare("UPDATE records SET body = ?, updated_at = ? WHERE id = ?").bind(1, to_text(o.body)).bind(2, now).bind(3, o.id).run();
}

// The members of an order body both new and edited orders take; field messages go to `fail`.
template <typename Fail>
json checked_order(Db& db, const Principal& who, const json& body, Fail fail) {
    // The checks go on after a failure so that the user sees all wrong fields at once. This relies
    // on `fail` recording and returning; the result may then hold unusable values and must not be
    // stored until refuse_if has passed.
    json out = json::object();
    // Checks an optional id against the company's own records and writes it to `out`. An absent or
    // null member is stored as null without a message. The record found is returned so that its
    // name can fill an empty name field.
    auto ref = [&](const char* member, const char* collection, const char* missing) -> std::optional<json> {
        auto it = body.find(member);
        if (it == body.end() || it->is_null()) {
            out[member] = nullptr;
            return std::nullopt;
        }
        const auto id = whole_id_member(body, member);
        std::optional<json> found;
        if (!id) fail(member, std::string("The ") + member + " is not a valid id.");
        else if (!(found = orders_company_record(db, collection, who.company_id, *id))) fail(member, missing);
        out[member] = id ? json(*id) : json();
        return found;
    };
    // Lengths are measured after trimming, so surrounding blanks do not count against the limit. A
    // text of the wrong type or length is still returned, since the recorded message already stops
    // the order.
    auto text = [&](const char* member, size_t most, const std::string& label) {
        const json& v = body.value(member, json());
        if (!v.is_null() && !v.is_string()) fail(member, label + " must be text.");
        const std::string t = trim_blanks(sent_text(body, member));
        if (orders_letters(t) > most) fail(member, label + " may have at most " + std::to_string(most) + " characters.");
        return t;
    };
    const auto customer = ref("customer_id", "customers", "Customer not found.");
    const auto doctor = ref("doctor_id", "doctors", "Doctor not found.");
    std::string name = text("customer_name", 200, "The patient name");
    // A typed name wins over the one on the customer record. The name is copied into the order, so
    // a later change to the customer leaves the order as it was. With neither, the order is kept
    // with an empty name.
    if (name.empty() && customer) name = trim_blanks(sent_text(*customer, "name"));
    out["customer_name"] = name;
    out["customer_phone"] = text("customer_phone", 20, "The mobile number");
    out["customer_address"] = text("customer_address", 500, "The address");
    std::string doctor_name = text("doctor_name", 200, "The doctor's name");
    if (doctor_name.empty() && doctor) doctor_name = trim_blanks(sent_text(*doctor, "name"));
    out["doctor_name"] = doctor_name;
    const std::string remarks = text("remarks", 1000, "The remarks");
    out["remarks"] = remarks.empty() ? json() : json(remarks);
    out["expected_date"] = nullptr;
    // An empty date means the same as null, so a cleared form field removes the expected date
    // instead of failing. Past dates are accepted here, which makes such an order overdue at once.
    if (body.contains("expected_date") && !body["expected_date"].is_null() && sent_text(body, "expected_date") != "") {
        const std::string d = sent_text(body, "expected_date");
        if (!real_date(d)) fail("expected_date", "The expected date must be a date (yyyy-mm-dd).");
        else out["expected_date"] = d;
    }

    const json items = body.value("items", json());
    if (!items.is_array() || items.empty()) fail("items", "Add at least one medicine to the order.");
    else if (items.size() > kOrdersMostLines) fail("items", "An order may have at most 200 lines.");
    json lines = json::array();
    // The cap bounds the work for an oversized request: with 5000 lines sent, the message for
    // `items` is already recorded and only the first 200 lines cost lookups. The is_array test
    // keeps the loop away from other JSON types.
    for (size_t i = 0; items.is_array() && i < items.size() && i < kOrdersMostLines; ++i) {
        // Messages are filed under the line's zero-based position, so a bad quantity on the second
        // line appears as items.1.quantity.
        const std::string at = "items." + std::to_string(i) + ".";
        const json& sent = items[i];
        if (!sent.is_object()) {
            fail("items." + std::to_string(i), "Each line must be an object.");
            continue;
        }
        // The id is optional, because a patient may ask for a medicine the shop does not list.
        // Such a line needs a typed name, while a line with an item of the company may take the
        // item's name.
        std::optional<int64_t> item_id;
        std::optional<json> item;
        if (sent.contains("item_id") && !sent["item_id"].is_null()) {
            item_id = whole_id_member(sent, "item_id");
            if (!item_id) fail(at + "item_id", "The item_id is not a valid id.");
            else if (!(item = orders_company_record(db, "items", who.company_id, *item_id))) fail(at + "item_id", "Item not found.");
        }
        std::string name = trim_blanks(sent_text(sent, "item_name"));
        if (name.empty() && item) name = trim_blanks(sent_text(*item, "name"));
        if (name.empty()) fail(at + "item_name", "Give the medicine's name.");
        else if (orders_letters(name) > 200) fail(at + "item_name", "The name may have at most 200 characters.");
        const json q = sent.value("quantity", json());
        // Values that are not finite are replaced before the number is read. The test is written
        // as not above 0 rather than at most 0, so that a NaN, which fails every comparison, would
        // be refused as well.
        const double quantity = not_finite(q) ? 0.0 : sm::read_number(q);
        if (not_finite(q) || !(quantity > 0)) fail(at + "quantity", "Quantity must be more than 0.");
        else if (quantity > kMaxAmount) fail(at + "quantity", "Quantity may be at most 10,000,000.");
        json rate = nullptr;
        const json r = sent.value("rate", json());
        // Null, blank text and 0 all mean that no rate is agreed and are stored as null; 12.5 is
        // stored as 12.5. A value that is not finite is set to -1 and refused by the range test.
        if (!r.is_null() && !(r.is_string() && trim_blanks(r.get<std::string>()).empty())) {
            const double v = not_finite(r) ? -1.0 : sm::read_number(r);
            if (not_finite(r) || v < 0 || v > kMaxAmount) fail(at + "rate", "The rate must be from 0 to 10,000,000.");
            else if (v > 0) rate = v;
        }
        const std::string line_remarks = trim_blanks(sent_text(sent, "remarks"));
        if (orders_letters(line_remarks) > 255) fail(at + "remarks", "The remarks may have at most 255 characters.");
        // The line is added even when one of its fields failed. That does no harm because any
        // recorded message makes refuse_if throw before the lines are stored.
        lines.push_back({{"item_id", item_id ? json(*item_id) : json()},
                         {"item_name", name},
                         {"quantity", quantity},
                         {"rate", rate},
                         {"remarks", line_remarks.empty() ? json() : json(line_remarks)}});
    }
    out["items"] = lines;
    return out;
}

// Throws a 422 whose headline is the first message in the object and which carries the full map of
// fields. Does nothing when the map is empty, so it can stand as the gate between checking and
// writing.
void refuse_if(const json& errors) {
    if (!errors.empty()) throw ApiError(422, errors.begin().value()[0].get<std::string>(), {}, errors);
}

// `number` is given only by the seed, which may run without the document counters.
json create_order(Db& db, const Principal& who, const json& body, const ShopTime& at, const std::string& number = "") {
    json errors = json::object();
    // Keeps the first message of each field, so the type message of a text is not replaced by a
    // later one about its length.
    auto fail = [&errors](const std::string& field, const std::string& message) {
        if (!errors.contains(field)) errors[field] = json::array({message});
    };
    json order = checked_order(db, who, body, fail);
    // Without a date the order is dated on the shop's today. Earlier dates are allowed, later ones
    // are not; dates of the form yyyy-mm-dd sort as text in calendar order, so a string comparison
    // is enough.
    std::string order_date = at.today;
    if (body.contains("order_date") && !body["order_date"].is_null()) {
        order_date = sent_text(body, "order_date");
        if (!real_date(order_date)) fail("order_date", "The order date must be a date (yyyy-mm-dd).");
        else if (order_date > at.today) fail("order_date", "The order date cannot be after today.");
    }
    double advance = 0;
    const json a = body.value("advance_amount", json());
    if (!a.is_null() && !(a.is_string() && trim_blanks(a.get<std::string>()).empty())) {
        // A value that is not finite becomes -1, so it never reaches the rounding or the voucher
        // below. An absent, null or blank advance stays 0 and posts nothing.
        advance = not_finite(a) ? -1.0 : sm::read_number(a);
        if (not_finite(a) || advance < 0 || advance > kMaxAmount) fail("advance_amount", "The advance must be from 0 to 10,000,000.");
    }
    std::string mode = sent_text(body, "advance_mode");
    if (mode.empty()) mode = "cash";
    if (!orders_one_of(kOrdersModes, mode)) fail("advance_mode", "Choose cash, upi, card, bank or cheque.");
    // Everything above only checks. Refusing here means that a rejected order takes no document
    // number, leaves no record and posts no voucher.
    refuse_if(errors);

    const std::string now = iso_time(at.t);
    // The year comes from the order's date, not from today: an order dated 2024-12-31 but entered
    // in January 2025 is numbered under 2024.
    order["order_no"] = number.empty() ? next_doc_no(db, who.company_id, "ORD", order_date.substr(0, 4), "orders", "order_no") : number;
    order["order_date"] = order_date;
    order["advance_amount"] = sm::round2(std::max(0.0, advance));
    order["advance_mode"] = mode;
    order["advance_voucher_id"] = nullptr;
    order["supplier_id"] = nullptr;
    order["supplier"] = nullptr;
    order["status"] = "pending";
    order["sale_id"] = nullptr;
    order["sale"] = nullptr;
    order["cancel_reason"] = nullptr;
    order["user_id"] = who.user_id;
    // The record goes in before the receipt because the voucher refers to the order by its id,
    // which exists only after the insert.
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES ('orders', ?, ?, ?, ?, ?)")
        .bind_all({who.company_id, who.branch_id, to_text(order), now, now})
        .run();
    const int64_t id = db.last_insert_id();
    if (advance > 0) {
        // Debits the account of the payment mode and credits Customer Advances, which is created
        // here if the company has none yet. The voucher bears the order's date, so a back-dated
        // order also back-dates its receipt.
        const PostedVoucher v = post_customer_receipt(
            db, who,
            {mode, order_date, "Advance for order " + order["order_no"].get<std::string>() + " - " + sent_text(order, "customer_name"),
             customer_advances_account(db, who.company_id, now), order["customer_id"], kOrderReference, id, to_paise(advance)},
            now);
        // The voucher id is known only now, so the body is written a second time. cancel_order
        // depends on this id to reverse the receipt; without it the advance would stay in the
        // books.
        order["advance_voucher_id"] = v.id;
        store_order(db, {id, order}, now);
    }
    return order_view(order, id);
}

json update_order(Db& db, const Principal& who, int64_t id, const json& body, const std::string& now) {
    OrdersStored o = order_or_404(db, who, id);
    // Judged on the view, so an order stored as `billed` counts as delivered and is closed to
    // changes.
    if (!is_open(order_view(o.body, id)["status"])) throw invalid("status", "Only an open order can be changed.");
    json errors = json::object();
    auto fail = [&errors](const std::string& field, const std::string& message) {
        if (!errors.contains(field)) errors[field] = json::array({message});
    };
    const json changed = checked_order(db, who, body, fail);
    refuse_if(errors);
    // Overwrites just the members checked_order returns, so the number, order date, advance,
    // status and sale links stay untouched. An omitted member is not kept, though: checked_order
    // returns null or empty text for it, so leaving out the remarks clears them.
    for (auto it = changed.begin(); it != changed.end(); ++it) o.body[it.key()] = it.value();
    store_order(db, o, now);
    return order_view(o.body, id);
}

// Allows three moves: pending to ordered, pending to arrived and ordered to arrived. Repeating a
// status is refused, and so is cancelled, which has to go through cancel_order so that the advance
// is reversed too.
json move_order(Db& db, const Principal& who, int64_t id, const json& body, const std::string& now) {
    OrdersStored o = order_or_404(db, who, id);
    const std::string from = order_view(o.body, id)["status"];
    const std::string to = sent_text(body, "status");
    if (to == "ordered" && from == "pending") {
        json supplier = nullptr;
        json supplier_id = nullptr;
        // The supplier is optional, and an order placed without one stores null for both members.
        // With one, the name is copied beside the id, so order_view can show it without a further
        // lookup.
        if (body.contains("supplier_id") && !body["supplier_id"].is_null()) {
            const auto sid = whole_id_member(body, "supplier_id");
            std::optional<json> found;
            if (!sid || !(found = orders_company_record(db, "suppliers", who.company_id, *sid)))
                throw invalid("supplier_id", "Supplier not found.");
            supplier_id = *sid;
            supplier = {{"name", found->value("name", json())}};
        }
        o.body["supplier_id"] = supplier_id;
        o.body["supplier"] = supplier;
    } else if (!(to == "arrived" && (from == "pending" || from == "ordered"))) {
        throw invalid("status", "An order cannot go from " + from + " to " + (to.empty() ? "no status" : to) + ".");
    }
    // A move to arrived changes nothing but the status, so a supplier recorded when the order was
    // placed remains.
    o.body["status"] = to;
    store_order(db, o, now);
    return order_view(o.body, id);
}

json cancel_order(Db& db, const Principal& who, int64_t id, const json& body, const ShopTime& at) {
    OrdersStored o = order_or_404(db, who, id);
    // This also guards the ledger: a second cancel finds the status cancelled and stops here,
    // before the same receipt could be reversed again.
    if (!is_open(order_view(o.body, id)["status"])) throw invalid("status", "Only an open order can be cancelled.");
    const json r = body.value("reason", json());
    if (!r.is_null() && !r.is_string()) throw invalid("reason", "The reason must be text.");
    const std::string reason = trim_blanks(sent_text(body, "reason"));
    if (orders_letters(reason) > 255) throw invalid("reason", "The reason may have at most 255 characters.");
    const std::string now = iso_time(at.t);
    // Orders without an advance hold null here and cancel without a ledger entry. The reversal is
    // dated today rather than on the order date, and the voucher id stays in the body as a link to
    // the receipt.
    if (auto voucher = whole_id_member(o.body, "advance_voucher_id")) reverse_voucher(db, who, *voucher, at.today, now);
    o.body["status"] = "cancelled";
    o.body["cancel_reason"] = reason;
    o.body["cancelled_at"] = now;
    store_order(db, o, now);
    return order_view(o.body, id);
}

// Only composes the text and returns it with the phone number; it sends nothing and changes
// nothing. Working from the view means that older orders get the wording of their translated
// status.
json order_message(Db& db, const Principal& who, int64_t id) {
    const json o = order_view(order_or_404(db, who, id).body, id);
    std::string shop;
    {
        auto s = db.prepare("SELECT name FROM companies WHERE id = ?");
        s.bind(1, who.company_id);
        if (s.step() && !s.is_null(0)) shop = s.text(0);
    }
    std::string items;
    // Joins the names with commas, putting the separator before every name but the first: two
    // lines give "A, B".
    for (const json& line : o["items"]) items += (items.empty() ? "" : ", ") + line["item_name"].get<std::string>();
    const std::string status = o["status"];
    const std::string name = o["customer_name"].get<std::string>().empty() ? "Customer" : o["customer_name"].get<std::string>();
    std::string text = "Dear " + name + ", ";
    // Pending and ordered share the last wording, since in both cases the patient is still
    // waiting. The item names appear only while the order is open.
    if (status == "arrived") text += "your order " + o["order_no"].get<std::string>() + " (" + items + ") has arrived. Please collect it.";
    else if (status == "delivered") text += "thank you for collecting your order " + o["order_no"].get<std::string>() + ".";
    else if (status == "cancelled") text += "your order " + o["order_no"].get<std::string>() + " has been cancelled.";
    else text += "we have noted your order " + o["order_no"].get<std::string>() + " (" + items + ") and will let you know when it arrives.";
    if (!shop.empty()) text += " - " + shop;
    return {{"phone", o["customer_phone"].is_string() ? o["customer_phone"] : json("")}, {"text", text}};
}

std::vector<std::string> status_list(const httplib::Request& req) {
    std::vector<std::string> out;
    if (!req.has_param("status")) return out;
    const std::string sent = req.get_param_value("status");
    size_t start = 0;
    // The bound includes the end of the text, and a missing comma is clamped to it, so the last
    // word is read too. For "pending,,arrived" (16 characters) start goes 0, 8, 9 and 17: two
    // words are kept and the empty one is skipped. An empty result means no filter.
    while (start <= sent.size()) {
        const size_t comma = std::min(sent.find(',', start), sent.size());
        const std::string word = trim_blanks(sent.substr(start, comma - start));
        if (!word.empty()) {
            if (!orders_one_of(kOrdersStatuses, word)) throw invalid("status", "Choose pending, ordered, arrived, delivered or cancelled.");
            out.push_back(word);
        }
        start = comma + 1;
    }
    return out;
}

// An absent or empty parameter counts as off. Other words are refused rather than read as off, so
// a mistyped filter does not quietly return the unfiltered list.
bool flag_param(const httplib::Request& req, const char* name) {
    if (!req.has_param(name)) return false;
    const std::string v = req.get_param_value(name);
    if (v == "1" || v == "true") return true;
    if (v == "0" || v == "false" || v.empty()) return false;
    throw invalid(name, "Send 1 or 0.");
}

// The stored status as the lists count it (the counter's `billed` is delivered).
const char* const kStatusSql = "CASE json_extract(r.body, '$.status') WHEN 'billed' THEN 'delivered' ELSE json_extract(r.body, '$.status') END";

json list_orders(Db& db, const Principal& who, const httplib::Request& req, const std::string& today) {
    const int64_t page = int_param(req, "page", 1, 1, 1000000);
    const int64_t per_page = int_param(req, "per_page", 25, 1, 100);
    const std::vector<std::string> statuses = status_list(req);
    const bool overdue = flag_param(req, "overdue");
    const std::string search = trim_blanks(req.get_param_value("search"));

    std::string where = " FROM records r WHERE r.collection = 'orders' AND r.company_id = ?1 AND r.branch_id = ?2";
    // The position of a value in `binds` is the number of its placeholder, so each value must be
    // pushed just before its number is taken from the size. With two statuses, overdue and a
    // search, they use ?3 and ?4, ?5 and ?6, and the page limits ?7 and ?8.
    std::vector<SqlValue> binds = {who.company_id, who.branch_id};
    if (!statuses.empty()) {
        where += std::string(" AND ") + kStatusSql + " IN (";
        for (size_t i = 0; i < statuses.size(); ++i) {
            binds.push_back(statuses[i]);
            where += (i ? ", ?" : "?") + std::to_string(binds.size());
        }
        where += ")";
    }
    // The stored status can be compared directly, since `billed` is not an open one. An order
    // without an expected date compares as NULL and is left out; one expected today is not overdue
    // yet.
    if (overdue) {
        binds.push_back(today);
        where += " AND json_extract(r.body, '$.status') IN ('pending', 'ordered', 'arrived') AND "
                 "json_extract(r.body, '$.expected_date') < ?" + std::to_string(binds.size());
    }
    if (!search.empty()) {
        // One numbered placeholder serves all four comparisons, so the pattern is bound once.
        // Order lines are searched inside the JSON, with COALESCE falling back to the older `name`
        // member.
        binds.push_back(like_pattern(search));
        const std::string p = "?" + std::to_string(binds.size());
        where += " AND (json_extract(r.body, '$.order_no') LIKE " + p + " ESCAPE '\\' OR json_extract(r.body, '$.customer_name') LIKE " + p +
                 " ESCAPE '\\' OR json_extract(r.body, '$.customer_phone') LIKE " + p +
                 " ESCAPE '\\' OR EXISTS (SELECT 1 FROM json_each(r.body, '$.items') l WHERE "
                 "COALESCE(json_extract(l.value, '$.item_name'), json_extract(l.value, '$.name')) LIKE " + p + " ESCAPE '\\'))";
    }
    int64_t total = 0;
    {
        // The count has to run before the limit and offset are added to `binds`, because its
        // statement has no placeholders for them. Both statements share `where`, so the total
        // matches the filtered rows.
        auto s = db.prepare("SELECT COUNT(*)" + where);
        s.bind_all(binds);
        if (s.step()) total = s.int64(0);
    }
    binds.push_back(per_page);
    // Pages count from 1: page 3 with 25 per page skips 50 rows.
    binds.push_back((page - 1) * per_page);
    // Many orders can share a date, so the id decides between them. Without it, rows could change
    // places between pages.
    auto s = db.prepare("SELECT r.id, r.body" + where + " ORDER BY json_extract(r.body, '$.order_date') DESC, r.id DESC LIMIT ?" +
                        std::to_string(binds.size() - 1) + " OFFSET ?" + std::to_string(binds.size()));
    s.bind_all(binds);
    json rows = json::array();
    while (s.step()) rows.push_back(order_view(json::parse(s.text(1), nullptr, false), s.int64(0)));
    return page_answer(rows, total, page, per_page);
}

json order_summary(Db& db, const Principal& who, const std::string& today) {
    // All keys start at zero because the query returns no row for a status without orders. Overdue
    // orders are counted under their own status as well, so the numbers overlap.
    json out = {{"pending", {{"count", 0}}}, {"ordered", {{"count", 0}}}, {"arrived", {{"count", 0}}}, {"delivered", {{"count", 0}}}, {"overdue", 0}};
    auto s = db.prepare(std::string("SELECT ") + kStatusSql +
                        ", COUNT(*), SUM(json_extract(r.body, '$.status') IN ('pending', 'ordered', 'arrived') AND "
                        "json_extract(r.body, '$.expected_date') < ?3) FROM records r WHERE r.collection = 'orders' AND "
                        "r.company_id = ?1 AND r.branch_id = ?2 GROUP BY 1");
    s.bind(1, who.company_id).bind(2, who.branch_id).bind(3, today);
    int64_t overdue = 0;
    while (s.step()) {
        const std::string status = s.is_null(0) ? "" : s.text(0);
        // Cancelled orders form a group but have no key here and are skipped. The extra test
        // protects the plain number under `overdue` from being indexed like a status entry.
        if (out.contains(status) && status != "overdue") out[status]["count"] = s.int64(1);
        // The sum is NULL when no order of the group has a comparable date, as when no pending
        // order has an expected date. Adding up the groups gives the branch's total.
        if (!s.is_null(2)) overdue += s.int64(2);
    }
    out["overdue"] = overdue;
    return out;
}

}  // namespace

// The handlers keep a reference to the store but their own copy of the clock, so the store must
// outlive the router. The time is read once per request, before the store is entered, so all dates
// written by one call agree.
void register_orders(Router& router, Store& store, Clock clock) {
    router.get("/orders", Access::rights(kOrdersReaders), [&store, clock](Call& c) {
        const std::string today = clock.now().today;
        return store.read([&](Db& db) { return list_orders(db, c.user(), c.req, today); });
    });
    router.get("/orders/summary", Access::rights(kOrdersReaders), [&store, clock](Call& c) {
        const std::string today = clock.now().today;
        return json{{"data", store.read([&](Db& db) { return order_summary(db, c.user(), today); })}};
    });
    router.get("/orders/(\\d+)", Access::rights(kOrdersReaders), [&store](Call& c) {
        const int64_t id = c.id();
        return json{{"data", store.read([&](Db& db) { return order_view(order_or_404(db, c.user(), id).body, id); })}};
    });
    router.get("/orders/(\\d+)/message", Access::rights(kOrdersReaders), [&store](Call& c) {
        const int64_t id = c.id();
        return json{{"data", store.read([&](Db& db) { return order_message(db, c.user(), id); })}};
    });
    router.post("/orders", Access::rights(kOrdersWriters), [&store, clock](Call& c) {
        const json body = c.body();
        const ShopTime at = clock.now();
        json order = store.write([&](Db& db) { return create_order(db, c.user(), body, at); });
        // Reached only when the order was stored, since a refusal leaves create_order as an
        // exception.
        c.status = 201;
        return json{{"data", order}};
    });
    router.put("/orders/(\\d+)", Access::rights(kOrdersWriters), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const std::string now = iso_time(clock());
        return json{{"data", store.write([&](Db& db) { return update_order(db, c.user(), id, body, now); })}};
    });
    router.post("/orders/(\\d+)/status", Access::rights(kOrdersWriters), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const std::string now = iso_time(clock());
        return json{{"data", store.write([&](Db& db) { return move_order(db, c.user(), id, body, now); })}};
    });
    router.post("/orders/(\\d+)/cancel", Access::rights(kOrdersWriters), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const ShopTime at = clock.now();
        return json{{"data", store.write([&](Db& db) { return cancel_order(db, c.user(), id, body, at); })}};
    });
}


// Builds the demo orders through the same functions as the routes, so their advances are really
// posted and their moves obey the same rules. A refused step throws out of the seed.
void seed_demo_patient_orders(Db& db, int64_t company, int64_t branch, const ShopTime& at) {
    const Principal who = seed_user(db, company, branch);
    // Gives the id of the record at that offset in id order, or null when the company has fewer.
    auto first = [&](const char* collection, int offset) -> json {
        auto s = db.prepare("SELECT id FROM records WHERE collection = ? AND company_id = ? ORDER BY id LIMIT 1 OFFSET ?");
        s.bind(1, std::string(collection)).bind(2, company).bind(3, static_cast<int64_t>(offset));
        return s.step() ? json(s.int64(0)) : json();
    };
    auto line = [&](int n, const char* name, double quantity) {
        return json{{"item_id", first("items", n)}, {"item_name", name}, {"quantity", quantity}, {"rate", nullptr}};
    };
    struct Plan {
        const char* patient;
        const char* phone;
        int expected_in;  // days from today
        double advance;
        const char* then;  // the status it moves on to
    };
    // The offsets of -2 and -5 days fall on orders that stay open, so both count as overdue. The
    // advances of 500 and 200 each post a receipt, while the cancelled order has none to reverse.
    const Plan plans[] = {{"Sunita Rao", "98765 43210", 2, 500, "ordered"},
                          {"Imran Shaikh", "09876543210", -2, 200, "arrived"},
                          {"Kavya Menon", "+91 98450 12345", 3, 0, "cancelled"},
                          {"Joseph D'Souza", "98860-11223", -5, 0, "pending"}};
    // Picks the items at offsets 10 to 13, one per order, so the company needs at least 14 items.
    // The line is built with an empty name to be filled from the item; without the item,
    // create_order would refuse it.
    int n = 10;
    for (const Plan& p : plans) {
        json body = {{"customer_name", p.patient},
                     {"customer_phone", p.phone},
                     {"customer_address", "Demo address"},
                     {"expected_date", add_days(at.today, p.expected_in)},
                     {"advance_amount", p.advance},
                     {"advance_mode", "cash"},
                     {"items", json::array({line(n, "", 2), {{"item_id", nullptr}, {"item_name", "Imported insulin pen"}, {"quantity", 1}}})}};
        char number[32];
        // With n running from 10 to 13 the numbers end in 000003 to 000006. Passing them in
        // bypasses next_doc_no.
        std::snprintf(number, sizeof number, "ORD-%s-%06d", at.today.substr(0, 4).c_str(), n - 7);
        const json order = create_order(db, who, body, at, number);
        const int64_t id = order["id"].get<int64_t>();
        const std::string then = p.then;
        const std::string now = iso_time(at.t);
        // The arrived order passes through ordered first, because only that move records a
        // supplier. A company without suppliers passes null, which move_order accepts.
        if (then == "ordered" || then == "arrived") {
            auto supplier = first("suppliers", 0);
            move_order(db, who, id, {{"status", "ordered"}, {"supplier_id", supplier}}, now);
        }
        if (then == "arrived") move_order(db, who, id, {{"status", "arrived"}}, now);
        if (then == "cancelled") cancel_order(db, who, id, {{"reason", "Patient found it elsewhere"}}, at);
        ++n;
    }
}

}  // namespace devserver
