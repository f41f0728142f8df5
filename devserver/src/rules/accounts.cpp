/*
 * Keeps each company's double-entry books: a chart of accounts, and vouchers whose debits equal
 * their credits. Callers get an account id from system_account, mode_account or party_account, the
 * first and last of which create what is missing, and pass lines to post_voucher, which checks
 * them all before writing. Reversals are mirror vouchers sent through that same function. A change
 * to an opening balance must be followed by balance_openings, or the openings stop adding up to
 * zero. Money is whole paise inside and rupees only in JSON. At start, missing accounts are made
 * before the routes are added.
 */
#include "rules/settlement.h"
#include "rules/accounts.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "collections.h"
#include "rules/books_input.h"
#include "rules/input_checks.h"
#include "rules/ledger.h"
#include "rules/vouchers.h"

namespace devserver {

// These texts are stored in vouchers.reference_type and matched by equality, so a changed one
// would no longer find the vouchers posted under the old text.
const char* const kSaleReference = "App\\Models\\Sale";
const char* const kPurchaseReference = "App\\Models\\Purchase";
const char* const kSaleReturnReference = "App\\Models\\SaleReturn";

// One right of the list is enough, so whoever may post vouchers may also read the accounts without
// holding the viewing right.
const std::vector<std::string> books::kReaders = {"accounts.view", "accounts.voucher"};
const std::vector<std::string> books::kWriters = {"accounts.voucher"};

// A type listed here needs an entry in kPrefixes as well: post_voucher checks this list and then
// calls kPrefixes.at, which throws for a missing key.
const std::vector<std::string> kVoucherTypes = {"receipt", "payment",     "expense",        "journal",        "contra",
                                                "sale",    "purchase",    "sale_return",    "purchase_return"};


namespace {

// The same five words as in the CHECK on accounts.type; the two have to change together.
const std::vector<std::string> kAccountTypes = {"asset", "liability", "equity", "income", "expense"};
constexpr int64_t kMostPaise = 100000000000;  // 1,000,000,000 rupees on one line

// A row of the fixed chart that ensure_system_accounts creates in every company it is given.
struct SystemAccount {
    // The name the code looks the account up by, stored as system_key; code and name are what
    // people see.
    const char* key;
    // The code asked for, not a promise: free_code adds a suffix when the company already uses it.
    const char* code;
    const char* name;
    const char* type;
    // A group holds other accounts and cannot take voucher lines itself.
    bool group;
    // The key of the parent group, or an empty string for an account at the top.
    const char* parent;
};

// Parents come before their children.
const SystemAccount kSystemAccounts[] = {
    {"cash_bank", "1000", "Cash and Bank", "asset", true, ""},
    {"cash", "1001", "Cash-in-hand", "asset", false, "cash_bank"},
    {"bank", "1002", "Bank", "asset", false, "cash_bank"},
    {"sundry_debtors", "1100", "Sundry Debtors", "asset", true, ""},
    {"gst_input", "1200", "GST Input", "asset", false, ""},
    {"sundry_creditors", "2000", "Sundry Creditors", "liability", true, ""},
    {"gst_output", "2100", "GST Output", "liability", false, ""},
    {"tds_payable", "2200", "TDS Payable", "liability", false, ""},
    {"opening_adjustment", "3000", "Opening Balance Adjustment", "equity", false, ""},
    {"sales", "4000", "Sales", "income", false, ""},
    {"purchase", "5000", "Purchase", "expense", false, ""},
    {"discount", "5100", "Discount", "expense", false, ""},
    {"round_off", "5200", "Round Off", "expense", false, ""},
    {"stock_loss", "5300", "Stock Adjustment / Loss", "expense", false, ""},
    {"expenses", "6000", "Expenses", "expense", true, ""},
    {"rent", "6001", "Rent", "expense", false, "expenses"},
    {"salary", "6002", "Salary", "expense", false, "expenses"},
    {"electricity", "6003", "Electricity", "expense", false, "expenses"},
};

// The prefix of the printed number. Each type counts separately within a company, so RV-00001 and
// PV-00001 can both exist.
const std::map<std::string, std::string> kPrefixes = {
    {"receipt", "RV"}, {"payment", "PV"},  {"expense", "EV"},      {"journal", "JV"},         {"contra", "CV"},
    {"sale", "SV"},    {"purchase", "PUV"}, {"sale_return", "SRV"}, {"purchase_return", "PRV"}};

// Gives the first column of the first row, or nothing when no row matches; drop_party_account uses
// it with SELECT 1 as a plain existence test.
std::optional<int64_t> find_id(Db& db, const std::string& sql, const std::vector<SqlValue>& values) {
    auto s = db.prepare(sql);
    s.bind_all(values);
    if (!s.step()) return std::nullopt;
    return s.int64(0);
}

// `base`, else `base-2`, `base-3`… : the first code not taken in the company.
std::string free_code(Db& db, int64_t company, const std::string& base) {
    for (int n = 1;; ++n) {
        // If an account with the code 1001 exists already, Cash-in-hand is created as 1001-2, and
        // as 1001-3 if that is taken too.
        const std::string code = n == 1 ? base : base + "-" + std::to_string(n);
        // Compares without regard to case, as the unique index accounts_code does; an exact
        // comparison could choose a code that the insert then rejects.
        if (!find_id(db, "SELECT id FROM accounts WHERE company_id = ? AND code = ? COLLATE NOCASE", {company, code}))
            return code;
    }
}

int64_t insert_account(Db& db, int64_t company, const std::string& code, const std::string& name,
                       const std::string& type, std::optional<int64_t> parent, int64_t opening, bool group,
                       const std::string& party_type, int64_t party_id, const std::string& system_key,
                       const std::string& now) {
    // Empty party and system keys become NULL, which keeps ordinary accounts out of the partial
    // unique indexes on those columns. The party id is stored only together with a party type.
    db.prepare(
          "INSERT INTO accounts(company_id, code, name, type, parent_id, opening_balance, is_group, is_active, "
          "party_type, party_id, system_key, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?)")
        .bind_all({company, free_code(db, company, code), name, type, parent ? SqlValue(*parent) : SqlValue(nullptr),
                   opening, int64_t{group}, party_type.empty() ? SqlValue(nullptr) : SqlValue(party_type),
                   party_type.empty() ? SqlValue(nullptr) : SqlValue(party_id),
                   system_key.empty() ? SqlValue(nullptr) : SqlValue(system_key), now, now})
        .run();
    return db.last_insert_id();
}

// Looks up and never creates. ensure_system_accounts depends on that, because system_account would
// call back into it for a missing key.
std::optional<int64_t> system_account_id(Db& db, int64_t company, const std::string& key) {
    return find_id(db, "SELECT id FROM accounts WHERE company_id = ? AND system_key = ?", {company, key});
}

void ensure_system_accounts(Db& db, int64_t company, const std::string& now) {
    for (const auto& a : kSystemAccounts) {
        // Existing accounts are passed over untouched, so a repeated call adds just what is
        // missing, such as a row newly added to the table.
        if (system_account_id(db, company, a.key)) continue;
        std::optional<int64_t> parent;
        // Works because the parent was inserted earlier in this loop or existed before; were a
        // child listed first, it would be stored without a parent.
        if (*a.parent) parent = system_account_id(db, company, a.parent);
        insert_account(db, company, a.code, a.name, a.type, parent, 0, a.group, "", 0, a.key, now);
    }
}

// Every account's opening balance has its counter-entry on Opening Balance Adjustment, whose
// own opening is the other accounts' openings with the sign turned: a new, changed or
// dropped opening moves it by the difference, so the books balance from their first day.
void balance_openings(Db& db, int64_t company) {
    // May create the account first, so the update below has a row to change.
    const int64_t adjustment = system_account(db, company, "opening_adjustment");
    // Computed afresh from the other accounts, so running it twice gives the same result. Openings
    // of 50000 and -20000 paise set the adjustment to -30000, and the sum over all accounts is 0.
    // Its own row is left out of the sum, since its old value would distort the new one.
    db.prepare(
          "UPDATE accounts SET opening_balance = -(SELECT COALESCE(SUM(o.opening_balance), 0) FROM accounts o WHERE "
          "o.company_id = ?1 AND o.id <> ?2) WHERE id = ?2")
        .bind(1, company)
        .bind(2, adjustment)
        .run();
}

json read_body(const std::string& text) {
    // The false argument turns parse exceptions off: broken text gives a discarded value, which is
    // no object. A damaged record then reads as a party without a name or opening balance instead
    // of stopping the whole run of ensure_books.
    json body = json::parse(text, nullptr, false);
    return body.is_object() ? body : json::object();
}

std::optional<json> party_record(Db& db, int64_t company, const std::string& party_type, int64_t party_id) {
    // The collection name is built from the type, so other types end here before a query is made.
    if (party_type != "customer" && party_type != "supplier") return std::nullopt;
    auto s = db.prepare("SELECT body FROM records WHERE collection = ? AND company_id = ? AND id = ?");
    s.bind(1, party_type + "s").bind(2, company).bind(3, party_id);
    if (!s.step()) return std::nullopt;
    return read_body(s.text(0));
}

// A missing member and one that is not text both read as empty, which makes the callers fall back
// to a name built from the id.
std::string text_member(const json& body, const char* name) {
    auto it = body.find(name);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A party's opening balance in paise (positive: the party owes the shop, a debit).
int64_t party_opening(const json& party) {
    auto it = party.find("opening_balance");
    if (it == party.end() || !it->is_number()) return 0;
    const double v = it->get<double>();
    // The bound of 1,000,000,000 rupees comes before the conversion and keeps the cast to int64 in
    // range; a value beyond it counts as 0.
    return std::isfinite(v) && std::abs(v) <= 1e9 ? to_paise(v) : 0;
}

// Expects that the party has no account yet: a second one would break the unique index
// accounts_party. The callers check for that first.
int64_t make_party_account(Db& db, int64_t company, const std::string& party_type, int64_t party_id,
                           const json& party, const std::string& now) {
    const bool customer = party_type == "customer";
    // Customers are assets under Sundry Debtors and suppliers are liabilities under Sundry
    // Creditors. The opening balance keeps its sign in both cases, positive meaning a debit.
    const int64_t parent = system_account(db, company, customer ? "sundry_debtors" : "sundry_creditors");
    std::string name = text_member(party, "name");
    // The name column may not be NULL and an empty name would show nothing, so customer 12 without
    // a name becomes Customer #12.
    if (name.empty()) name = (customer ? "Customer #" : "Supplier #") + std::to_string(party_id);
    const int64_t opening = party_opening(party);
    const int64_t id = insert_account(db, company, (customer ? "C-" : "S-") + std::to_string(party_id), name,
                                      customer ? "asset" : "liability", parent, opening, false, party_type, party_id,
                                      "", now);
    // An opening of 0 leaves the sum of the openings unchanged, so the update can be saved.
    if (opening != 0) balance_openings(db, company);
    return id;
}

}  // namespace

namespace books {

bool one_of(const std::vector<std::string>& list, const std::string& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// The first message under a field stays and later ones are dropped, so a caller can go on checking
// after a failure without piling up follow-on errors.
void add_error(json& errors, const std::string& field, const std::string& message) {
    if (!errors.contains(field)) errors[field] = json::array({message});
}

// Needs at least one error, since it reads the first entry. JSON objects keep their keys sorted,
// so with errors under amount and customer_id the headline message is the one for amount; the full
// set goes along with it.
void refuse(const json& errors) {
    throw ApiError(422, errors.begin().value()[0].get<std::string>(), {}, errors);
}

// A query parameter that must be one of `allowed` when sent.
std::string choice_param(const httplib::Request& req, const char* name, const std::vector<std::string>& allowed,
                         const std::string& message) {
    const std::string v = req.get_param_value(name);
    // Throws at once instead of collecting, as there is no list of errors for query parameters. An
    // absent parameter comes back as an empty string, which the list queries take as no filter.
    if (!v.empty() && !one_of(allowed, v)) throw invalid(name, message);
    return v;
}

// A money member in paise: `fallback` when absent or null; a 422 under its name when it is not
// a number within ten crore either way.
int64_t money_member(const json& body, const char* name, int64_t fallback, json& errors, const std::string& label) {
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) return fallback;
    // Text such as "1200" is refused, not converted.
    if (!it->is_number() || !std::isfinite(it->get<double>())) {
        add_error(errors, name, "The " + label + " must be a number.");
        // The 0 after an error is a placeholder; callers have to look at errors before trusting
        // the amount.
        return 0;
    }
    const double v = it->get<double>();
    // Checked in rupees before the conversion, so the product in to_paise cannot leave the range
    // of int64.
    if (std::abs(v) > 100000000) {
        add_error(errors, name, "The " + label + " may be at most 10,00,00,000.");
        return 0;
    }
    return to_paise(v);
}

std::string text_in(const json& body, const char* name, json& errors, const std::string& label, size_t most) {
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) return {};
    if (!it->is_string()) {
        add_error(errors, name, "The " + label + " must be text.");
        return {};
    }
    // Trimmed before the length is measured and before callers test for empty, so surrounding
    // blanks do not count towards the limit.
    std::string v = trim_blanks(it->get<std::string>());
    // The long text is still returned; it is the recorded error that stops the caller from storing
    // it.
    if (v.size() > most) add_error(errors, name, "The " + label + " may not be greater than " + std::to_string(most) + " characters.");
    return v;
}

// Nothing is returned both for an absent id and for one of the wrong type. Only the second leaves
// an error, so an optional id needs no further check while a required one has to test for both.
std::optional<int64_t> id_in(const json& body, const char* name, json& errors, const std::string& message) {
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) return std::nullopt;
    // Asks for a JSON integer: 12 passes, while 12.0 and "12" are refused.
    if (!it->is_number_integer()) {
        add_error(errors, name, message);
        return std::nullopt;
    }
    return it->get<int64_t>();
}

}  // namespace books

