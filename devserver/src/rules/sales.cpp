/*
 * Turns a bill sent from the counter or from an offline device into a stored sale, and serves the
 * sales list, repeat lines and the billing of orders around it. book_sale does the central work:
 * it recognises a bill it already has by its client_uuid, gathers the input errors, recomputes the
 * money, checks payments and stock, and only then draws numbers, stores the sale and moves stock
 * and points. It must run inside one write transaction, because a refusal late in that chain has
 * to undo the rows and numbers already written. book_sent supplies that transaction for the
 * routes, and the sync route opens one per bill.
 */
#include "rules/sales.h"
#include "rules/audit.h"
#include "rules/postings.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <regex>

#include "collections.h"
#include "rules/bill_number.h"
#include "rules/buying_text.h"
#include "rules/day_close.h"
#include "rules/input_checks.h"
#include "rules/locks.h"
#include "rules/lookup.h"
#include "rules/sale_math.h"
#include "rules/schemes.h"
#include "rules/shifts.h"
#include "rules/stock.h"

namespace devserver {

namespace {

namespace sm = sale_math;

const std::regex kUuid("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
// Tests the shape alone: "2024-02-31" passes here and is refused by real_date.
const std::regex kSalesDate("^\\d{4}-\\d{2}-\\d{2}$");
const std::vector<std::string> kSaleTypes = {"retail", "wholesale", "credit", "counter", "institutional", "hospital"};
const std::vector<std::string> kDocumentTypes = {"invoice", "quotation", "proforma", "flagship"};
const std::vector<std::string> kSalesPaymentModes = {"cash", "upi", "card", "credit", "bank", "cheque", "wallet"};
const std::vector<std::string> kSalesCounter = {"sales.create"};
const std::vector<std::string> kSalesSalesReaders = {"sales.view", "sales.create"};
const std::vector<std::string> kOrderUsers = {"orders.manage", "sales.create"};
// The refusal in the sync route spells this number out, so the two have to change together.
constexpr size_t kSyncLimit = 20;

bool sales_one_of(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Absent, null and wrongly typed members all read as an empty text. Where a value is required, the
// empty text then fails the check that follows, as it is in none of the lists of allowed values.
std::string sales_text_of(const json& object, const char* name) {
    if (!object.is_object()) return {};
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Changes ASCII letters alone and does not depend on the locale, which is enough for hexadecimal
// digits and agrees with SQLite's lower() in the migrations below.
std::string lower_uuid(std::string text) {
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

std::string sales_trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// An id member: a whole number above 0, or nothing when absent or null.
std::optional<int64_t> id_member(const json& object, const char* name, const std::string& field) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (it->is_number_integer() && it->get<int64_t>() > 0) return it->get<int64_t>();
    // A client may write 5 as 5.0, which is accepted, while 5.5 is not. The bound lies below 2^53,
    // so the double still holds each whole number exactly and the cast stays in range.
    if (it->is_number_float()) {
        const double v = it->get<double>();
        if (v > 0 && v == std::floor(v) && v < 9e15) return static_cast<int64_t>(v);
    }
    // Throws at once instead of joining the errors that book_sale gathers, so a malformed id is
    // reported alone.
    throw invalid(field, "The " + std::string(name) + " is not a valid id.");
}

// Adds the row's id and, under "__branch", its branch to the stored body. It filters by company
// but not by branch, so a caller to whom the branch matters compares "__branch" itself. A row
// whose body is not a JSON object counts as missing.
std::optional<json> sales_record(Db& db, const char* collection, int64_t company, int64_t id) {
    auto s = db.prepare("SELECT body, branch_id FROM records WHERE collection = ? AND company_id = ? AND id = ?");
    s.bind(1, std::string(collection)).bind(2, company).bind(3, id);
    if (!s.step()) return std::nullopt;
    json body = json::parse(s.text(0), nullptr, false);
    if (!body.is_object()) return std::nullopt;
    body["id"] = id;
    if (!s.is_null(1)) body["__branch"] = s.int64(1);
    return body;
}

// Takes off what sales_record added, on its own copy, so the caller's object keeps both members.
// The body is replaced whole: pass the full record, already looked up within the company, because
// the update goes by id alone.
void sales_store_body(Db& db, int64_t id, json body, const std::string& now) {
    body.erase("id");
    body.erase("__branch");
    db.prepare("UPDATE records SET body = ?, updated_at = ? WHERE id = ?").bind(1, to_text(body)).bind(2, now).bind(3, id).run();
}

// Expects the uuid in lower case, as bills are stored that way. "__branch" is removed because the
// result goes back to the client.
std::optional<json> sale_by_uuid(Db& db, int64_t company, const std::string& uuid) {
    auto s = db.prepare(
        "SELECT id FROM records WHERE collection = 'sales' AND company_id = ? AND json_extract(body, '$.client_uuid') = ?");
    s.bind(1, company).bind(2, uuid);
    if (!s.step()) return std::nullopt;
    const int64_t id = s.int64(0);
    auto sale = sales_record(db, "sales", company, id);
    if (sale) sale->erase("__branch");
    return sale;
}

// Whole numbers without a fraction ("4"), others as JSON writes them ("2.5").
std::string sales_number_text(double value) {
    // The bound keeps the cast within int64_t. std::to_string on the double itself would print
    // "4.000000" in the message.
    if (value == std::floor(value) && std::abs(value) < 1e15) return std::to_string(static_cast<int64_t>(value));
    return json(value).dump();
}

// The most free units any item scheme active on the date allows this item at this quantity.
double allowed_free(const std::vector<json>& schemes, const json& item, double quantity) {
    // Schemes do not add up; the best one counts. "Buy 10, get 1" at quantity 25 gives floor(2.5)
    // * 1 = 2 free units, and a second scheme matters just when it gives more.
    double best = 0;
    for (const json& s : schemes) {
        const json type = s.value("type", json());  // a scheme stored without a type is an item scheme
        if (!type.is_null() && type != "item") continue;
        // A scheme that names an item is matched by that item alone; its manufacturer is looked at
        // when no item is named. One that names neither applies to nothing.
        const json item_id = s.value("item_id", json());
        bool applies = false;
        if (!item_id.is_null())
            applies = sm::read_number(item_id) == sm::read_number(item.value("id", json()));
        else if (!s.value("manufacturer_id", json()).is_null())
            applies = sm::read_number(s["manufacturer_id"]) == sm::read_number(item.value("manufacturer_id", json()));
        if (!applies) continue;
        const double buy = sm::read_number(s.value("buy_qty", json()));
        const double free = sm::read_number(s.value("free_qty", json()));
        // Also keeps the division below from dividing by 0.
        if (buy <= 0 || free <= 0) continue;
        best = std::max(best, std::floor(quantity / buy) * free);
    }
    return best;
}

std::string user_name(Db& db, int64_t user_id) {
    auto s = db.prepare("SELECT name FROM users WHERE id = ?");
    s.bind(1, user_id);
    return s.step() ? s.text(0) : std::string();
}

// The company's setting `member` as stored (null when missing or when the settings are not
// JSON): the database reads it out of the settings, which every bill would otherwise parse whole.
json company_setting(Db& db, int64_t company, const std::string& member) {
    // The -> operator returns the value as JSON text, with quotes around a string, which is why it
    // is parsed again below. json_valid keeps malformed settings from raising an SQL error.
    auto s = db.prepare("SELECT settings -> ? FROM companies WHERE id = ? AND json_valid(settings)");
    s.bind(1, "$." + member).bind(2, company);
    if (!s.step() || s.is_null(0)) return json();
    json value = json::parse(s.text(0), nullptr, false);
    return value.is_discarded() ? json() : value;
}

}  // namespace

// Numbers run per company and per year of the bill date, not of today: the third bill dated in
// 2024 gets "SALE-2024-000003" even when it is booked in January 2025. The upsert starts a new
// year at 1. It has to run in the caller's write transaction, so that no other booking reads the
// same number and a refused bill gives its number back.
std::string next_invoice_no(Db& db, int64_t company, const std::string& bill_date) {
    const std::string year = bill_date.substr(0, 4);
    db.prepare(
          "INSERT INTO sale_invoice_counters(company_id, year, last) VALUES (?, ?, 1) "
          "ON CONFLICT(company_id, year) DO UPDATE SET last = last + 1")
        .bind(1, company)
        .bind(2, year)
        .run();
    auto s = db.prepare("SELECT last FROM sale_invoice_counters WHERE company_id = ? AND year = ?");
    s.bind(1, company).bind(2, year);
    s.step();
    char buf[48];
    std::snprintf(buf, sizeof buf, "SALE-%s-%06lld", year.c_str(), static_cast<long long>(s.int64(0)));
    return buf;
}

// Call it inside a write transaction, with `who` giving the company, branch and user of the bill.
// It returns the stored bill with the duplicate flag set when the client_uuid is known, and the
// new bill with its id otherwise. Refusals are thrown: errors that are gathered come out together
// at two points, one before the totals are computed and one after the payments are read, and stock
// conflicts follow.
Booking book_sale(Db& db, const Principal& who, const json& body, const std::string& source, const ShopTime& at) {
    if (!body.is_object()) throw invalid("sale", "The bill must be a JSON object.");
    // The same bill may come back in another letter case (another device, a retyped id).
    const std::string uuid = lower_uuid(sales_text_of(body, "client_uuid"));
    if (!std::regex_match(uuid, kUuid)) throw invalid("client_uuid", "The client_uuid must be a UUID.");
    // Comes before all other checks, so a device that repeats a bill after a lost answer gets the
    // stored one back, even if the day has been closed or the stock sold since.
    if (auto stored = sale_by_uuid(db, who.company_id, uuid)) return {*stored, true};

    json errors = json::object();
    // Keeps the first message of each field. Later checks can therefore run on a value already
    // refused without replacing the more exact message.
    auto fail = [&errors](const std::string& field, const std::string& message) {
        if (!errors.contains(field)) errors[field] = json::array({message});
    };

    // Absent or null means retail. A value that is present but not text reads as empty and is
    // refused as unknown.
    const std::string sale_type = body.contains("sale_type") && !body["sale_type"].is_null() ? sales_text_of(body, "sale_type") : "retail";
    if (!sales_one_of(kSaleTypes, sale_type)) fail("sale_type", "Unknown sale type.");
    const std::string document_type =
        body.contains("document_type") && !body["document_type"].is_null() ? sales_text_of(body, "document_type") : "invoice";
    if (!sales_one_of(kDocumentTypes, document_type)) fail("document_type", "Unknown document type.");
    const std::string& today = at.today;
    std::string bill_date = text_member(body, "bill_date", errors, "bill_date", "The bill date must be yyyy-mm-dd.");
    if (bill_date.empty()) bill_date = today;
    // Each test relies on the one before it. The last compares texts, which works because
    // yyyy-mm-dd sorts in calendar order: "2024-03-10" is greater than "2024-03-09".
    if (!std::regex_match(bill_date, kSalesDate)) fail("bill_date", "The bill date must be yyyy-mm-dd.");
    else if (!real_date(bill_date)) fail("bill_date", "The bill date is not a real date.");
    else if (bill_date > today) fail("bill_date", "The bill date cannot be after today.");
    // With a bad date, the checks for a closed day and for expiry are skipped, since they would
    // compare against nonsense; the date error alone stops the bill.
    const bool dated = !errors.contains("bill_date");
    // Invoices only: quotations, proformas and flagship bills count in no day's cash.
    if (dated && document_type == "invoice") ensure_day_open(db, who.company_id, who.branch_id, bill_date, "bill_date");

    // An amount, rate or quantity as read_number reads it, refused when it cannot be held.
    auto number = [&fail](const json& value, const std::string& field, const std::string& label) {
        // A refused value counts as 0 so that the other fields can still be checked in the same
        // round. The limit applies to the absolute value, so large negative numbers are caught
        // too.
        if (!number_shaped(value)) {
            fail(field, label + " must be a number.");
            return 0.0;
        }
        if (not_finite(value)) {
            fail(field, label + " must be a finite number.");
            return 0.0;
        }
        const double n = sm::read_number(value);
        if (std::abs(n) > kMaxAmount) fail(field, label + " may be at most 10,000,000.");
        return n;
    };
    // 0 passes here because free quantities may be 0; the billed quantity is tested for more than
    // 0 at its own place. 0.0005 is refused as too small and 1.2345 for its fourth decimal.
    auto quantity_of = [&number, &fail](const json& value, const std::string& field, const std::string& label) {
        const double n = number(value, field, label);
        if (n > 0 && n < 0.001) fail(field, label + " must be at least 0.001.");
        if (!whole_thousandths(n)) fail(field, label + " may have at most three decimals.");
        return n;
    };
    const bool invoice = document_type == "invoice";

    const auto prescription_id = id_member(body, "prescription_id", "prescription_id");
    std::optional<json> customer;
    if (auto id = id_member(body, "customer_id", "customer_id")) {
        // A customer who is not found leaves this empty and an error on record, so the bill is
        // refused further down rather than booked as a walk-in.
        customer = sales_record(db, "customers", who.company_id, *id);
        if (!customer) fail("customer_id", "Customer not found.");
    }
    std::optional<json> doctor;
    if (auto id = id_member(body, "doctor_id", "doctor_id")) {
        doctor = sales_record(db, "doctors", who.company_id, *id);
        if (!doctor) fail("doctor_id", "Doctor not found.");
    }
    std::string customer_name = sales_trimmed(text_member(body, "customer_name", errors, "customer_name"));
    // The typed name wins, then the name on the customer's record, and "Walk in" is left for a
    // bill without either.
    if (customer_name.empty()) customer_name = customer ? sales_text_of(*customer, "name") : "Walk in";
    const std::string phone =
        sales_trimmed(text_member(body, "customer_phone", errors, "customer_phone", "The mobile number must be text."));
    if (phone.size() > 30) fail("customer_phone", "The mobile number may have at most 30 characters.");
    const std::string notes = sales_trimmed(text_member(body, "notes", errors, "notes", "Notes must be text."));
    const std::string doctor_name = sales_trimmed(text_member(body, "doctor_name", errors, "doctor_name"));
    if (notes.size() > 1000) fail("notes", "Notes may have at most 1000 characters.");

    std::vector<json> schemes;
    {
        // Schemes are picked by the bill date, so an offline bill is judged by the schemes of the
        // day it was made, not by those of the day it arrives.
        auto s = db.prepare("SELECT id, body FROM records WHERE collection = 'schemes' AND company_id = ? ORDER BY id");
        s.bind(1, who.company_id);
        while (s.step()) {
            json scheme = json::parse(s.text(1), nullptr, false);
            if (scheme.is_object() && scheme_valid_on(scheme, bill_date)) schemes.push_back(scheme);
        }
    }

    const json items = body.value("items", json());
    if (!items.is_array() || items.empty()) fail("items", "Add at least one item to the bill.");
    // `item` and `batch` stay null when their lookup fails. The line is kept all the same, so that
    // its numbers are checked too; the throw after the loop ensures that the code below sees both
    // filled.
    struct Line {
        json item, batch;
        double quantity = 0, free = 0, rate = 0, discount = 0;
    };
    std::vector<Line> lines;
    if (items.is_array()) {
        for (size_t i = 0; i < items.size(); ++i) {
            // Start of this line's error fields, such as "items.0.", which lets the client mark
            // the right input. Inside the loop it hides the ShopTime parameter of the same name.
            const std::string at = "items." + std::to_string(i) + ".";
            const json& sent = items[i];
            if (!sent.is_object()) {
                fail("items." + std::to_string(i), "Each item must be an object.");
                // Skipping shifts the positions in `lines` against those in `items`. That does no
                // harm, because the error just recorded stops the bill before the positions are
                // used again.
                continue;
            }
            Line line;
            const auto item_id = id_member(sent, "item_id", at + "item_id");
            const auto batch_id = id_member(sent, "batch_id", at + "batch_id");
            if (item_id) {
                if (auto item = sales_record(db, "items", who.company_id, *item_id)) line.item = *item;
                else fail(at + "item_id", "Item not found.");
            } else {
                fail(at + "item_id", "Choose an item.");
            }
            if (batch_id) {
                auto batch = sales_record(db, "batches", who.company_id, *batch_id);
                // A batch stored without a branch compares as branch 0. Wrong branch, wrong item
                // and unknown id share one message.
                const bool here = batch && batch->value("__branch", int64_t{0}) == who.branch_id;
                if (!here || (item_id && sm::read_number(batch->value("item_id", json())) != static_cast<double>(*item_id)))
                    fail(at + "batch_id", "Batch not found for this item in this branch.");
                else
                    line.batch = *batch;
                // An offline bill made before the expiry still books.
                if (line.batch.is_object() && dated && expired_before(line.batch.value("expiry_date", json()), bill_date))
                    fail(at + "batch_id", "Batch " + sales_text_of(line.batch, "batch_no") + " expired " +
                                              expiry_month_text(line.batch.value("expiry_date", json())) +
                                              " - it cannot be sold.");
            } else {
                fail(at + "batch_id", "Choose a batch.");
            }
            // All the figures are read first and judged afterwards, so one bad field does not hide
            // errors in the others of the same line.
            line.quantity = quantity_of(sent.value("quantity", json()), at + "quantity", "Quantity");
            line.free = quantity_of(sent.value("free_qty", json()), at + "free_qty", "Free quantity");
            line.rate = number(sent.value("rate", json()), at + "rate", "Rate");
            line.discount = number(sent.value("discount_percent", json()), at + "discount_percent", "Discount");
            if (line.quantity <= 0) fail(at + "quantity", "Quantity must be more than 0");
            if (line.rate <= 0) fail(at + "rate", "Rate must be more than 0");
            if (line.discount < 0 || line.discount > 100) fail(at + "discount_percent", "Discount must be 0–100%");
            if (line.free < 0) fail(at + "free_qty", "Free quantity cannot be negative.");
            if (line.free > 0 && line.item.is_object()) {
                const double allowed = allowed_free(schemes, line.item, line.quantity);
                // The small allowance absorbs floating-point noise, so a free quantity exactly at
                // the limit is not refused.
                if (line.free > allowed + 1e-9)
                    fail(at + "free_qty", "Free quantity is more than the scheme allows (" + sales_number_text(allowed) + ").");
            }
            lines.push_back(std::move(line));
        }
    }

    // Redeemed points: whole, not above the customer's, and only with a customer.
    double redeem_points = 0;
    // A point is worth 1 unless the company has set a value; a stored value that is not a readable
    // number makes points worth nothing.
    double point_value = 1;
    if (const json v = company_setting(db, who.company_id, "loyalty_point_value"); !v.is_null()) {
        point_value = v.is_number() ? v.get<double>() : sm::read_number(v);
        if (!std::isfinite(point_value)) point_value = 0;
    }
    if (body.contains("redeem_points") && !body["redeem_points"].is_null()) {
        redeem_points = number(body["redeem_points"], "redeem_points", "Points");
        // Without a customer the balance is 0. The order of the tests below picks the message: a
        // part of a point first, then points without a customer, then more points than the
        // customer has.
        const double held = customer ? sm::read_number(customer->value("loyalty_points", json())) : 0;
        if (redeem_points < 0 || redeem_points != std::floor(redeem_points))
            fail("redeem_points", "Points must be a whole number.");
        else if (!customer && redeem_points > 0)
            fail("redeem_points", "Points can be used only on a customer's bill.");
        else if (redeem_points > held)
            fail("redeem_points", "The customer has only " + sales_number_text(held) + " points.");
    }
    // 50 points at 0.25 are worth 12.50. The sum is added to the typed bill discount, so both are
    // spread over the lines and capped together.
    const double redeem_value = sm::round2(redeem_points * point_value);
    const double bill_discount = number(body.value("bill_discount", json()), "bill_discount", "The bill discount");
    if (bill_discount < 0) fail("bill_discount", "The bill discount cannot be negative.");

    // The text of the refusal is that of the first field in alphabetical order, because the JSON
    // object keeps its keys sorted; the complete map goes along for the form.
    if (!errors.empty()) throw ApiError(422, errors.begin().value()[0].get<std::string>(), {}, errors);

    std::vector<sm::SaleLineInput> inputs;
    // Keeps the order of `lines`, so that index i means the same line in `lines`, `inputs` and
    // totals.lines from here on.
    for (const Line& line : lines) {
        sm::SaleLineInput in;
        in.rate = line.rate;
        in.quantity = line.quantity;
        in.discount_percent = line.discount;
        // The GST rate comes from the item's record; one sent with the line is not looked at.
        in.gst_rate = sm::read_number(line.item.value("gst_rate", json()));
        inputs.push_back(in);
    }
    // Lines worth 400 with 20 off and points worth 12.50 come to 367.50, which makes a net of 368.
    const sm::SaleTotals totals = sm::calc_sale_totals(inputs, bill_discount + redeem_value);
    const double net = totals.grand_total;

    // Payments as the counter builds them: one cash entry at most, amounts above 0, the
    // other modes not beyond the bill, and anything unpaid only on a customer's account.
    const json payments = body.value("payments", json::array());
    if (!payments.is_array()) throw invalid("payments", "Payments must be a list.");
    double cash = 0, non_cash = 0;
    int cash_rows = 0;
    bool credit = false;
    bool payments_read = true;  // the sums below mean nothing when an entry could not be read
    json stored_payments = json::array();
    for (size_t i = 0; i < payments.size(); ++i) {
        const std::string at = "payments." + std::to_string(i) + ".";
        const json& p = payments[i];
        if (!p.is_object()) {
            fail("payments." + std::to_string(i), "Each payment must be an object.");
            payments_read = false;
            continue;
        }
        // A missing mode reads as empty and is refused as unknown.
        const std::string mode = sales_text_of(p, "mode");
        if (!sales_one_of(kSalesPaymentModes, mode)) fail(at + "mode", "Unknown payment mode.");
        const double amount = number(p.value("amount", json()), at + "amount", "The amount");
        if (errors.contains(at + "amount")) payments_read = false;  // out of range: its own message only
        if (amount <= 0) fail(at + "amount", "Amounts must be more than 0.");
        std::string reference = sales_trimmed(text_member(p, "reference", errors, at + "reference"));
        if (reference.size() > 100) fail(at + "reference", "The reference may have at most 100 characters.");
        if (mode == "cash") {
            ++cash_rows;
            cash += amount;
            // Cash carries no reference, so one that was sent is dropped instead of stored.
            reference.clear();
        } else {
            non_cash += amount;
            // A credit entry counts as paid in the sums, so it can bring the balance to 0. The
            // flag keeps the demand for a customer in force even then.
            if (mode == "credit") credit = true;
        }
        stored_payments.push_back({{"mode", mode},
                                   {"amount", sm::round2(amount)},
                                   {"reference", reference.empty() ? json() : json(reference)}});
    }
    if (cash_rows > 1) fail("payments", "Send at most one cash payment.");
    non_cash = sm::round2(non_cash);
    cash = sm::round2(cash);
    const double paid = sm::round2(non_cash + cash);
    // Both sides are rounded to the paisa, so 0.004 lets through noise but no real excess: on a
    // net of 100, payments of 100.00 pass and 100.01 do not. The non-cash test comes first because
    // its message is the more exact one.
    if (payments_read && non_cash > net + 0.004)
        fail("payments", "Non-cash payments (" + money_text(non_cash) + ") exceed the bill total.");
    else if (payments_read && paid > net + 0.004)
        fail("payments", "Payments (" + money_text(paid) + ") exceed the bill total.");
    // A net of 368 with 300 paid leaves 68, which needs a customer on the bill.
    const double balance = sm::round2(std::max(0.0, net - paid));
    if (payments_read && (balance > 0.004 || credit) && !customer)
        fail("customer_id",
             "Credit / partial payment needs a customer - select a customer on the bill (walk-in bills must be paid "
             "in full).");
    // The last gate for gathered errors. Up to here nothing has been written.
    if (!errors.empty()) throw ApiError(422, errors.begin().value()[0].get<std::string>(), {}, errors);

    // The shelf: per batch, billed and free units of every line together (not on a flagship
    // bill, and only an invoice takes stock).
    if (invoice) {
        // Two lines of 6 + 1 and 5 units from a batch holding 10 would each pass alone; together
        // they draw 12 and are refused.
        std::map<int64_t, double> drawn;
        for (const Line& line : lines) drawn[line.batch["id"].get<int64_t>()] += line.quantity + line.free;
        for (size_t i = 0; i < lines.size(); ++i) {
            const json& batch = lines[i].batch;
            const double stock = sm::read_number(batch.value("quantity", json()));
            if (drawn[batch["id"].get<int64_t>()] > stock + 1e-9) {
                const std::string message =
                    "Only " + sales_number_text(stock) + " in stock (batch " + sales_text_of(batch, "batch_no") + ")";
                // Thrown as a StockConflict, not as a plain refusal, so that the sync route can
                // report "conflict" and a device can tell an empty shelf from bad input.
                throw StockConflict(422, message, "STOCK_CONFLICT",
                                    json{{"items." + std::to_string(i) + ".quantity", json::array({message})}});
            }
        }
    }

    // One time for the whole booking: the sale, its stock moves and its postings carry the same
    // value.
    const std::string now = iso_time(at.t);
    json sale_items = json::array();
    double bill_amount = 0;
    for (const auto& l : totals.lines) bill_amount += l.amount;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const sm::SaleLineTotals& lt = totals.lines[i];
        // Names, pack size, prices and rates are copied into the bill's lines, so the bill keeps
        // what was true at booking time when an item, batch or manufacturer is edited later.
        json manufacturer = nullptr;
        if (auto mid = line.item.value("manufacturer_id", json()); mid.is_number_integer())
            if (auto m = sales_record(db, "manufacturers", who.company_id, mid.get<int64_t>()))
                manufacturer = {{"name", m->value("name", json())}, {"short_name", m->value("short_name", json())}};
        // The line's share of the bill discount, as the totals spread it.
        const double share = bill_amount > 0 ? lt.amount / bill_amount * totals.bill_discount : 0.0;
        const double line_net = lt.amount - share;
        const double gst = inputs[i].gst_rate;
        // Example: a line of 100 on a bill of 400 with 32.50 off has a share of 8.125 and a net of
        // 91.875; at 5% GST that is 87.50 taxable and 4.375 tax before rounding. The stored
        // "amount" stays at 100, so taxable and tax do not add up to it on a bill with a bill
        // discount.
        const double taxable = line_net / (1 + gst / 100);
        sale_items.push_back({{"id", static_cast<int64_t>(i + 1)},
                              {"item_id", line.item["id"]},
                              {"item_name", line.item.value("name", json())},
                              {"item", {{"pack_size", line.item.value("pack_size", json())}, {"manufacturer", manufacturer}}},
                              {"batch_id", line.batch["id"]},
                              {"batch_no", line.batch.value("batch_no", json())},
                              {"expiry_date", line.batch.value("expiry_date", json())},
                              {"hsn_code", line.item.value("hsn_code", json())},
                              {"quantity", line.quantity},
                              {"free_qty", line.free},
                              {"returned_qty", 0},
                              {"mrp", sm::read_number(line.batch.value("mrp", json()))},
                              {"rate", line.rate},
                              {"discount_percent", line.discount},
                              {"gst_rate", gst},
                              {"taxable_amount", sm::round2(taxable)},
                              {"tax_amount", sm::round2(line_net - taxable)},
                              {"amount", sm::round2(lt.amount)}});
    }
    // One half is rounded and the other is what remains, so the two add up to the tax: 10.25 gives
    // 5.13 and 5.12. Rounding both would give 10.26.
    const double half_tax = sm::round2(totals.tax / 2);

    // Both numbers are drawn here, after the last check that needs no write, so that an ordinary
    // refusal does not touch the counters. Each document type gets an invoice_no, while bill_no is
    // drawn for invoices and is null otherwise.
    json sale = {{"client_uuid", uuid},
                 {"source", source},
                 {"invoice_no", next_invoice_no(db, who.company_id, bill_date)},
                 {"bill_no", invoice ? json(next_bill_no(db, who.company_id, bill_date)) : json()},
                 {"bill_date", bill_date},
                 {"print_date", nullptr},
                 {"created_at", now},
                 {"creator", {{"name", user_name(db, who.user_id)}}},
                 {"user_id", who.user_id},
                 {"print_count", 0},
                 {"shift_id", shift_for(db, who)},
                 {"status", "final"},
                 {"cancel_reason", nullptr},
                 {"document_type", document_type},
                 {"sale_type", sale_type},
                 {"customer_id", customer ? json((*customer)["id"]) : json()},
                 {"customer_name", customer_name},
                 {"customer_phone", phone.empty() ? json() : json(phone)},
                 {"customer",
                  customer ? json{{"name", customer->value("name", json())},
                                  {"phone", customer->value("phone", json())},
                                  {"gstin", customer->value("gstin", json())},
                                  {"address", customer->value("address", json())}}
                           : json()},
                 {"doctor_id", doctor ? json((*doctor)["id"]) : json()},
                 {"doctor_name", !doctor_name.empty() ? json(doctor_name) : doctor ? doctor->value("name", json()) : json()},
                 {"doctor", doctor ? json{{"name", doctor->value("name", json())},
                                          {"registration_no", doctor->value("registration_no", json())}}
                                   : json()},
                 {"patient_id", nullptr},
                 {"prescription_id", prescription_id ? json(*prescription_id) : json()},
                 {"is_interstate", false},
                 {"notes", notes.empty() ? json() : json(notes)},
                 {"items", sale_items},
                 {"payments", stored_payments},
                 {"returns", json::array()},
                 {"redeem_points", redeem_points},
                 {"redeem_value", redeem_value},
                 {"gross_amount", totals.gross},
                 {"item_discount", totals.item_discount},
                 {"bill_discount", totals.bill_discount},
                 {"taxable_amount", totals.taxable},
                 {"cgst", half_tax},
                 {"sgst", sm::round2(totals.tax - half_tax)},
                 {"igst", 0},
                 {"round_off", totals.round_off},
                 {"net_amount", net},
                 {"paid_amount", std::min(paid, net)},
                 {"balance_amount", balance}};

    // The UNIQUE index on (company, client_uuid) settles a bill sent by two processes at once.
    db.prepare(
          "INSERT OR IGNORE INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
          "VALUES ('sales', ?, ?, ?, ?, ?)")
        .bind(1, who.company_id)
        .bind(2, who.branch_id)
        .bind(3, to_text(sale))
        .bind(4, now)
        .bind(5, now)
        .run();
    // Has to be read straight after the insert, since it tells about the latest statement. No
    // change means that the row was ignored: if a bill with this uuid is there now, it is the
    // answer, and if not the booking fails.
    if (sqlite3_changes(db.raw()) == 0) {
        if (auto stored = sale_by_uuid(db, who.company_id, uuid)) return {*stored, true};
        throw std::runtime_error("a sale could not be stored");
    }
    // Taken before the stock ledger can insert rows of its own. The stored text has no id member;
    // sales_record adds it from the row on each read.
    sale["id"] = db.last_insert_id();

    // Quotations, proformas and flagship bills stop short of this: they are stored, but take
    // neither stock nor points.
    if (invoice) {
        StockLedger ledger(db);
        for (size_t i = 0; i < lines.size(); ++i) {
            const Line& line = lines[i];
            StockMove out;
            out.company_id = who.company_id;
            out.batch_id = line.batch["id"].get<int64_t>();
            out.type = "sale";
            // Negative because goods leave, and free units leave with the billed ones: 10 billed
            // and 1 free move -11.
            out.quantity = -(line.quantity + line.free);
            out.rate = line.rate;
            out.reason = sale["invoice_no"].get<std::string>();
            out.reference_type = "sale";
            out.reference_id = sale["id"].get<int64_t>();
            out.user_id = who.user_id;
            try {
                ledger.move(out, now);
            } catch (const StockConflict& e) {
                // The ledger's conflict is thrown again with the field of this line, which puts
                // the message beside the right quantity. The sale is already inserted at this
                // point, and the exception undoes it together with the earlier moves.
                throw StockConflict(422, e.what(), e.code,
                                    json{{"items." + std::to_string(i) + ".quantity", json::array({e.what()})}});
            }
        }
        if (customer && redeem_points > 0) {
            // The record is read again and written back whole, with the points taken off its
            // stored balance. It exists, as the same transaction found it above.
            json c = *sales_record(db, "customers", who.company_id, (*customer)["id"].get<int64_t>());
            c["loyalty_points"] = sm::read_number(c.value("loyalty_points", json())) - redeem_points;
            sales_store_body(db, c["id"].get<int64_t>(), c, now);
        }
    }
    // Called for every document type, and after the id is set, since the postings are handed the
    // sale as stored.
    post_sale(db, who, sale, now);
    return {sale, false};
}

namespace {

// One sent bill in its own write transaction. A member of a shape the checks did not
// foresee is refused like any other bad input, never answered as a server fault.
Booking book_sent(Store& store, const Principal& who, const json& body, const std::string& source, const ShopTime& at) {
    try {
        return store.write([&](Db& db) {
            // A bill sent from a device is held by the entry locks; one already booked is
            // answered as such whatever its date (the seed books past days through book_sale).
            if (body.is_object() && !sale_by_uuid(db, who.company_id, lower_uuid(sales_text_of(body, "client_uuid")))) {
                // A date that is missing or not text is tested as today, which is also what
                // book_sale assumes for a missing one.
                const std::string date = sales_text_of(body, "bill_date");
                ensure_entry_date_open(db, who.company_id, date.empty() ? at.today : date, at.today, "bill_date");
            }
            return book_sale(db, who, body, source, at);
        });
    } catch (const json::exception&) {
        // The exception has passed through the write transaction on its way here, so nothing of
        // the malformed bill remains.
        throw invalid("sale", "The bill is malformed.");
    }
}

// Every message of a refusal in one text, field by field, as sentences.
std::string all_messages(const ApiError& e) {
    // The fields come in alphabetical order, so "items.0.batch_id" speaks before "items.0.rate":
    // "Choose a batch. Rate must be more than 0". A refusal without field messages falls back to
    // its own text.
    std::string out;
    if (e.errors.is_object())
        for (const json& messages : e.errors)
            for (const json& m : messages)
                if (m.is_string()) {
                    // "Rate must be more than 0" and the next one as two sentences.
                    if (!out.empty()) out += out.back() == '.' ? " " : ". ";
                    out += m.get<std::string>();
                }
    return out.empty() ? e.what() : out;
}

// Describes how sales may be searched, sorted and filtered. The list route passes the same
// description to the query parser and to the reader, so that both agree on names. Bills come into
// being through book_sale, hence read_only.
Entry sales_entry() {
    Entry e;
    e.path = "/sales";
    e.collection = "sales";
    e.branch_scoped = true;
    e.read_only = true;
    e.read_rights = kSalesSalesReaders;
    e.search = {"invoice_no", "bill_no", "customer_name", "customer_phone"};
    e.sorts = {{"bill_date", "bill_date"}, {"invoice_no", "invoice_no"}, {"net_amount", "net_amount"},
               {"id", "id"},               {"created_at", "created_at"}};
    e.default_sort = "id";
    e.range_member = "bill_date";
    e.search_table = "sale_search";
    e.search_index = "sale_search_text";
    e.day_counts = "sale_search_days";
    e.filters = {{Filter::Type::Text, "document_type", "document_type"},
                 {Filter::Type::Text, "status", "status"},
                 {Filter::Type::Integer, "customer_id", "customer_id"},
                 {Filter::Type::Text, "client_uuid", "client_uuid"}};
    return e;
}

HitOptions today_only(const std::string& today) {
    HitOptions options;
    options.today = today;
    return options;
}

// Lines and lookup for a new bill made from `wanted` (item id, quantity): today's batches.
json sales_bill_lines(Db& db, const Principal& who, const std::vector<std::pair<int64_t, double>>& wanted,
               const std::string& today) {
    // Lines keep their repeats, while each item is looked up once: (7, 2), (9, 1), (7, 3) gives
    // three lines and a lookup of 7 and 9, in the order first seen.
    json lines = json::array();
    std::vector<int64_t> ids;
    for (const auto& [item_id, quantity] : wanted) {
        lines.push_back({{"item_id", item_id}, {"quantity", quantity}});
        if (std::find(ids.begin(), ids.end(), item_id) == ids.end()) ids.push_back(item_id);
    }
    return {{"lines", lines}, {"lookup", lookup_hits(db, who, ids, today_only(today))}};
}

json repeat_lines(Db& db, const Principal& who, int64_t id, const std::string& today) {
    auto sale = sales_record(db, "sales", who.company_id, id);
    // A bill of another branch gets the same answer as one that does not exist.
    if (!sale || sale->value("__branch", int64_t{0}) != who.branch_id) throw ApiError(404, "Not found.");
    std::vector<std::pair<int64_t, double>> wanted;
    // Takes over just the item and the billed quantity. Old rates, batches, discounts and free
    // units stay behind, and today's lookup supplies what can be sold now. Lines without a
    // whole-number item id are left out.
    for (const json& line : sale->value("items", json::array())) {
        const json item_id = line.value("item_id", json());
        if (item_id.is_number_integer()) wanted.emplace_back(item_id.get<int64_t>(), sm::read_number(line.value("quantity", json())));
    }
    json out = sales_bill_lines(db, who, wanted, today);
    // Fills the head of the new bill; a member missing from the old sale becomes null, so the page
    // finds every name.
    for (const char* member : {"customer_id", "customer_name", "customer_phone", "doctor_id", "doctor_name", "invoice_no"})
        out[member] = sale->value(member, json());
    return out;
}

json sales_order_or_404(Db& db, const Principal& who, int64_t id) {
    auto order = sales_record(db, "orders", who.company_id, id);
    if (!order) throw ApiError(404, "Not found.");
    return *order;
}

json order_bill_lines(Db& db, const Principal& who, int64_t id, const std::string& today) {
    const json order = sales_order_or_404(db, who, id);
    std::vector<std::pair<int64_t, double>> wanted;
    json unmatched = json::array();
    // An item has to exist still to become a bill line. Anything else, such as a product typed in
    // by name, is listed under "unmatched" with its name, so that it is not lost silently.
    for (const json& line : order.value("items", json::array())) {
        const json item_id = line.value("item_id", json());
        if (item_id.is_number_integer() && sales_record(db, "items", who.company_id, item_id.get<int64_t>()))
            wanted.emplace_back(item_id.get<int64_t>(), sm::read_number(line.value("quantity", json())));
        else
            unmatched.push_back({{"name", line.contains("item_name") ? line.value("item_name", json()) : line.value("name", json())}});
    }
    json out = sales_bill_lines(db, who, wanted, today);
    for (const char* member : {"customer_id", "customer_name", "customer_phone", "doctor_id", "doctor_name", "order_no"})
        out[member] = order.value(member, json());
    out["unmatched"] = unmatched;
    return out;
}

}  // namespace

// The index expressions are part of the contract: SQLite uses an index on an expression when the
// query repeats that expression. sale_by_uuid does so for client_uuid, and a query by bill day
// needs the same substr over json_extract.
std::vector<Migration> sales_migrations() {
    // The lower-case step has to respect the unique index made before it. It leaves a row alone
    // when the lower-case uuid already exists in the company, and of several rows that differ in
    // letter case it changes the one with the smallest id. Rows 5 and 8 with "AB.." and "Ab.." end
    // as "ab.." and "Ab..", since changing both would break the index and stop the migration.
    return {{1901, "counter sales by client uuid", R"sql(
CREATE UNIQUE INDEX records_sale_client_uuid ON records(company_id, json_extract(body, '$.client_uuid'))
  WHERE collection = 'sales';
CREATE TABLE sale_invoice_counters (
  company_id INTEGER NOT NULL,
  year TEXT NOT NULL,
  last INTEGER NOT NULL,
  PRIMARY KEY (company_id, year)
);
)sql"},
            {1902, "client uuids in lower case", R"sql(
UPDATE records SET body = json_set(body, '$.client_uuid', lower(json_extract(body, '$.client_uuid')))
WHERE collection = 'sales' AND json_extract(body, '$.client_uuid') <> lower(json_extract(body, '$.client_uuid'))
  AND NOT EXISTS (SELECT 1 FROM records o WHERE o.collection = 'sales' AND o.company_id = records.company_id
                  AND json_extract(o.body, '$.client_uuid') = lower(json_extract(records.body, '$.client_uuid')))
  AND id = (SELECT min(o.id) FROM records o WHERE o.collection = 'sales' AND o.company_id = records.company_id
            AND lower(json_extract(o.body, '$.client_uuid')) = lower(json_extract(records.body, '$.client_uuid')));
)sql"},
            // The sales history's period and customer, as the list filters them: a month of a busy
            // year is read from these indexes rather than from every bill of the branch.
            {1903, "sales by bill day", R"sql(
CREATE INDEX records_sales_by_day ON records(company_id, branch_id, substr(json_extract(body, '$.bill_date'), 1, 10))
  WHERE collection = 'sales';
)sql"},
            {1904, "sales by customer and bill day", R"sql(
CREATE INDEX records_sales_by_customer ON records(company_id, branch_id, json_extract(body, '$.customer_id'),
  substr(json_extract(body, '$.bill_date'), 1, 10)) WHERE collection = 'sales';
)sql"}};
}

// The handlers hold a reference to `store`, which must outlive the router, and their own copy of
// the clock.
void register_sales(Router& router, Store& store, Clock clock) {
    router.post("/sales/sync", Access::rights(kSalesCounter), [&store, clock](Call& c) {
        const json body = c.body();
        const json sales = body.value("sales", json());
        if (!sales.is_array()) throw invalid("sales", "Send the bills as a list.");
        if (sales.size() > kSyncLimit) throw invalid("sales", "Send at most 20 bills at a time.");
        // Gets one result per bill, in the order sent. Each bill has its own transaction, so a
        // refused one does not undo its neighbours.
        json results = json::array();
        for (const json& sent : sales) {
            // Starts out as "invalid", so the handler for ordinary refusals just adds the text.
            // The uuid is echoed as it was sent, not in lower case, so that the device finds its
            // own bill.
            json result = {{"client_uuid", sent.is_object() ? sent.value("client_uuid", json()) : json()},
                           {"status", "invalid"},
                           {"sale_id", nullptr},
                           {"invoice_no", nullptr},
                           {"error", nullptr}};
            // StockConflict is a kind of ApiError, so its handler has to stand first or conflicts
            // would be reported as invalid. Other exceptions end the request; bills booked by then
            // stay booked, and sending the batch again reports them as duplicates.
            try {
                Booking b = book_sent(store, c.user(), sent, "offline_sync", clock.now());
                result["status"] = b.duplicate ? "duplicate" : "created";
                result["sale_id"] = b.sale["id"];
                result["invoice_no"] = b.sale.value("invoice_no", json());
            } catch (const StockConflict& e) {
                result["status"] = "conflict";
                result["error"] = all_messages(e);
            } catch (const ApiError& e) {
                result["error"] = all_messages(e);
            }
            results.push_back(std::move(result));
        }
        return json{{"data", results}};
    });

    router.post("/sales", Access::rights(kSalesCounter), [&store, clock](Call& c) {
        const json body = c.body();
        Booking b = book_sent(store, c.user(), body, "counter", clock.now());
        // A repeated bill creates nothing, so it gets neither the 201 nor a second audit entry;
        // the client tells it by the "duplicate" member.
        if (!b.duplicate) {
            c.status = 201;
            // A second transaction, opened after the one that booked the bill has ended.
            store.write([&](Db& db) {
                AuditEvent a = audit_event_for(c, AuditKind::Billing, "created", "App\\Models\\Sale", b.sale.value("id", int64_t{0}));
                a.new_values = {{"invoice_no", b.sale.value("invoice_no", json())}, {"net_amount", b.sale.value("net_amount", json())}};
                audit(db, a, clock);
            });
        }
        return json{{"data", b.sale}, {"duplicate", b.duplicate}};
    });

    router.get("/sales", Access::rights(kSalesSalesReaders), [&store](Call& c) {
        // Built at the first request and shared by later ones, which is fine because it is const.
        static const Entry entry = sales_entry();
        ListQuery q = parse_list_query(entry, c.req.params);
        if (q.sort.empty()) q.desc = true;  // newest first; a direction without a sort key changes nothing
        return store.read([&](Db& db) { return list_rows(db, entry, c.user(), q); });
    });

    router.get("/sales/(\\d+)/repeat-lines", Access::rights(kSalesCounter), [&store, clock](Call& c) {
        const int64_t id = c.id();
        // Read once before the database work, so the whole answer is made for one day even around
        // midnight.
        const std::string today = clock.now().today;
        return json{{"data", store.read([&](Db& db) { return repeat_lines(db, c.user(), id, today); })}};
    });

    router.get("/orders/(\\d+)/bill-lines", Access::rights(kOrderUsers), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const std::string today = clock.now().today;
        return json{{"data", store.read([&](Db& db) { return order_bill_lines(db, c.user(), id, today); })}};
    });

    router.post("/orders/(\\d+)/billed", Access::rights(kOrderUsers), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        return json{{"data", store.write([&](Db& db) {
                         // Status test and update share one write transaction, so of two requests
                         // for the same order the second sees the first one's result and is
                         // refused.
                         json order = sales_order_or_404(db, c.user(), id);
                         const std::string status = sales_text_of(order, "status");
                         if (status == "billed" || status == "delivered")
                             throw invalid("order", "This order is already billed.");
                         if (status == "cancelled") throw invalid("order", "This order is cancelled.");
                         // A missing sale_id and an unknown one get the same message, while one of
                         // the wrong shape is refused by id_member itself.
                         auto sale_id = id_member(body, "sale_id", "sale_id");
                         auto sale = sale_id ? sales_record(db, "sales", c.user().company_id, *sale_id) : std::nullopt;
                         if (!sale) throw invalid("sale_id", "Sale not found.");
                         // Billing takes the order straight to "delivered". The test above treats
                         // "billed" and "delivered" alike, so either one bars a second billing.
                         order["status"] = "delivered";
                         order["sale_id"] = *sale_id;
                         // A copy of the two numbers, so the order can show its bill without
                         // another lookup. bill_no is null when the sale is not an invoice.
                         order["sale"] = {{"bill_no", sale->value("bill_no", json())}, {"invoice_no", sale->value("invoice_no", json())}};
                         order["billed_at"] = iso_time(clock());
                         sales_store_body(db, id, order, iso_time(clock()));
                         // sales_store_body cleans its own copy, so the member is still on this
                         // object and would otherwise go out with the answer.
                         order.erase("__branch");
                         return order;
                     })}};
    });
}

// Run it after items, batches and customers are stored, because it picks its examples from them.
// Without them the orders are still written, with null item ids and "Walk in" as the name.
void seed_demo_orders(Db& db, int64_t company, int64_t branch, int64_t t) {
    // The nth item by id, counted from 0, that has a batch with more than 20 units, so a demo
    // order can really be billed; null when there are not that many.
    auto item_id = [&](int n) -> json {
        auto s = db.prepare(
            "SELECT r.id FROM records r WHERE r.collection = 'items' AND r.company_id = ? AND EXISTS ("
            "SELECT 1 FROM records b WHERE b.collection = 'batches' AND b.company_id = r.company_id "
            "AND json_extract(b.body, '$.item_id') = r.id AND json_extract(b.body, '$.quantity') > 20) ORDER BY r.id "
            "LIMIT 1 OFFSET ?");
        s.bind(1, company).bind(2, static_cast<int64_t>(n));
        return s.step() ? json(s.int64(0)) : json();
    };
    auto customer = [&]() -> std::pair<json, json> {
        auto s = db.prepare("SELECT id, json_extract(body, '$.name') FROM records WHERE collection = 'customers' AND company_id = ? ORDER BY id LIMIT 1");
        s.bind(1, company);
        if (!s.step()) return {json(), json("Walk in")};
        return {json(s.int64(0)), json(s.text(1))};
    };
    const auto [customer_id, customer_name] = customer();
    const std::string now = iso_time(t);
    const std::string year = now.substr(0, 4);
    auto order = [&](int n, json customer, json name, json items) {
        // The fixed zeros make a six-digit number for a single-digit n: 1 becomes "000001".
        return json{{"order_no", "ORD-" + year + "-00000" + std::to_string(n)},
                    {"order_date", now.substr(0, 10)},
                    {"status", "pending"},
                    {"customer_id", customer},
                    {"customer_name", name},
                    {"customer_phone", nullptr},
                    {"customer_address", ""},
                    {"doctor_id", nullptr},
                    {"doctor_name", nullptr},
                    {"expected_date", nullptr},
                    {"remarks", nullptr},
                    {"advance_amount", 0},
                    {"advance_mode", "cash"},
                    {"supplier", nullptr},
                    {"sale", nullptr},
                    {"items", items}};
    };
    // The first order can be billed in full when two stocked items exist. The second carries a
    // line without an item id on purpose, which order_bill_lines then reports as unmatched.
    const json orders = json::array(
        {order(1, customer_id, customer_name,
               json::array({{{"item_id", item_id(0)}, {"item_name", "first stocked item"}, {"quantity", 2}},
                            {{"item_id", item_id(1)}, {"item_name", "second stocked item"}, {"quantity", 1}}})),
         order(2, nullptr, "Walk in",
               json::array({{{"item_id", item_id(2)}, {"item_name", "third stocked item"}, {"quantity", 1}},
                            {{"item_id", nullptr}, {"item_name", "Herbal cough syrup (not stocked)"}, {"quantity", 1}}}))});
    for (const json& order : orders)
        db.prepare(
              "INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES ('orders', ?, ?, ?, ?, ?)")
            .bind(1, company)
            .bind(2, branch)
            .bind(3, to_text(order))
            .bind(4, now)
            .bind(5, now)
            .run();
}

}  // namespace devserver
