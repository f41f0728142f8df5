/*
 * Keeps two numbered registers, cheques paid back to customers and bills older than the books, and
 * backs each new entry with a balanced voucher. A route parses the body, takes the time once and
 * opens a write; the create function then gathers field errors, refuses them together, inserts the
 * row, posts the voucher and writes the voucher's id back. The row has to come first because the
 * voucher stores the row's id as its reference, and cancelling or deleting later finds the voucher
 * through that reference. Amounts are whole paise in the tables and rupees in the JSON answers.
 */
#include "rules/account_registers.h"

#include <httplib.h>

#include <cstdio>

#include "collections.h"
#include "rules/accounts.h"
#include "rules/books_input.h"
#include "rules/day_close.h"
#include "rules/input_checks.h"

namespace devserver {


namespace {

// Stored in vouchers.reference_type and compared for equality by reverse_vouchers_of, so with a
// changed text a cancel would no longer find the vouchers already posted.
const char* const kRefundReference = "App\\Models\\ChequeRefund";
const char* const kOpeningBillReference = "App\\Models\\OpeningBill";
// The same two words as in the CHECK on opening_bills.bill_type; a type added here alone would
// pass validation and then fail on insert.
const std::vector<std::string> kBillTypes = {"purchase", "sales"};

// Optional columns hold NULL rather than an empty string, so that opt_json gives them back as JSON
// null.
SqlValue opt_text(const std::string& s) { return s.empty() ? SqlValue(nullptr) : SqlValue(s); }
json opt_json(Stmt& s, int col) { return s.is_null(col) ? json() : json(s.text(col)); }

// `prefix`-00001 …: the next number of the register in the company, inside the write.
std::pair<int64_t, std::string> next_number(Db& db, const char* table, int64_t company, const char* prefix) {
    // The table name is joined into the SQL because a parameter cannot stand for an identifier;
    // the callers here pass literals. COALESCE makes the first number 1. A cancelled refund keeps
    // its row, so its number stays taken.
    auto s = db.prepare(std::string("SELECT COALESCE(MAX(seq), 0) + 1 FROM ") + table + " WHERE company_id = ?");
    s.bind(1, company);
    s.step();
    const int64_t seq = s.int64(0);
    char number[48];
    // The padding is a minimum width, not a limit: 7 becomes CHQ-00007 and 123456 becomes
    // CHQ-123456.
    std::snprintf(number, sizeof number, "%s-%05lld", prefix, static_cast<long long>(seq));
    return {seq, number};
}

// A date member: `fallback` when absent, null or empty (an error when `required`); a 422
// under its name when it is no calendar day.
std::string date_in(const json& body, const char* name, json& errors, const std::string& label, bool required,
                    const std::string& fallback = "") {
    // Absent, null and empty text are treated alike, so a form may send a blank field instead of
    // leaving it out.
    auto it = body.find(name);
    if (it == body.end() || it->is_null() || (it->is_string() && it->get<std::string>().empty())) {
        // A non-empty fallback satisfies a required date: the refund's entry_date passes today and
        // so is never reported missing, while bill_date passes none and must be sent.
        if (required && fallback.empty()) books::add_error(errors, name, "The " + label + " field is required.");
        return fallback;
    }
    if (!it->is_string() || !real_date(it->get<std::string>())) {
        books::add_error(errors, name, "The " + label + " must be a date (yyyy-mm-dd).");
        // Empty after an error, which lets callers skip their own comparisons on a date that was
        // already refused.
        return {};
    }
    // Dates stay yyyy-mm-dd text, whose alphabetical order is also calendar order; the callers
    // compare them with plain < and >.
    return it->get<std::string>();
}

// The amount: a JSON number above 0 (a typed "1,200" is text and refused, never read as 0).
int64_t amount_in(const json& body, json& errors) {
    auto it = body.find("amount");
    if (it == body.end() || it->is_null()) {
        books::add_error(errors, "amount", "The amount field is required.");
        return 0;
    }
    // Reports text, other non-numbers and amounts over the limit itself, and returns 0 in those
    // cases.
    const int64_t paise = books::money_member(body, "amount", 0, errors, "amount");
    // Tested after rounding to paise, so 0.004 rupees becomes 0 and is refused although the number
    // sent was above 0.
    if (!errors.contains("amount") && paise <= 0) books::add_error(errors, "amount", "The amount must be above 0.");
    return paise;
}

// What an entry needs of its party: the name is copied into the register row, and the account is
// the ledger account id that the voucher line posts to.
struct Party {
    int64_t id = 0;
    int64_t account = 0;
    std::string name;
};

// The party of the company of `party_type`, with its ledger account; an error under `field`
// when it is missing, of another company or of the other kind.
std::optional<Party> party_in(Db& db, int64_t company, const json& body, const char* field,
                              const std::string& party_type, json& errors) {
    const std::string kind = party_type == "customer" ? "customer" : "supplier";
    // An empty result means either nothing was sent or the value was no integer. The second case
    // has already left an error under the field, which is how the next check tells them apart.
    const auto id = books::id_in(body, field, errors, "The selected " + kind + " is invalid.");
    if (!id) {
        if (!errors.contains(field)) books::add_error(errors, field, "Choose the " + kind + ".");
        return std::nullopt;
    }
    // The company is part of the search, so another company's party gets the same answer as one
    // that does not exist.
    auto s = db.prepare("SELECT COALESCE(json_extract(body, '$.name'), '') FROM records WHERE collection = ? AND company_id = ? AND id = ?");
    // Parties are kept in records under the plural of their type: customer is looked up in the
    // collection customers.
    s.bind(1, party_type + "s").bind(2, company).bind(3, *id);
    if (!s.step()) {
        books::add_error(errors, field, "The selected " + kind + " is invalid.");
        return std::nullopt;
    }
    Party p{*id, 0, s.text(0)};
    // party_account opens the ledger account when the party has none yet, so this lookup may
    // insert rows and belongs inside a write.
    if (auto account = party_account(db, company, party_type, *id)) p.account = *account;
    else {
        books::add_error(errors, field, "The selected " + kind + " is invalid.");
        return std::nullopt;
    }
    return p;
}

// ---- cheque refunds -------------------------------------------------------------------

const char* kRefundColumns =
    "id, entry_no, entry_date, customer_id, customer_name, cheque_no, cheque_date, bank_name, amount, remarks, status, "
    "cancel_reason, voucher_id, created_at";

// Reads by position, so the numbers must follow the order of kRefundColumns; a column added in the
// middle there shifts those after it. The customer's name is the copy taken when the entry was
// made, not the present one.
json refund_row(Stmt& s) {
    return {{"id", s.int64(0)},
            {"entry_no", s.text(1)},
            {"entry_date", s.text(2)},
            {"customer_id", s.int64(3)},
            {"customer", {{"name", s.text(4)}}},
            {"cheque_no", s.text(5)},
            {"cheque_date", opt_json(s, 6)},
            {"bank_name", opt_json(s, 7)},
            {"amount", rupees(s.int64(8))},
            {"remarks", opt_json(s, 9)},
            {"status", s.text(10)},
            {"cancel_reason", opt_json(s, 11)},
            {"voucher_id", s.is_null(12) ? json() : json(s.int64(12))},
            {"created_at", s.text(13)}};
}

// Empty for an unknown id and for an entry of another company alike; cancel_refund turns both into
// a 404.
std::optional<json> find_refund(Db& db, int64_t company, int64_t id) {
    auto s = db.prepare(std::string("SELECT ") + kRefundColumns + " FROM cheque_refunds WHERE company_id = ? AND id = ?");
    s.bind(1, company).bind(2, id);
    if (!s.step()) return std::nullopt;
    return refund_row(s);
}

json list_refunds(Db& db, const Principal& who, const httplib::Request& req) {
    const int64_t page = int_param(req, "page", 1, 1, 1000000);
    const int64_t per_page = int_param(req, "per_page", 25, 1, 500);
    const std::string search = req.get_param_value("search");
    // Shared by the count and the page query, so the total counts the same rows that are paged
    // through. An empty search switches the text condition off.
    const std::string where =
        " FROM cheque_refunds WHERE company_id = :company AND (:search = '' OR entry_no LIKE :like ESCAPE '\\' OR "
        "customer_name LIKE :like ESCAPE '\\' OR cheque_no LIKE :like ESCAPE '\\')";
    // Both statements name the same parameters, so one lambda fills them; the limit and offset
    // exist in the page query alone and are bound there.
    auto bind = [&](Stmt& s) { s.bind(":company", who.company_id).bind(":search", search).bind(":like", like_pattern(search)); };
    auto count = db.prepare("SELECT COUNT(*)" + where);
    bind(count);
    count.step();
    const int64_t total = count.int64(0);
    // The id settles the order of entries of the same day; without it a row could appear on two
    // pages or on none.
    auto s = db.prepare(std::string("SELECT ") + kRefundColumns + where + " ORDER BY entry_date DESC, id DESC LIMIT :limit OFFSET :offset");
    bind(s);
    // Page 3 with 25 rows a page skips 50 rows.
    s.bind(":limit", per_page).bind(":offset", (page - 1) * per_page);
    json rows = json::array();
    while (s.step()) rows.push_back(refund_row(s));
    return page_answer(std::move(rows), total, page, per_page);
}

// Validation runs to the end before anything is refused, so the caller learns of all wrong fields
// at once. The register row, the voucher and the link between them are written through the one Db
// passed in.
json create_refund(Db& db, const Principal& who, const json& body, const ShopTime& at) {
    json errors = json::object();
    const auto party = party_in(db, who.company_id, body, "customer_id", "customer", errors);
    const int64_t amount = amount_in(body, errors);
    const std::string entry_date = date_in(body, "entry_date", errors, "date", true, at.today);
    // Skipped for an empty date, which has its own error by then.
    if (!entry_date.empty() && entry_date > at.today) books::add_error(errors, "entry_date", "The date cannot be after today.");
    const std::string cheque_date = date_in(body, "cheque_date", errors, "cheque date", false);
    const std::string cheque_no = books::text_in(body, "cheque_no", errors, "cheque number", 50);
    const std::string bank = books::text_in(body, "bank_name", errors, "bank", 200);
    const std::string remarks = books::text_in(body, "remarks", errors, "remarks", 500);
    // Throws when there are errors. Past this line party surely holds a value, since party_in
    // leaves an error whenever it returns nothing; the dereferences below rely on that.
    if (!errors.empty()) books::refuse(errors);
    // Placed after the refusal so that it receives a real date, and before the first insert.
    ensure_day_open(db, who.company_id, who.branch_id, entry_date, "entry_date");

    const auto [seq, entry_no] = next_number(db, "cheque_refunds", who.company_id, "CHQ");
    const std::string now = iso_time(at.t);
    db.prepare(
          "INSERT INTO cheque_refunds(company_id, seq, entry_no, entry_date, customer_id, customer_name, cheque_no, "
          "cheque_date, bank_name, amount, remarks, status, user_id, created_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'active', ?, ?)")
        .bind_all({who.company_id, seq, entry_no, entry_date, party->id, party->name, cheque_no, opt_text(cheque_date),
                   opt_text(bank), amount, opt_text(remarks), who.user_id > 0 ? SqlValue(who.user_id) : SqlValue(nullptr), now})
        .run();
    // Has to be read before the voucher is posted, because the inserts made there move the
    // connection's last row id.
    const int64_t id = db.last_insert_id();
    VoucherPost v;
    v.type = "payment";
    v.date = entry_date;
    v.narration = "Cheque paid back " + entry_no + (cheque_no.empty() ? "" : ", cheque " + cheque_no);
    v.reference_type = kRefundReference;
    v.reference_id = id;
    // May be empty; post_voucher stores an empty reference as NULL.
    v.reference = cheque_no;
    v.mode = "cheque";
    v.party_type = "customer";
    v.party_id = party->id;
    // The customer is debited and the bank credited with the same amount: 500 rupees paid back
    // gives 50000 paise on both sides, which is what the balance check in post_voucher demands.
    v.lines = {{party->account, amount, 0, ""}, {system_account(db, who.company_id, "bank"), 0, amount, ""}};
    const PostedVoucher posted = post_voucher(db, who, v, now);
    // The link can be set only now, as the voucher did not exist when the row was inserted.
    db.prepare("UPDATE cheque_refunds SET voucher_id = ? WHERE id = ?").bind(1, posted.id).bind(2, id).run();
    // Read back so that the answer has the stored form, including the voucher id; the row was
    // inserted above, so the optional is not empty.
    return *find_refund(db, who.company_id, id);
}

// The entry stays in the register as cancelled, with its reason. The money is undone by a
// reversing voucher, not by deleting the first one.
json cancel_refund(Db& db, const Principal& who, int64_t id, const json& body, const ShopTime& at) {
    json errors = json::object();
    const std::string reason = books::text_in(body, "reason", errors, "reason", 500);
    if (reason.empty() && !errors.contains("reason")) books::add_error(errors, "reason", "Give the reason for cancelling.");
    if (!errors.empty()) books::refuse(errors);
    auto row = find_refund(db, who.company_id, id);
    if (!row) throw ApiError(404, "Not found.");
    // Without this check a second cancel would find no voucher left to reverse, yet would
    // overwrite the first reason and time.
    if ((*row)["status"] == "cancelled") throw invalid("id", "Entry " + (*row)["entry_no"].get<std::string>() + " is already cancelled.");
    const std::string now = iso_time(at.t);
    // The reversal carries today's date, not the date of the entry, so the balances of earlier
    // days stay as they were.
    reverse_vouchers_of(db, who, kRefundReference, id, at.today, now);
    // The id alone is enough here, because find_refund has already matched it to the company.
    db.prepare("UPDATE cheque_refunds SET status = 'cancelled', cancel_reason = ?, cancelled_at = ? WHERE id = ?")
        .bind_all({reason, now, id})
        .run();
    return *find_refund(db, who.company_id, id);
}

// ---- opening bills ---------------------------------------------------------------------

const char* kBillColumns =
    "id, entry_no, bill_type, party_id, party_name, bill_no, bill_date, due_date, amount, paid_amount, remarks, voucher_id, "
    "created_at";

// Positions follow kBillColumns. Amount and paid_amount leave as rupees, which is why delete_bill
// reads paid_amount as a double.
json bill_row(Stmt& s) {
    return {{"id", s.int64(0)},
            {"entry_no", s.text(1)},
            {"bill_type", s.text(2)},
            {"party_id", s.int64(3)},
            {"party_name", s.text(4)},
            {"bill_no", s.text(5)},
            {"bill_date", s.text(6)},
            {"due_date", opt_json(s, 7)},
            {"amount", rupees(s.int64(8))},
            {"paid_amount", rupees(s.int64(9))},
            {"remarks", opt_json(s, 10)},
            {"voucher_id", s.is_null(11) ? json() : json(s.int64(11))},
            {"created_at", s.text(12)}};
}

std::optional<json> find_bill(Db& db, int64_t company, int64_t id) {
    auto s = db.prepare(std::string("SELECT ") + kBillColumns + " FROM opening_bills WHERE company_id = ? AND id = ?");
    s.bind(1, company).bind(2, id);
    if (!s.step()) return std::nullopt;
    return bill_row(s);
}

json list_bills(Db& db, const Principal& who, const httplib::Request& req) {
    // Empty when the parameter is absent, and the condition on :type then lets both kinds through.
    const std::string type = books::choice_param(req, "type", kBillTypes, "The type must be purchase or sales.");
    const int64_t page = int_param(req, "page", 1, 1, 1000000);
    const int64_t per_page = int_param(req, "per_page", 25, 1, 500);
    const std::string search = req.get_param_value("search");
    const std::string where =
        " FROM opening_bills WHERE company_id = :company AND (:type = '' OR bill_type = :type) AND (:search = '' OR "
        "party_name LIKE :like ESCAPE '\\' OR bill_no LIKE :like ESCAPE '\\')";
    auto bind = [&](Stmt& s) {
        s.bind(":company", who.company_id).bind(":type", type).bind(":search", search).bind(":like", like_pattern(search));
    };
    auto count = db.prepare("SELECT COUNT(*)" + where);
    bind(count);
    count.step();
    const int64_t total = count.int64(0);
    auto s = db.prepare(std::string("SELECT ") + kBillColumns + where + " ORDER BY bill_date DESC, id DESC LIMIT :limit OFFSET :offset");
    bind(s);
    s.bind(":limit", per_page).bind(":offset", (page - 1) * per_page);
    json rows = json::array();
    while (s.step()) rows.push_back(bill_row(s));
    return page_answer(std::move(rows), total, page, per_page);
}

// Follows the same steps as create_refund, but the bill type decides both the kind of party and
// which side of the voucher the party stands on.
json create_bill(Db& db, const Principal& who, const json& body, const ShopTime& at) {
    json errors = json::object();
    // A missing type, or one that is not text, becomes an empty string and fails the list check
    // below, so one message covers all these cases.
    const std::string type = body.contains("bill_type") && body["bill_type"].is_string() ? body["bill_type"].get<std::string>() : "";
    // Looked up only under a valid type, because the type picks the collection to search. Under an
    // invalid one it stays empty, and the error recorded stops the function before it is used.
    std::optional<Party> party;
    if (!books::one_of(kBillTypes, type)) books::add_error(errors, "bill_type", "The bill type must be purchase or sales.");
    else party = party_in(db, who.company_id, body, "party_id", type == "sales" ? "customer" : "supplier", errors);
    const std::string bill_no = books::text_in(body, "bill_no", errors, "bill number", 50);
    if (bill_no.empty() && !errors.contains("bill_no")) books::add_error(errors, "bill_no", "The bill number field is required.");
    const std::string bill_date = date_in(body, "bill_date", errors, "bill date", true);
    if (!bill_date.empty() && bill_date > at.today) books::add_error(errors, "bill_date", "The bill date cannot be after today.");
    const std::string due_date = date_in(body, "due_date", errors, "due date", false);
    // Compared only when both dates were accepted; a bill due on its own date passes.
    if (!due_date.empty() && !bill_date.empty() && due_date < bill_date)
        books::add_error(errors, "due_date", "The due date cannot be before the bill date.");
    const int64_t amount = amount_in(body, errors);
    const std::string remarks = books::text_in(body, "remarks", errors, "remarks", 500);
    if (!errors.empty()) books::refuse(errors);

    const auto [seq, entry_no] = next_number(db, "opening_bills", who.company_id, "OB");
    const std::string now = iso_time(at.t);
    db.prepare(
          "INSERT INTO opening_bills(company_id, seq, entry_no, bill_type, party_id, party_name, bill_no, bill_date, "
          "due_date, amount, paid_amount, remarks, user_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?)")
        .bind_all({who.company_id, seq, entry_no, type, party->id, party->name, bill_no, bill_date, opt_text(due_date), amount,
                   opt_text(remarks), who.user_id > 0 ? SqlValue(who.user_id) : SqlValue(nullptr), now})
        .run();
    const int64_t id = db.last_insert_id();
    const bool sales = type == "sales";
    // Stands in for the sale or purchase made before the books began, so that the bill changes
    // what the party owes without counting as present income or expense.
    const int64_t adjustment = system_account(db, who.company_id, "opening_adjustment");
    VoucherPost v;
    v.type = "journal";
    v.date = bill_date;
    v.narration = std::string("Opening ") + (sales ? "sales" : "purchase") + " bill " + bill_no + " (" + entry_no + ")";
    v.reference_type = kOpeningBillReference;
    v.reference_id = id;
    v.party_type = sales ? "customer" : "supplier";
    v.party_id = party->id;
    // A sales bill of 1200 rupees debits the customer 120000 paise and credits the adjustment
    // account; a purchase bill of that size debits the adjustment and credits the supplier.
    v.lines = {{sales ? party->account : adjustment, amount, 0, ""}, {sales ? adjustment : party->account, 0, amount, ""}};
    const PostedVoucher posted = post_voucher(db, who, v, now);
    db.prepare("UPDATE opening_bills SET voucher_id = ? WHERE id = ?").bind(1, posted.id).bind(2, id).run();
    return *find_bill(db, who.company_id, id);
}

void delete_bill(Db& db, const Principal& who, int64_t id, const ShopTime& at) {
    auto row = find_bill(db, who.company_id, id);
    if (!row) throw ApiError(404, "Not found.");
    // The check comes before any write, so a partly settled bill keeps both its row and its
    // voucher.
    if ((*row)["paid_amount"].get<double>() > 0)
        throw invalid("id", "Opening bill " + (*row)["bill_no"].get<std::string>() + " is partly settled and cannot be deleted.");
    // The voucher and its reversal both stay in the books after the bill is gone. The table's
    // AUTOINCREMENT keeps SQLite from giving the id to a later bill, so these references cannot
    // match a new one.
    reverse_vouchers_of(db, who, kOpeningBillReference, id, at.today, iso_time(at.t));
    db.prepare("DELETE FROM opening_bills WHERE id = ?").bind(1, id).run();
}

}  // namespace

// Makes create_bill, local to its unnamed namespace, callable from outside with the same checks
// and posting as the route.
json create_opening_bill(Db& db, const Principal& who, const json& body, const ShopTime& at) {
    return create_bill(db, who, body, at);
}

// The handlers keep a reference to the store, which must therefore outlive the routes, and a copy
// of the clock. The lists ask for the writing right too.
void register_account_registers(Router& router, Store& store, Clock clock) {
    router.get("/cheque-refunds", Access::rights(books::kWriters), [&store](Call& c) {
        return store.read([&](Db& db) { return list_refunds(db, c.user(), c.req); });
    });
    router.post("/cheque-refunds", Access::rights(books::kWriters), [&store, clock](Call& c) {
        // Parsed before the write is opened, so a malformed body is refused without starting one.
        const json body = c.body();
        // Taken once, so the date limits, the voucher's date and created_at of one request agree.
        const ShopTime at = clock.now();
        json row = store.write([&](Db& db) { return create_refund(db, c.user(), body, at); });
        // Reached only when the write did not throw; a refusal carries its own status in the
        // ApiError.
        c.status = 201;
        return json{{"data", row}};
    });
    router.post("/cheque-refunds/(\\d+)/cancel", Access::rights(books::kWriters), [&store, clock](Call& c) {
        const json body = c.body();
        const int64_t id = c.id();
        const ShopTime at = clock.now();
        json row = store.write([&](Db& db) { return cancel_refund(db, c.user(), id, body, at); });
        return json{{"data", row}};
    });
    router.get("/opening-bills", Access::rights(books::kWriters), [&store](Call& c) {
        return store.read([&](Db& db) { return list_bills(db, c.user(), c.req); });
    });
    router.post("/opening-bills", Access::rights(books::kWriters), [&store, clock](Call& c) {
        const json body = c.body();
        const ShopTime at = clock.now();
        json row = store.write([&](Db& db) { return create_bill(db, c.user(), body, at); });
        c.status = 201;
        return json{{"data", row}};
    });
    router.del("/opening-bills/(\\d+)", Access::rights(books::kWriters), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const ShopTime at = clock.now();
        store.write([&](Db& db) { delete_bill(db, c.user(), id, at); });
        return json{{"message", "Deleted."}};
    });
}