// The sign is split off first, because dividing a negative number would leave a minus in the
// remainder or lose it from the whole part: -5 prints as -0.05 and -12345 as -123.45.
std::string paise_text(int64_t p) {
    char out[48];
    const int64_t a = p < 0 ? -p : p;
    std::snprintf(out, sizeof out, "%s%lld.%02lld", p < 0 ? "-" : "", static_cast<long long>(a / 100),
                  static_cast<long long>(a % 100));
    return out;
}

// Rounds to the nearest paisa with halves going up. The tiny addition makes up for decimals that a
// double stores slightly low: 1.005 times 100 would give 100.49999999999999 and round to 100, but
// with it the result is 101. Negative halves also move up, so -0.125 gives -12.
int64_t to_paise(double rupees) {
    if (!std::isfinite(rupees)) return 0;
    return static_cast<int64_t>(std::floor((rupees + 0x1p-52) * 100 + 0.5));
}

double rupees(int64_t p) { return static_cast<double>(p) / 100 + 0.0; }

// Finds the account or, for a company that lacks it, creates the missing part of the chart and
// looks again. Because it may insert, a caller in a read must be sure that the account exists.
int64_t system_account(Db& db, int64_t company, const std::string& key) {
    if (auto id = system_account_id(db, company, key)) return *id;
    ensure_system_accounts(db, company, iso_time(std::time(nullptr)));
    if (auto id = system_account_id(db, company, key)) return *id;
    // The key is then not in kSystemAccounts at all. That is a mistake in the calling code, not in
    // a request, hence no ApiError.
    throw std::logic_error("no system account " + key);
}

