/*
 * Takes sold goods back: a return without a bill, a return against a bill, the cancellation of a
 * whole sale, and a printable slip for a stored return. Both returns run the same course inside
 * one write: answer a known client_uuid with the stored return, require an open day, collect field
 * errors, insert the return record, then move stock and call the posting. A return against a bill
 * also updates returned_qty and the returns list on the sale, from which later calls work out what
 * is left.
 */
#include "rules/sales_returns.h"
#include "rules/postings.h"

#include <httplib.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <regex>

#include "rules/day_close.h"
#include "rules/documents.h"
#include "rules/input_checks.h"
#include "rules/sale_math.h"
#include "rules/shifts.h"
#include "rules/stock.h"

namespace devserver {

namespace {

const std::vector<std::string> kSalesReturnsReturners = {"sales.return"};
const std::vector<std::string> kSlipReaders = {"sales.view", "sales.return"};
const std::vector<std::string> kRefundModes = {"cash", "upi", "card", "bank"};
// Matches lower case only; uuid_of lowers the sent text before matching, so one UUID in either
// case finds the same stored return.
const std::regex kSalesReturnsUuid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");

std::string sales_returns_lower(std::string text) {
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

json sales_returns_text_or_null(const std::string& text) { return text.empty() ? json() : json(text); }

// Puts units back on a batch through the stock ledger as a return.
void put_back(StockLedger& ledger, const Principal& who, int64_t batch_id, double quantity, double rate,
              const std::string& reason, const char* reference_type, int64_t reference_id, const std::string& now) {
    // Also used by cancel_sale, so the type is sale_return there too; reference_type and
    // reference_id tell the two origins apart. The quantity must be positive, since it is units
    // coming in.
    StockMove back;
    back.company_id = who.company_id;
    back.batch_id = batch_id;
    back.type = "sale_return";
    back.quantity = quantity;
    back.rate = rate;
    back.reason = reason;
    back.reference_type = reference_type;
    back.reference_id = reference_id;
    back.user_id = who.user_id;
    ledger.move(back, now);
}

// A record of the company (and, for branch records, of the user's branch) with its id.
std::optional<json> sales_returns_record_of(Db& db, const char* collection, const Principal& who, int64_t id, bool in_branch) {
    auto s = db.prepare("SELECT body, branch_id FROM records WHERE collection = ? AND company_id = ? AND id = ?");
    s.bind(1, std::string(collection)).bind(2, who.company_id).bind(3, id);
    if (!s.step()) return std::nullopt;
    // A record without a branch, or of another branch, looks just like one that does not exist, as
    // does one whose body cannot be read.
    if (in_branch && (s.is_null(1) || s.int64(1) != who.branch_id)) return std::nullopt;
    json body = json::parse(s.text(0), nullptr, false);
    if (!body.is_object()) return std::nullopt;
    body["id"] = id;
    return body;
}

// The item's newest batch in the user's branch.
std::optional<json> newest_batch(Db& db, const Principal& who, int64_t item_id) {
    // Newest means the highest id. Expiry date and remaining quantity play no part, so an empty
    // batch can take the return.
    auto s = db.prepare(
        "SELECT id FROM records WHERE collection = 'batches' AND company_id = ? AND branch_id = ? AND "
        "json_extract(body, '$.item_id') = ? ORDER BY id DESC LIMIT 1");
    s.bind(1, who.company_id).bind(2, who.branch_id).bind(3, item_id);
    if (!s.step()) return std::nullopt;
    return sales_returns_record_of(db, "batches", who, s.int64(0), true);
}

// An id member: absent or null gives nothing; else a whole number above 0.
std::optional<int64_t> sales_returns_id_of(const json& value, bool& bad) {
    // The flag is reset on each call, so one variable can serve several members in turn. Text is
    // refused even when it holds digits. A float passes when it is whole: 12.0 gives 12 and 12.5
    // sets bad. The limit 9e15 lies below 2^53, up to which a double holds whole numbers exactly.
    bad = false;
    if (value.is_null()) return std::nullopt;
    if (value.is_number_integer() && value.get<int64_t>() > 0) return value.get<int64_t>();
    if (value.is_number_float()) {
        const double v = value.get<double>();
        if (v > 0 && v == std::floor(v) && v < 9e15) return static_cast<int64_t>(v);
    }
    bad = true;
    return std::nullopt;
}

std::string sales_returns_user_name(Db& db, int64_t user_id) {
    auto s = db.prepare("SELECT name FROM users WHERE id = ?");
    s.bind(1, user_id);
    return s.step() ? s.text(0) : std::string();
}

std::string sales_returns_money_text(double value) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2f", value);
    return buf;
}

std::string sales_returns_number_text(double value) {
    // 3.0 prints as 3 and 2.5 as 2.5; the upper limit keeps the cast within the 64-bit range.
    if (value == std::floor(value) && std::abs(value) < 1e15) return std::to_string(static_cast<int64_t>(value));
    return json(value).dump();
}

const std::vector<std::string> kCancellers = {"sales.cancel"};
const std::vector<std::string> kBillRefundModes = {"cash", "credit_note"};
// A line may take this much above what is left to return: what a page's decimal sums leave over.
constexpr double kQuantitySlack = 0.0001;

void store_record(Db& db, json body, const std::string& now) {
    // Works on its own copy of the body, so the caller's record keeps its id for later use. The id
    // member must be present; it is removed so that the row id is not repeated in the JSON.
    const int64_t id = body["id"].get<int64_t>();
    body.erase("id");
    db.prepare("UPDATE records SET body = ?, updated_at = ? WHERE id = ?").bind(1, to_text(body)).bind(2, now).bind(3, id).run();
}

// The client uuid of a request: empty when absent or null, 422 when not a UUID.
std::string uuid_of(const json& body) {
    auto it = body.find("client_uuid");
    if (it == body.end() || it->is_null()) return {};
    std::string uuid = it->is_string() ? sales_returns_lower(it->get<std::string>()) : std::string();
    if (!std::regex_match(uuid, kSalesReturnsUuid)) throw invalid("client_uuid", "The client_uuid must be a UUID.");
    return uuid;
}

// Stores a return record with its new id; false when its client uuid was booked meanwhile
// (the UNIQUE index on company and client uuid settles a return sent twice at once).
bool insert_return(Db& db, const Principal& who, json& record, const std::string& now) {
    // The id is set on record after a real insert; on false the record has none and the caller
    // must look up the stored return. Returns without a uuid cannot collide, because SQLite treats
    // nulls in a UNIQUE index as distinct.
    db.prepare(
          "INSERT OR IGNORE INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
          "VALUES ('sales_returns', ?, ?, ?, ?, ?)")
        .bind(1, who.company_id)
        .bind(2, who.branch_id)
        .bind(3, to_text(record))
        .bind(4, now)
        .bind(5, now)
        .run();
    if (db.changes() == 0) return false;
    record["id"] = db.last_insert_id();
    return true;
}

json sales_returns_sale_or_404(Db& db, const Principal& who, int64_t id) {
    auto sale = sales_returns_record_of(db, "sales", who, id, true);
    if (!sale) throw ApiError(404, "Not found.");
    return *sale;
}

double sales_returns_number_in(const json& object, const char* name) {
    return object.is_object() ? sale_math::read_number(object.value(name, json())) : 0.0;
}

// What a sale line is worth per unit after its share of the bill discount (points included).
double unit_value(const json& line, double bill_discount, double lines_amount) {
    // For 10 units at amount 200 on a bill whose lines add up to 1000 with 50 off, the line's
    // share is 10, so a unit is worth 19. A quantity of 0 gives 0 instead of a division by zero.
    // The result is unrounded; the caller rounds after multiplying.
    const double quantity = sales_returns_number_in(line, "quantity");
    if (quantity <= 0) return 0;
    const double amount = sales_returns_number_in(line, "amount");
    const double share = lines_amount > 0 ? amount / lines_amount * bill_discount : 0.0;
    return (amount - share) / quantity;
}

// Sums the returns list on the sale itself, so that list has to be stored together with each new
// return.
double refunded_so_far(const json& sale) {
    double sum = 0;
    for (const json& r : sale.value("returns", json::array()))
        if (r.is_object()) sum += sales_returns_number_in(r, "amount");
    return sale_math::round2(sum);
}


}  // namespace

std::vector<Migration> sales_return_migrations() {
    // The unique index is what lets insert_return detect a repeated uuid. The primary key on
    // company and year is the conflict target next_return_no counts on.
    return {{2802, "sales returns", R"sql(
CREATE UNIQUE INDEX records_sales_return_client_uuid ON records(company_id, json_extract(body, '$.client_uuid'))
  WHERE collection = 'sales_returns';
CREATE TABLE sales_return_counters (
  company_id INTEGER NOT NULL,
  year TEXT NOT NULL,
  last INTEGER NOT NULL,
  PRIMARY KEY (company_id, year)
);
)sql"}};
}

std::string next_return_no(Db& db, int64_t company, const std::string& date) {
    // The first return of a company in a year inserts 1, later ones add 1, so 2025 gives
    // SR-2025-000001 and then SR-2025-000002. Insert and read must share one write transaction, or
    // two callers could read the same number.
    const std::string year = date.substr(0, 4);
    db.prepare(
          "INSERT INTO sales_return_counters(company_id, year, last) VALUES (?, ?, 1) "
          "ON CONFLICT(company_id, year) DO UPDATE SET last = last + 1")
        .bind(1, company)
        .bind(2, year)
        .run();
    auto s = db.prepare("SELECT last FROM sales_return_counters WHERE company_id = ? AND year = ?");
    s.bind(1, company).bind(2, year);
    s.step();
    char buf[48];
    std::snprintf(buf, sizeof buf, "SR-%s-%06lld", year.c_str(), static_cast<long long>(s.int64(0)));
    return buf;
}

// The uuid must already be in lower case, as uuid_of returns it, because the comparison is exact.
// The company is part of the key: two companies may hold the same uuid.
std::optional<json> sales_return_by_uuid(Db& db, int64_t company, const std::string& uuid) {
    auto s = db.prepare(
        "SELECT id, body FROM records WHERE collection = 'sales_returns' AND company_id = ? AND "
        "json_extract(body, '$.client_uuid') = ?");
    s.bind(1, company).bind(2, uuid);
    if (!s.step()) return std::nullopt;
    json body = json::parse(s.text(1), nullptr, false);
    if (!body.is_object()) body = json::object();
    body["id"] = s.int64(0);
    return body;
}

// Needs a write transaction around it, since it draws a number, inserts, moves stock and posts.
// The input is checked before the first of these, so a 422 can carry messages for several fields
// at once and no return number is drawn for it.
ReturnBooking book_return_without_bill(Db& db, const Principal& who, const json& body, const ShopTime& at) {
    json errors = json::object();
    auto fail = [&errors](const std::string& field, const std::string& message) {
        if (!errors.contains(field)) errors[field] = json::array({message});
    };

    const std::string uuid = uuid_of(body);
    // Checked ahead of the day and the other fields, so a resent return is answered even if the
    // day has been closed since or the body has changed.
    if (!uuid.empty())
        if (auto stored = sales_return_by_uuid(db, who.company_id, uuid)) return {*stored, true};
    ensure_day_open(db, who.company_id, who.branch_id, at.today, "return_date");

    std::string refund_mode = "cash";
    if (auto it = body.find("refund_mode"); it != body.end() && !it->is_null()) {
        refund_mode = it->is_string() ? it->get<std::string>() : std::string();
        if (std::find(kRefundModes.begin(), kRefundModes.end(), refund_mode) == kRefundModes.end())
            fail("refund_mode", "The refund mode must be cash, UPI, card or bank.");
    }
    const std::string customer_name = trim_blanks(sent_text(body, "customer_name"));
    if (customer_name.size() > 200) fail("customer_name", "The customer name may have at most 200 characters.");
    const std::string customer_phone = trim_blanks(sent_text(body, "customer_phone"));
    if (customer_phone.size() > 30) fail("customer_phone", "The mobile number may have at most 30 characters.");
    const std::string reason = trim_blanks(sent_text(body, "reason"));
    if (reason.size() > 255) fail("reason", "The reason may have at most 255 characters.");

    // item and batch stay null until found. A line with errors is still added to the list, and the
    // errors are thrown before any line is used.
    struct Line {
        json item, batch;
        double quantity = 0, rate = 0;
    };
    std::vector<Line> lines;
    const json items = body.value("items", json());
    if (!items.is_array() || items.empty()) fail("items", "Add the returned items.");
    if (items.is_array()) {
        for (size_t i = 0; i < items.size(); ++i) {
            const std::string at_line = "items." + std::to_string(i);
            const json& sent = items[i];
            if (!sent.is_object()) {
                fail(at_line, "Each item must be an object.");
                continue;
            }
            Line line;
            bool bad = false;
            const auto item_id = sales_returns_id_of(sent.value("item_id", json()), bad);
            if (item_id) {
                if (auto item = sales_returns_record_of(db, "items", who, *item_id, false)) line.item = *item;
                else fail(at_line + ".item_id", "Item not found.");
            } else {
                fail(at_line + ".item_id", "Choose an item.");
            }
            const auto batch_id = sales_returns_id_of(sent.value("batch_id", json()), bad);
            // An invalid batch id is refused, while an absent one picks the newest batch. When the
            // item itself is unknown the batch is not looked up, so that one mistake does not
            // bring a second message.
            if (bad) {
                fail(at_line + ".batch_id", "The batch_id is not a valid id.");
            } else if (line.item.is_object()) {
                std::optional<json> batch = batch_id ? sales_returns_record_of(db, "batches", who, *batch_id, true)
                                                     : newest_batch(db, who, *item_id);
                // A sent batch may belong to another item; without this check its stock would grow
                // by goods of a different kind.
                if (batch && sale_math::read_number(batch->value("item_id", json())) != static_cast<double>(*item_id))
                    batch.reset();
                if (batch) line.batch = *batch;
                else if (batch_id) fail(at_line + ".batch_id", "Batch not found for this item in this branch.");
                else fail(at_line + ".batch_id", "The item has no batch in this branch to take the return.");
            }
            const json quantity = sent.value("quantity", json());
            const json rate = sent.value("rate", json());
            if (not_finite(quantity)) {
                fail(at_line + ".quantity", "Quantity must be a finite number.");
            } else {
                line.quantity = sale_math::read_number(quantity);
                if (!(line.quantity > 0)) fail(at_line + ".quantity", "Quantity must be more than 0");
                else if (line.quantity > kMaxAmount) fail(at_line + ".quantity", "Quantity may be at most 10,000,000.");
                else if (!whole_thousandths(line.quantity)) fail(at_line + ".quantity", "Quantity may have at most three decimals.");
            }
            if (not_finite(rate)) {
                fail(at_line + ".rate", "Rate must be a finite number.");
            } else {
                line.rate = sale_math::read_number(rate);
                if (line.rate < 0) fail(at_line + ".rate", "Rate cannot be negative.");
                else if (line.rate > kMaxAmount) fail(at_line + ".rate", "Rate may be at most 10,000,000.");
            }
            lines.push_back(std::move(line));
        }
    }
    // The first collected message doubles as the headline of the answer, with the full field map
    // beside it. Past this point each line has an item, a batch, a positive quantity and a rate of
    // 0 or more.
    if (!errors.empty()) throw ApiError(422, errors.begin().value()[0].get<std::string>(), {}, errors);

    const std::string now = iso_time(at.t);
    json stored_items = json::array();
    double amount = 0;
    for (const Line& line : lines) {
        // Each line is rounded before it is added, so the total matches the amounts shown: three
        // lines of 0.125 x 10.10 give 1.26 each and 3.78 in total, not 3.79.
        const double line_amount = sale_math::round2(line.quantity * line.rate);
        amount += line_amount;
        stored_items.push_back({{"item_id", line.item["id"]},
                                {"item_name", line.item.value("name", json())},
                                {"batch_id", line.batch["id"]},
                                {"batch_no", line.batch.value("batch_no", json())},
                                {"expiry_date", line.batch.value("expiry_date", json())},
                                {"quantity", line.quantity},
                                {"rate", line.rate},
                                {"amount", line_amount}});
    }
    // The item name, batch number and expiry date are copied in above, so the slip can list the
    // goods from this record alone. A null sale_id marks that no bill is involved.
    json record = {{"client_uuid", uuid.empty() ? json() : json(uuid)},
                   {"kind", "without_bill"},
                   {"sale_id", nullptr},
                   {"return_no", next_return_no(db, who.company_id, at.today)},
                   {"return_date", at.today},
                   {"shift_id", shift_for(db, who)},
                   {"customer_name", sales_returns_text_or_null(customer_name)},
                   {"customer_phone", sales_returns_text_or_null(customer_phone)},
                   {"refund_mode", refund_mode},
                   {"reason", sales_returns_text_or_null(reason)},
                   {"items", stored_items},
                   {"amount", sale_math::round2(amount)},
                   {"user_id", who.user_id},
                   {"creator", {{"name", sales_returns_user_name(db, who.user_id)}}},
                   {"created_at", now}};

    // A false result with a stored match means the uuid was booked after the lookup at the top;
    // that return is answered, and neither stock nor postings are touched a second time.
    if (!insert_return(db, who, record, now)) {
        if (auto stored = sales_return_by_uuid(db, who.company_id, uuid)) return {*stored, true};
        throw std::runtime_error("a sales return could not be stored");
    }

    StockLedger ledger(db);
    for (const Line& line : lines)
        put_back(ledger, who, line.batch["id"].get<int64_t>(), line.quantity, line.rate, record["return_no"].get<std::string>(),
                 "sales_return", record["id"].get<int64_t>(), now);
    post_sale_return(db, who, record, now);
    return {record, false};
}


// Works on the sale held in memory and writes it back late: checks first, then quantities and
// money per line, the return record, the sale, the stock moves and the posting. The refund is
// derived from the bill; a rate or amount sent by the client is not read.
ReturnBooking book_return_against_bill(Db& db, const Principal& who, int64_t sale_id, const json& body, const ShopTime& at) {
    const std::string uuid = uuid_of(body);
    if (!uuid.empty())
        if (auto stored = sales_return_by_uuid(db, who.company_id, uuid)) return {*stored, true};
    ensure_day_open(db, who.company_id, who.branch_id, at.today, "return_date");

    json sale = sales_returns_sale_or_404(db, who, sale_id);
    if (sent_text(sale, "status") == "cancelled") throw invalid("id", "This bill is cancelled.");
    // Quotations and flagship copies took no stock when they were made, so there is nothing to put
    // back.
    if (sent_text(sale, "document_type") != "invoice") throw invalid("id", "Only an invoice can be returned.");
    json& sale_lines = sale["items"];
    if (!sale_lines.is_array()) throw invalid("items", "This bill has no lines to return.");

    json errors = json::object();
    auto fail = [&errors](const std::string& field, const std::string& message) {
        if (!errors.contains(field)) errors[field] = json::array({message});
    };
    std::string refund_mode = "cash";
    if (auto it = body.find("refund_mode"); it != body.end() && !it->is_null()) {
        refund_mode = it->is_string() ? it->get<std::string>() : std::string();
        if (std::find(kBillRefundModes.begin(), kBillRefundModes.end(), refund_mode) == kBillRefundModes.end())
            fail("refund_mode", "The refund mode must be cash or credit note.");
    }
    const std::string reason = trim_blanks(sent_text(body, "reason"));
    if (reason.size() > 255) fail("reason", "The reason may have at most 255 characters.");

    // Quantities per sale line, several entries of one line summed before the check.
    std::map<size_t, double> wanted;
    const json items = body.value("items", json());
    if (!items.is_array() || items.empty()) fail("items", "Add the returned items.");
    if (items.is_array()) {
        for (size_t i = 0; i < items.size(); ++i) {
            const std::string at_line = "items." + std::to_string(i);
            const json& sent = items[i];
            if (!sent.is_object()) {
                fail(at_line, "Each item must be an object.");
                continue;
            }
            bool bad = false;
            const auto line_id = sales_returns_id_of(sent.value("sale_item_id", json()), bad);
            std::optional<size_t> index;
            if (line_id)
                for (size_t k = 0; k < sale_lines.size(); ++k)
                    if (sale_lines[k].is_object() && sales_returns_number_in(sale_lines[k], "id") == static_cast<double>(*line_id)) index = k;
            // The quantity is checked even for an unknown line, so both messages can be reported;
            // it is summed only when the line was found.
            if (!index) fail(at_line + ".sale_item_id", "This line is not on the bill.");
            const json quantity = sent.value("quantity", json());
            const double q = not_finite(quantity) ? 0.0 : sale_math::read_number(quantity);
            if (not_finite(quantity)) fail(at_line + ".quantity", "Quantity must be a finite number.");
            else if (!(q > 0)) fail(at_line + ".quantity", "Quantity must be more than 0");
            else if (q > kMaxAmount) fail(at_line + ".quantity", "Quantity may be at most 10,000,000.");
            else if (index) wanted[*index] += q;
        }
    }
    // Two entries of 2 and 3 for one line arrive here as 5. With 1 unit left, 1.00005 passes
    // within the slack and 1.01 does not. The second test refuses a fully returned line, where a
    // tiny quantity would otherwise fit inside the slack. The line also needs a batch to receive
    // the units.
    for (const auto& [k, q] : wanted) {
        const json& line = sale_lines[k];
        const double left = sales_returns_number_in(line, "quantity") - sales_returns_number_in(line, "returned_qty");
        if (q > left + kQuantitySlack || !(left > 0))
            fail("items", "Only " + sales_returns_number_text(sale_math::round2(std::max(0.0, left))) + " of " + sent_text(line, "item_name") +
                              " can be returned.");
        else if (!line.value("batch_id", json()).is_number_integer())
            fail("items", sent_text(line, "item_name") + " has no batch to take the return.");
    }
    if (!errors.empty()) throw ApiError(422, errors.begin().value()[0].get<std::string>(), {}, errors);

    // The discount is spread over the amounts of the whole bill, not just the returned lines, or a
    // partial return would carry too large a share.
    double lines_amount = 0;
    for (const json& line : sale_lines) lines_amount += sales_returns_number_in(line, "amount");
    const double bill_discount = sales_returns_number_in(sale, "bill_discount");
    // The most that can still be refunded: the net amount less earlier refunds, never below 0. A
    // bill of 500 with 120 refunded leaves 380.
    const double rest = std::max(0.0, sale_math::round2(sales_returns_number_in(sale, "net_amount") - refunded_so_far(sale)));

    const std::string now = iso_time(at.t);
    json stored_items = json::array();
    double amount = 0;
    for (auto& [k, q] : wanted) {
        json& line = sale_lines[k];
        const double returned = sales_returns_number_in(line, "returned_qty");
        q = std::min(q, sales_returns_number_in(line, "quantity") - returned);  // the slack never reaches the shelf
        // Rounded per line after multiplying: 3 units worth 19 each give 57.
        const double value = sale_math::round2(unit_value(line, bill_discount, lines_amount) * q);
        amount += value;
        line["returned_qty"] = returned + q;
        // rate is the billed rate before the bill discount, while amount is the line's refund
        // value, so quantity times rate need not equal amount.
        stored_items.push_back({{"sale_item_id", line.value("id", json())},
                                {"item_id", line.value("item_id", json())},
                                {"item_name", line.value("item_name", json())},
                                {"batch_id", line.value("batch_id", json())},
                                {"batch_no", line.value("batch_no", json())},
                                {"expiry_date", line.value("expiry_date", json())},
                                {"quantity", q},
                                {"rate", sales_returns_number_in(line, "rate")},
                                {"amount", value}});
    }
    // Looks at all lines, also those returned earlier, because the bill may be finished by this
    // return.
    bool emptied = true;
    for (const json& line : sale_lines)
        if (sales_returns_number_in(line, "quantity") - sales_returns_number_in(line, "returned_qty") > kQuantitySlack) emptied = false;
    // The return that empties the bill refunds exactly what is left, so roundings do not pile up:
    // 100 for 3 units returned one by one gives 33.33, 33.33 and 33.34. Otherwise the sum is
    // capped at the rest.
    amount = emptied ? rest : std::min(sale_math::round2(amount), rest);

    json record = {{"client_uuid", uuid.empty() ? json() : json(uuid)},
                   {"kind", "against_bill"},
                   {"sale_id", sale_id},
                   {"invoice_no", sale.value("invoice_no", json())},
                   {"return_no", next_return_no(db, who.company_id, at.today)},
                   {"return_date", at.today},
                   {"shift_id", shift_for(db, who)},
                   {"customer_name", sale.value("customer_name", json())},
                   {"customer_phone", sale.value("customer_phone", json())},
                   {"refund_mode", refund_mode},
                   {"reason", sales_returns_text_or_null(reason)},
                   {"items", stored_items},
                   {"amount", amount},
                   {"user_id", who.user_id},
                   {"creator", {{"name", sales_returns_user_name(db, who.user_id)}}},
                   {"created_at", now}};
    // Up to here the sale has changed in memory only, so leaving with the stored return keeps the
    // bill's quantities as they were.
    if (!insert_return(db, who, record, now)) {
        if (auto stored = sales_return_by_uuid(db, who.company_id, uuid)) return {*stored, true};
        throw std::runtime_error("a sales return could not be stored");
    }

    // The entry keeps its amount because refunded_so_far adds these up on the next return.
    if (!sale["returns"].is_array()) sale["returns"] = json::array();
    sale["returns"].push_back({{"id", record["id"]},
                               {"return_no", record["return_no"]},
                               {"return_date", record["return_date"]},
                               {"refund_mode", refund_mode},
                               {"reason", record["reason"]},
                               {"amount", amount}});
    store_record(db, sale, now);

    StockLedger ledger(db);
    // stored_items holds the capped quantities, so the shelf gains exactly what returned_qty grew
    // by.
    for (const json& line : stored_items)
        put_back(ledger, who, line["batch_id"].get<int64_t>(), line["quantity"].get<double>(), line["rate"].get<double>(),
                 record["return_no"].get<std::string>(), "sales_return", record["id"].get<int64_t>(), now);
    post_sale_return(db, who, record, now);
    return {record, false};
}

// Keeps the sale record and marks it; a sale already cancelled is refused, since a second pass
// would put the stock back and move the points twice. No client_uuid is read here, so a repeated
// request gets that refusal.
json cancel_sale(Db& db, const Principal& who, int64_t sale_id, const json& body, const ShopTime& at) {
    const std::string reason = trim_blanks(sent_text(body, "reason"));
    if (reason.empty()) throw invalid("reason", "Give the reason for the cancellation.");
    if (reason.size() > 255) throw invalid("reason", "The reason may have at most 255 characters.");
    json sale = sales_returns_sale_or_404(db, who, sale_id);
    if (sent_text(sale, "status") == "cancelled") throw invalid("id", "This bill is already cancelled.");

    const std::string now = iso_time(at.t);
    sale["status"] = "cancelled";
    sale["cancel_reason"] = reason;
    sale["cancelled_at"] = now;
    store_record(db, sale, now);
    // Other document types end here, marked cancelled but with no postings, stock or points to
    // undo.
    if (sent_text(sale, "document_type") != "invoice") return sale;
    reverse_sale(db, who, sale, at.today, now);

    // What is still out of the shop goes back: billed and free units less those returned.
    StockLedger ledger(db);
    for (const json& line : sale.value("items", json::array())) {
        // With 10 billed, 1 free and 4 returned, 7 go back.
        const double back_qty =
            sales_returns_number_in(line, "quantity") + sales_returns_number_in(line, "free_qty") - sales_returns_number_in(line, "returned_qty");
        // The tiny threshold drops what decimal subtraction leaves over on a fully returned line;
        // a line without a batch has no shelf to go to.
        if (!(back_qty > 0.0000001) || !line.value("batch_id", json()).is_number_integer()) continue;
        put_back(ledger, who, line["batch_id"].get<int64_t>(), back_qty, sales_returns_number_in(line, "rate"),
                 sent_text(sale, "invoice_no") + " cancelled", "sale", sale_id, now);
    }
    // The points the bill used come back; any it earned go.
    const double points = sales_returns_number_in(sale, "redeem_points") - sales_returns_number_in(sale, "earned_points");
    // A bill that used 50 points and earned 12 gives the customer 38 back; one that used none and
    // earned 20 takes 20 away. The customer is looked up company-wide, and a missing customer
    // record does not stop the cancellation.
    if (points != 0 && sale.value("customer_id", json()).is_number_integer())
        if (auto customer = sales_returns_record_of(db, "customers", who, sale["customer_id"].get<int64_t>(), false)) {
            (*customer)["loyalty_points"] = sales_returns_number_in(*customer, "loyalty_points") + points;
            store_record(db, *customer, now);
        }
    return sale;
}

void register_sales_returns(Router& router, Store& store, Clock clock) {
    // One return in its own write; a member of a shape the checks did not foresee is a 422.
    auto answer = [&store](Call& c, const std::function<ReturnBooking(Db&)>& book) {
        // An ApiError passes through untouched; only exceptions of the JSON library are turned
        // into a 422. The try block encloses the whole write, so the exception has already left
        // the transaction when it is converted.
        ReturnBooking b;
        try {
            b = store.write(book);
        } catch (const json::exception&) {
            throw invalid("items", "The return is malformed.");
        }
        if (!b.duplicate) c.status = 201;
        return json{{"data", b.record}, {"duplicate", b.duplicate}};
    };
    // clock.now() is read inside the write, so the return is dated when the booking really runs.
    router.post("/sales-returns/without-bill", Access::rights(kSalesReturnsReturners), [answer, clock](Call& c) {
        const json body = c.body();
        return answer(c, [&](Db& db) { return book_return_without_bill(db, c.user(), body, clock.now()); });
    });
    router.post("/sales/(\\d+)/returns", Access::rights(kSalesReturnsReturners), [answer, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        return answer(c, [&](Db& db) { return book_return_against_bill(db, c.user(), id, body, clock.now()); });
    });

    router.post("/sales/(\\d+)/cancel", Access::rights(kCancellers), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        try {
            return json{{"data", store.write([&](Db& db) { return cancel_sale(db, c.user(), id, body, clock.now()); })}};
        } catch (const json::exception&) {
            throw invalid("reason", "The cancellation is malformed.");
        }
    });

    router.get("/sales-returns/(\\d+)/pdf", Access::rights(kSlipReaders), [&store](Call& c) {
        const int64_t id = c.id();
        const auto [record, shop] = store.read([&](Db& db) {
            auto found = sales_returns_record_of(db, "sales_returns", c.user(), id, true);
            if (!found) throw ApiError(404, "Not found.");
            auto s = db.prepare("SELECT name FROM companies WHERE id = ?");
            s.bind(1, c.user().company_id);
            return std::make_pair(*found, s.step() ? s.text(0) : std::string());
        });
        const std::string return_no = sent_text(record, "return_no");
        std::vector<std::string> lines = {shop, "Sales return " + return_no};
        if (const std::string date = sent_text(record, "return_date"); !date.empty()) lines.push_back("Date " + date);
        if (const std::string name = sent_text(record, "customer_name"); !name.empty()) lines.push_back("Customer " + name);
        if (const std::string phone = sent_text(record, "customer_phone"); !phone.empty()) lines.push_back("Mobile " + phone);
        // Line texts come from the stored return, so a slip reprinted later does not follow
        // changes to the items.
        for (const json& line : record.value("items", json::array())) {
            if (!line.is_object()) continue;
            lines.push_back(sent_text(line, "item_name") + "  Batch " + sent_text(line, "batch_no") + "  " +
                            sales_returns_number_text(sale_math::read_number(line.value("quantity", json()))) + " x Rs. " +
                            sales_returns_money_text(sale_math::read_number(line.value("rate", json()))) + " = Rs. " +
                            sales_returns_money_text(sale_math::read_number(line.value("amount", json()))));
        }
        lines.push_back("Refund Rs. " + sales_returns_money_text(sale_math::read_number(record.value("amount", json()))) + " by " +
                        sent_text(record, "refund_mode"));
        if (const std::string reason = sent_text(record, "reason"); !reason.empty()) lines.push_back("Reason " + reason);
        // With inline=1 the header can ask the browser to show the slip instead of saving it.
        c.res.set_header("Content-Disposition", content_disposition(return_no + ".pdf", c.req.get_param_value("inline") == "1"));
        c.res.set_content(text_pdf(lines), "application/pdf");
        // The PDF is already in the response; raw marks that, and the empty JSON returned below
        // carries nothing.
        c.raw = true;
        return json();
    });
}

}  // namespace devserver