std::vector<Migration> account_register_migrations() {
    // Numbered after the accounts migration (6101), whose vouchers table both tables refer to.
    // UNIQUE (company_id, seq) backs next_number: a repeated number fails instead of being stored
    // twice. The CHECK on amount repeats the rule of amount_in, so it also holds for inserts that
    // do not pass through it.
    return {{6102, "cheque refunds and opening bills", R"sql(
CREATE TABLE cheque_refunds (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  seq INTEGER NOT NULL,
  entry_no TEXT NOT NULL,
  entry_date TEXT NOT NULL,
  customer_id INTEGER NOT NULL,
  customer_name TEXT NOT NULL,
  cheque_no TEXT NOT NULL DEFAULT '',
  cheque_date TEXT,
  bank_name TEXT,
  amount INTEGER NOT NULL CHECK (amount > 0),
  remarks TEXT,
  status TEXT NOT NULL DEFAULT 'active',
  cancel_reason TEXT,
  cancelled_at TEXT,
  voucher_id INTEGER REFERENCES vouchers(id),
  user_id INTEGER,
  created_at TEXT NOT NULL,
  UNIQUE (company_id, seq)
);
CREATE INDEX cheque_refunds_by_date ON cheque_refunds(company_id, entry_date, id);
CREATE TABLE opening_bills (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  seq INTEGER NOT NULL,
  entry_no TEXT NOT NULL,
  bill_type TEXT NOT NULL CHECK (bill_type IN ('purchase', 'sales')),
  party_id INTEGER NOT NULL,
  party_name TEXT NOT NULL,
  bill_no TEXT NOT NULL,
  bill_date TEXT NOT NULL,
  due_date TEXT,
  amount INTEGER NOT NULL CHECK (amount > 0),
  paid_amount INTEGER NOT NULL DEFAULT 0,
  remarks TEXT,
  voucher_id INTEGER REFERENCES vouchers(id),
  user_id INTEGER,
  created_at TEXT NOT NULL,
  UNIQUE (company_id, seq)
);
CREATE INDEX opening_bills_by_type ON opening_bills(company_id, bill_type, bill_date, id);
)sql"}};
}

}  // namespace devserver