// Finds the party's account or opens it from the party's record. The result is empty when the type
// is neither customer nor supplier, or the company has no such record.
std::optional<int64_t> party_account(Db& db, int64_t company, const std::string& party_type, int64_t party_id) {
    if (auto id = find_id(db, "SELECT id FROM accounts WHERE company_id = ? AND party_type = ? AND party_id = ?",
                          {company, party_type, party_id}))
        return id;
    auto party = party_record(db, company, party_type, party_id);
    if (!party) return std::nullopt;
    return make_party_account(db, company, party_type, party_id, *party, iso_time(std::time(nullptr)));
}

int64_t mode_account(Db& db, int64_t company, const std::string& mode) {
    // Cash goes to Cash-in-hand; any other mode, cheque included, goes to Bank.
    return system_account(db, company, mode == "cash" ? "cash" : "bank");
}

// Brings a company's books up to date and can be run again without adding duplicates: accounts
// that exist are skipped and the adjustment is recomputed.
void ensure_books(Db& db, int64_t company, const std::string& now) {
    ensure_system_accounts(db, company, now);
    for (const char* type : {"customer", "supplier"}) {
        // Selects the parties that have no account, so a later run does not touch those made by an
        // earlier one.
        auto s = db.prepare(
            "SELECT r.id, r.body FROM records r WHERE r.collection = ? AND r.company_id = ? AND NOT EXISTS (SELECT 1 "
            "FROM accounts a WHERE a.company_id = r.company_id AND a.party_type = ? AND a.party_id = r.id) ORDER BY r.id");
        s.bind(1, std::string(type) + "s").bind(2, company).bind(3, std::string(type));
        // Gathered before any account is made, because the inserts change the accounts table that
        // this query is still reading.
        std::vector<std::pair<int64_t, json>> missing;
        while (s.step()) missing.emplace_back(s.int64(0), read_body(s.text(1)));
        for (const auto& [id, body] : missing) make_party_account(db, company, type, id, body, now);
    }
    // Run even if no account was missing, so accounts put in by other means are counted in the
    // adjustment too.
    balance_openings(db, company);
}

void sync_party_account(Db& db, int64_t company, const std::string& party_type, int64_t party_id, const json& party,
                        const std::string& now) {
    auto id = find_id(db, "SELECT id FROM accounts WHERE company_id = ? AND party_type = ? AND party_id = ?",
                      {company, party_type, party_id});
    // A party without an account gets one from its present data, which already includes the
    // opening balance, so there is nothing left to update.
    if (!id) {
        make_party_account(db, company, party_type, party_id, party, now);
        return;
    }
    std::string name = text_member(party, "name");
    if (name.empty()) name = (party_type == "customer" ? "Customer #" : "Supplier #") + std::to_string(party_id);
    // Code, type and parent stay as they were created; name, opening balance and the active flag
    // follow the party. A missing is_active is given as true by default.
    db.prepare("UPDATE accounts SET name = ?, opening_balance = ?, is_active = ?, updated_at = ? WHERE id = ?")
        .bind_all({name, party_opening(party), int64_t{stored_flag(party, "is_active", true)}, now, *id})
        .run();
    // Not tied to the new opening being non-zero: a change from 500 rupees to 0 has to move the
    // adjustment as well.
    balance_openings(db, company);
}

void drop_party_account(Db& db, int64_t company, const std::string& party_type, int64_t party_id) {
    auto id = find_id(db, "SELECT id FROM accounts WHERE company_id = ? AND party_type = ? AND party_id = ?",
                      {company, party_type, party_id});
    // A party that never got an account has nothing in the books, so there is nothing to remove.
    if (!id) return;
    // One voucher line is enough to refuse, even if it belongs to a reversed voucher, because the
    // line refers to the account and the ledger still needs it.
    if (find_id(db, "SELECT 1 FROM voucher_lines WHERE account_id = ? LIMIT 1", {*id}))
        throw ApiError(422, "This " + party_type + " has entries in the books; mark it inactive instead.");
    db.prepare("DELETE FROM accounts WHERE id = ?").bind(1, *id).run();
    // The deleted opening balance is no longer in the sum, so its counter-entry has to go too.
    balance_openings(db, company);
}

// Checks the whole voucher, then numbers it and writes the header and its lines. It opens no
// transaction of its own; the caller's write has to cover this and whatever document the voucher
// belongs to.
PostedVoucher post_voucher(Db& db, const Principal& who, const VoucherPost& v, const std::string& now) {
    json errors = json::object();
    if (!books::one_of(kVoucherTypes, v.type)) books::add_error(errors, "type", "The selected voucher type is invalid.");
    if (!real_date(v.date)) books::add_error(errors, "date", "The date must be a date (yyyy-mm-dd).");
    if (v.lines.size() < 2) books::add_error(errors, "lines", "A voucher needs two lines at least.");
    int64_t debit = 0, credit = 0;
    for (size_t i = 0; i < v.lines.size(); ++i) {
        const PostingLine& l = v.lines[i];
        // Errors carry the position of their line, counted from 0: a wrong second account is
        // reported under lines.1.account_id.
        const std::string at = "lines." + std::to_string(i) + ".";
        // Negative amounts are sorted out first, so the next test can compare just two facts:
        // debit above 0 and credit above 0 being equal means that both sides are filled or neither
        // is.
        if (l.debit < 0 || l.credit < 0) books::add_error(errors, at + (l.debit < 0 ? "debit" : "credit"), "Amounts may not be negative.");
        else if ((l.debit > 0) == (l.credit > 0))
            books::add_error(errors, at + "debit", l.debit > 0 ? "A line takes a debit or a credit, not both." : "Enter a debit or a credit.");
        else if (l.debit > kMostPaise || l.credit > kMostPaise) books::add_error(errors, at + "debit", "The amount is too large.");
        else {
            // Refused lines are left out of the sums. That does no harm, as the sums are compared
            // only when no error was found.
            debit += l.debit;
            credit += l.credit;
        }
        // The parent is joined to learn its system key: an account directly under cash_bank may
        // take part in a contra, including one a user added below that group. The company
        // condition makes another company's account count as invalid.
        auto s = db.prepare(
            "SELECT a.is_group, COALESCE(p.system_key, '') FROM accounts a LEFT JOIN accounts p ON p.id = a.parent_id "
            "WHERE a.company_id = ? AND a.id = ?");
        s.bind(1, who.company_id).bind(2, l.account_id);
        if (!s.step()) books::add_error(errors, at + "account_id", "The selected account is invalid.");
        else if (s.int64(0)) books::add_error(errors, at + "account_id", "A group account cannot be posted to.");
        else if (v.type == "contra" && s.text(1) != "cash_bank")
            books::add_error(errors, at + "account_id", "A contra voucher moves money between cash and bank accounts only.");
    }
    // The comparison is exact because the sums are integers. Debits of 10000 and credits of 9950
    // give the message with 100.00 and 99.50.
    if (errors.empty() && debit != credit)
        books::add_error(errors, "lines", "Debits (" + paise_text(debit) + ") and credits (" + paise_text(credit) + ") differ.");
    else if (errors.empty() && debit <= 0)
        books::add_error(errors, "lines", "The voucher total must be above 0.");
    // Nothing has been written up to here, so a refused voucher uses up no number.
    if (!errors.empty()) books::refuse(errors);

    // Counts on from the highest number of this type in the company, starting at 1. UNIQUE
    // (company_id, voucher_type, seq) would reject a number given twice.
    auto next = db.prepare("SELECT COALESCE(MAX(seq), 0) + 1 FROM vouchers WHERE company_id = ? AND voucher_type = ?");
    next.bind(1, who.company_id).bind(2, v.type);
    next.step();
    const int64_t seq = next.int64(0);
    char number[48];
    // The type passed the list check above, so its prefix is present. The 42nd receipt becomes
    // RV-00042.
    std::snprintf(number, sizeof number, "%s-%05lld", kPrefixes.at(v.type).c_str(), static_cast<long long>(seq));
    auto opt = [](const std::string& s) { return s.empty() ? SqlValue(nullptr) : SqlValue(s); };
    // The total is the debit sum, which equals the credits by now. The ids of party and reference
    // are stored only beside their type, so an unset 0 never looks like a real id.
    db.prepare(
          "INSERT INTO vouchers(company_id, branch_id, voucher_type, seq, voucher_no, entry_date, narration, total, mode, "
          "reference, party_type, party_id, reference_type, reference_id, user_id, created_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind_all({who.company_id, who.branch_id > 0 ? SqlValue(who.branch_id) : SqlValue(nullptr), v.type, seq,
                   std::string(number), v.date, opt(v.narration), debit, opt(v.mode), opt(v.reference),
                   opt(v.party_type), v.party_type.empty() ? SqlValue(nullptr) : SqlValue(v.party_id),
                   opt(v.reference_type), v.reference_type.empty() ? SqlValue(nullptr) : SqlValue(v.reference_id),
                   who.user_id > 0 ? SqlValue(who.user_id) : SqlValue(nullptr), now})
        .run();
    // Read before the lines are inserted, since each of them changes the last row id.
    const int64_t id = db.last_insert_id();
    auto line = db.prepare(
        "INSERT INTO voucher_lines(voucher_id, account_id, entry_date, narration, debit, credit) VALUES (?, ?, ?, ?, ?, ?)");
    for (const PostingLine& l : v.lines) {
        // One prepared statement serves all lines and is reset before each use. The voucher's date
        // is copied to each line, where the index voucher_lines_ledger can use it to read one
        // account in date order.
        line.reset().bind_all({id, l.account_id, v.date, opt(l.narration), l.debit, l.credit});
        line.run();
    }
    return {id, number, v.type, debit};
}

// Undoes a voucher by posting its opposite; the first one keeps its lines and amounts. The date is
// the day of the reversal and is checked by post_voucher like any other.
PostedVoucher reverse_voucher(Db& db, const Principal& who, int64_t voucher_id, const std::string& date,
                              const std::string& now) {
    auto s = db.prepare(
        "SELECT voucher_type, voucher_no, is_reversed, reversal_of, reference_type, reference_id, party_type, party_id "
        "FROM vouchers WHERE company_id = ? AND id = ?");
    s.bind(1, who.company_id).bind(2, voucher_id);
    if (!s.step()) throw ApiError(404, "Not found.");
    // Two conditions in one: a voucher can be reversed once, and a reversal cannot be reversed in
    // turn.
    if (s.int64(2) || !s.is_null(3)) throw invalid("id", "Voucher " + s.text(1) + " is already reversed or is a reversal.");
    VoucherPost mirror;
    // The mirror keeps the type, so it takes the next number of the same series.
    mirror.type = s.text(0);
    mirror.date = date;
    mirror.narration = "Reversal of " + s.text(1);
    // Party and reference are carried over, so the reversal can be found from the same document as
    // the voucher it undoes.
    mirror.reference_type = s.opt_text(4).value_or("");
    mirror.reference_id = s.is_null(5) ? 0 : s.int64(5);
    mirror.party_type = s.opt_text(6).value_or("");
    mirror.party_id = s.is_null(7) ? 0 : s.int64(7);
    // Columns 1 and 2 are swapped when the mirror is filled: a line with a debit of 50000 comes
    // back with a credit of 50000, and the account's balance returns to what it was.
    auto lines = db.prepare("SELECT account_id, debit, credit, COALESCE(narration, '') FROM voucher_lines WHERE voucher_id = ? ORDER BY id");
    lines.bind(1, voucher_id);
    while (lines.step()) mirror.lines.push_back({lines.int64(0), lines.int64(2), lines.int64(1), lines.text(3)});
    // The mirror goes through the same door; a contra's accounts are cash and bank already.
    const PostedVoucher posted = post_voucher(db, who, mirror, now);
    // The two updates tie the pair together from both ends. reverse_vouchers_of relies on them to
    // pass over both vouchers from now on.
    db.prepare("UPDATE vouchers SET is_reversed = 1 WHERE id = ?").bind(1, voucher_id).run();
    db.prepare("UPDATE vouchers SET reversal_of = ? WHERE id = ?").bind(1, voucher_id).bind(2, posted.id).run();
    release_settlement(db, voucher_id);  // the bills it settled are owed again
    return posted;
}

void reverse_vouchers_of(Db& db, const Principal& who, const std::string& reference_type, int64_t reference_id,
                         const std::string& date, const std::string& now) {
    // Leaves out reversed vouchers and reversals, so calling this again for the same document
    // changes nothing. No match is no error.
    auto s = db.prepare(
        "SELECT id FROM vouchers WHERE company_id = ? AND reference_type = ? AND reference_id = ? AND is_reversed = 0 "
        "AND reversal_of IS NULL ORDER BY id");
    s.bind(1, who.company_id).bind(2, reference_type).bind(3, reference_id);
    // The ids are collected first because reverse_voucher inserts into and updates the table being
    // read.
    std::vector<int64_t> ids;
    while (s.step()) ids.push_back(s.int64(0));
    for (int64_t id : ids) reverse_voucher(db, who, id, date, now);
}

std::vector<Migration> accounts_migrations() {
    // The indexes and CHECKs repeat the rules of the code: codes unique regardless of case, one
    // account per system key and party, and one filled side per voucher line. Of old account
    // records in a company that share a code ignoring case, such as AB with id 3 and ab with id 7,
    // the one with the lowest id is carried over; then the old records are deleted. Unknown types
    // become expense.
    return {{6101, "accounts, vouchers and voucher lines", R"sql(
CREATE TABLE accounts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  type TEXT NOT NULL CHECK (type IN ('asset', 'liability', 'equity', 'income', 'expense')),
  parent_id INTEGER REFERENCES accounts(id),
  opening_balance INTEGER NOT NULL DEFAULT 0,
  is_group INTEGER NOT NULL DEFAULT 0,
  is_active INTEGER NOT NULL DEFAULT 1,
  party_type TEXT CHECK (party_type IN ('customer', 'supplier')),
  party_id INTEGER,
  system_key TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX accounts_code ON accounts(company_id, code COLLATE NOCASE);
CREATE UNIQUE INDEX accounts_system_key ON accounts(company_id, system_key) WHERE system_key IS NOT NULL;
CREATE UNIQUE INDEX accounts_party ON accounts(company_id, party_type, party_id) WHERE party_type IS NOT NULL;
CREATE TABLE vouchers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  branch_id INTEGER,
  voucher_type TEXT NOT NULL,
  seq INTEGER NOT NULL,
  voucher_no TEXT NOT NULL,
  entry_date TEXT NOT NULL,
  narration TEXT,
  total INTEGER NOT NULL CHECK (total > 0),
  mode TEXT,
  reference TEXT,
  party_type TEXT,
  party_id INTEGER,
  reference_type TEXT,
  reference_id INTEGER,
  is_reversed INTEGER NOT NULL DEFAULT 0,
  reversal_of INTEGER REFERENCES vouchers(id),
  user_id INTEGER,
  created_at TEXT NOT NULL,
  UNIQUE (company_id, voucher_type, seq)
);
CREATE INDEX vouchers_by_date ON vouchers(company_id, entry_date, id);
CREATE INDEX vouchers_by_reference ON vouchers(company_id, reference_type, reference_id);
CREATE TABLE voucher_lines (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  voucher_id INTEGER NOT NULL REFERENCES vouchers(id),
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  entry_date TEXT NOT NULL,
  narration TEXT,
  debit INTEGER NOT NULL DEFAULT 0 CHECK (debit >= 0),
  credit INTEGER NOT NULL DEFAULT 0 CHECK (credit >= 0),
  CHECK ((debit = 0) <> (credit = 0))
);
CREATE INDEX voucher_lines_ledger ON voucher_lines(account_id, entry_date, voucher_id, id);
CREATE INDEX voucher_lines_voucher ON voucher_lines(voucher_id);
-- Accounts kept until now as plain records (the budget picker's) keep their ids.
INSERT INTO accounts(id, company_id, code, name, type, is_group, is_active, created_at, updated_at)
SELECT id, company_id,
       COALESCE(NULLIF(json_extract(body, '$.code'), ''), 'A-' || id),
       COALESCE(NULLIF(json_extract(body, '$.name'), ''), 'Account ' || id),
       CASE WHEN json_extract(body, '$.type') IN ('asset', 'liability', 'equity', 'income', 'expense')
            THEN json_extract(body, '$.type') ELSE 'expense' END,
       0, 1, created_at, updated_at
FROM records r WHERE collection = 'accounts'
  AND NOT EXISTS (SELECT 1 FROM records d WHERE d.collection = 'accounts' AND d.company_id = r.company_id AND d.id < r.id
                  AND lower(COALESCE(NULLIF(json_extract(d.body, '$.code'), ''), 'A-' || d.id)) =
                      lower(COALESCE(NULLIF(json_extract(r.body, '$.code'), ''), 'A-' || r.id)));
DELETE FROM records WHERE collection = 'accounts';
)sql"}};
}

namespace {

// The company's books completed at start: what the migration could not make in SQL alone.
void complete_books(Store& store, Clock clock) {
    store.write([&](Db& db) {
        // The list is read to its end before any books are written, so the loop does not write
        // under an open query.
        std::vector<int64_t> companies;
        auto s = db.prepare("SELECT id FROM companies ORDER BY id");
        while (s.step()) companies.push_back(s.int64(0));
        // One time for the run, so all accounts made at this start share their created_at.
        const std::string now = iso_time(clock());
        for (int64_t company : companies) ensure_books(db, company, now);
    });
}

const char* kAccountColumns =
    "id, code, name, type, parent_id, opening_balance, is_group, is_active, party_type, party_id, system_key, "
    "created_at, updated_at";

// Positions follow kAccountColumns, so a change there needs the same change here. Flags stored as
// 0 or 1 leave as booleans, and the opening balance as rupees.
json account_of(Stmt& s) {
    return {{"id", s.int64(0)},
            {"code", s.text(1)},
            {"name", s.text(2)},
            {"type", s.text(3)},
            {"parent_id", s.is_null(4) ? json() : json(s.int64(4))},
            {"opening_balance", rupees(s.int64(5))},
            {"is_group", s.int64(6) != 0},
            {"is_active", s.int64(7) != 0},
            {"party_type", s.is_null(8) ? json() : json(s.text(8))},
            {"party_id", s.is_null(9) ? json() : json(s.int64(9))},
            {"system_key", s.is_null(10) ? json() : json(s.text(10))},
            {"created_at", s.text(11)},
            {"updated_at", s.text(12)}};
}

// An account of another company is not found, just like an unknown id; the route answers 404 to
// both.
std::optional<json> find_account(Db& db, int64_t company, int64_t id) {
    auto s = db.prepare(std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE company_id = ? AND id = ?");
    s.bind(1, company).bind(2, id);
    if (!s.step()) return std::nullopt;
    return account_of(s);
}

json list_accounts(Db& db, const Principal& who, const httplib::Request& req) {
    const std::string type = books::choice_param(req, "type", kAccountTypes, "The selected type is invalid.");
    const std::string parties = books::choice_param(req, "include_parties", {"0", "1", "true", "false"}, "Send 1 or 0.");
    // An absent parameter counts as no, so party accounts have to be asked for.
    const bool include_parties = parties == "1" || parties == "true";
    const int64_t page = int_param(req, "page", 1, 1, 1000000);
    const int64_t per_page = int_param(req, "per_page", 25, 1, 500);
    const std::string search = req.get_param_value("search");
    // Customer and supplier accounts are recognised by their party_type and stay hidden unless
    // :parties is 1. Empty type and search values switch their conditions off.
    const std::string where =
        " FROM accounts WHERE company_id = :company AND (:type = '' OR type = :type) AND (:parties = 1 OR party_type IS "
        "NULL) AND (:search = '' OR code LIKE :like ESCAPE '\\' OR name LIKE :like ESCAPE '\\')";
    // Used for the count and for the page, so the total and the rows obey the same filters.
    auto bind = [&](Stmt& s) {
        s.bind(":company", who.company_id).bind(":type", type).bind(":parties", int64_t{include_parties});
        s.bind(":search", search).bind(":like", like_pattern(search));
    };
    auto count = db.prepare("SELECT COUNT(*)" + where);
    bind(count);
    count.step();
    const int64_t total = count.int64(0);
    // Codes sort as text, not as numbers: 1000 comes before 200.
    auto s = db.prepare(std::string("SELECT ") + kAccountColumns + where +
                        " ORDER BY code COLLATE NOCASE, id LIMIT :limit OFFSET :offset");
    bind(s);
    s.bind(":limit", per_page).bind(":offset", (page - 1) * per_page);
    json rows = json::array();
    while (s.step()) rows.push_back(account_of(s));
    return page_answer(std::move(rows), total, page, per_page);
}

// Adds an account chosen by a user. It gets no party type and no system key, so the lookups by
// those columns never return it.
json create_account(Db& db, const Principal& who, const json& body, const std::string& now) {
    json errors = json::object();
    const std::string code = books::text_in(body, "code", errors, "code", 50);
    const std::string name = books::text_in(body, "name", errors, "account name", kNameLimit);
    if (code.empty() && !errors.contains("code")) books::add_error(errors, "code", "The code field is required.");
    if (name.empty() && !errors.contains("name")) books::add_error(errors, "name", "The account name field is required.");
    const std::string type = body.contains("type") && body["type"].is_string() ? body["type"].get<std::string>() : "";
    if (!books::one_of(kAccountTypes, type)) books::add_error(errors, "type", "The selected type is invalid.");
    const int64_t opening = books::money_member(body, "opening_balance", 0, errors, "opening balance");
    bool group = false;
    if (auto it = body.find("is_group"); it != body.end() && !it->is_null()) {
        // Accepts true and false as well as the integers 1 and 0; text such as "1" is refused.
        if (it->is_boolean()) group = it->get<bool>();
        else if (it->is_number_integer() && (*it == 0 || *it == 1)) group = *it == 1;
        else books::add_error(errors, "is_group", "The group account field must be true or false.");
    }
    const auto parent = books::id_in(body, "parent_id", errors, "The parent must be a group account.");
    // A parent is optional, but one that is sent has to exist in this company and be a group; both
    // failures share one message.
    if (parent) {
        auto s = db.prepare("SELECT is_group FROM accounts WHERE company_id = ? AND id = ?");
        s.bind(1, who.company_id).bind(2, *parent);
        if (!s.step() || !s.int64(0)) books::add_error(errors, "parent_id", "The parent must be a group account.");
    }
    // Unlike accounts made by the program, a typed code gets no suffix when it is taken. Checking
    // here gives an error under the field before the unique index could fail the insert.
    if (!code.empty() &&
        find_id(db, "SELECT id FROM accounts WHERE company_id = ? AND code = ? COLLATE NOCASE", {who.company_id, code}))
        books::add_error(errors, "code", "The code has already been taken.");
    // Groups take no voucher lines either, so amounts sit only on the accounts below them.
    if (group && opening != 0) books::add_error(errors, "opening_balance", "A group account has no opening balance.");
    if (!errors.empty()) books::refuse(errors);
    db.prepare(
          "INSERT INTO accounts(company_id, code, name, type, parent_id, opening_balance, is_group, is_active, "
          "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?)")
        .bind_all({who.company_id, code, name, type, parent ? SqlValue(*parent) : SqlValue(nullptr), opening,
                   int64_t{group}, now, now})
        .run();
    const int64_t id = db.last_insert_id();
    // Keeps the openings adding up to 0: a new opening of 10000 paise lowers the adjustment by
    // 10000.
    if (opening != 0) balance_openings(db, who.company_id);
    return *find_account(db, who.company_id, id);
}

// Reading asks for either of two rights, creating for the voucher right alone. The store is held
// by reference and must outlive the routes.
void register_account_routes(Router& router, Store& store, Clock clock) {
    router.get("/accounts", Access::rights(books::kReaders), [&store](Call& c) {
        return store.read([&](Db& db) { return list_accounts(db, c.user(), c.req); });
    });
    router.get("/accounts/(\\d+)", Access::rights(books::kReaders), [&store](Call& c) {
        auto row = store.read([&](Db& db) { return find_account(db, c.user().company_id, c.id()); });
        if (!row) throw ApiError(404, "Not found.");
        return json{{"data", *row}};
    });
    router.post("/accounts", Access::rights(books::kWriters), [&store, clock](Call& c) {
        // Parsed outside the write, so a body that is no JSON object is refused before the store
        // is involved.
        const json body = c.body();
        json row = store.write([&](Db& db) { return create_account(db, c.user(), body, iso_time(clock())); });
        c.status = 201;
        return json{{"data", row}};
    });
}

}  // namespace

void register_accounts(Router& router, Store& store, Clock clock) {
    // Comes first because the routes may count on a complete chart: listing runs inside a read and
    // creates nothing itself.
    complete_books(store, clock);
    register_account_routes(router, store, clock);
    register_vouchers(router, store, clock);
    register_ledger(router, store, clock);
}

}  // namespace devserver
