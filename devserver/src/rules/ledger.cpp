#include "rules/ledger.h"

#include <httplib.h>

#include <cmath>

#include "pdf.h"
#include "rules/accounts.h"
#include "rules/documents.h"
#include "rules/input_checks.h"

namespace devserver {

namespace {

struct LedgerPeriod {
    std::string from, to;
};

LedgerPeriod ledger_period_of(const httplib::Request& req, const std::string& today) {
    LedgerPeriod p{req.get_param_value("from"), req.get_param_value("to")};
    if (p.to.empty()) p.to = today;
    else if (!real_date(p.to)) throw invalid("to", "The to date must be a date (yyyy-mm-dd).");
    if (p.from.empty()) p.from = p.to.substr(0, 8) + "01";
    else if (!real_date(p.from)) throw invalid("from", "The from date must be a date (yyyy-mm-dd).");
    if (p.from > p.to) throw invalid("from", "The from date must not be after the to date.");
    return p;
}

// One page of a statement: `page` 0 reads every line.
struct LedgerPaging {
    int64_t page = 0, per_page = 25;
};

// A request without `page` reads the whole statement, whatever else it sends, as it always has.
LedgerPaging ledger_paging_of(const httplib::Request& req) {
    LedgerPaging g;
    if (!req.has_param("page")) return g;
    g.page = int_param(req, "page", 1, 1, 1000000);
    g.per_page = int_param(req, "per_page", 25, 1, 500);
    return g;
}

struct Ledger {
    json account;
    std::string from, to;
    int64_t opening = 0, closing = 0, debit = 0, credit = 0;
    int64_t total = 0;    // lines in the period
    int64_t carried = 0;  // the balance before the first line sent
    LedgerPaging paging;
    json lines = json::array();
    std::vector<int64_t> balances;  // paise, one per line
};

// The lines' columns as the statement reads them, `l` a voucher line, `v` its voucher.
const char* kLineColumns =
    "SELECT l.entry_date, v.id, v.voucher_no, v.voucher_type, COALESCE(l.narration, v.narration, ''), l.debit, l.credit, "
    "v.reference_type, v.reference_id FROM voucher_lines l JOIN vouchers v ON v.id = l.voucher_id ";

// Adds the lines of `s` (kLineColumns) with their sums, each with its balance after
// `balance`; the balance after the last.
int64_t add_lines(Ledger& l, Stmt& s, int64_t balance) {
    while (s.step()) {
        balance += s.int64(5) - s.int64(6);
        l.debit += s.int64(5);
        l.credit += s.int64(6);
        l.balances.push_back(balance);
        l.lines.push_back({{"date", s.text(0)},
                           {"voucher_id", s.int64(1)},
                           {"voucher_no", s.text(2)},
                           {"voucher_type", s.text(3)},
                           {"narration", s.text(4)},
                           {"debit", rupees(s.int64(5))},
                           {"credit", rupees(s.int64(6))},
                           {"balance", rupees(balance)},
                           {"reference_type", s.is_null(7) ? json() : json(s.text(7))},
                           {"reference_id", s.is_null(8) ? json() : json(s.int64(8))}});
    }
    return balance;
}

// One page of the period's lines: the count and sums of the whole period and the balance
// carried to the page come from the ledger index alone (it holds the amounts), so a page
// costs the same however many lines the period has before it.
void read_page(Db& db, int64_t account_id, const LedgerPeriod& p, Ledger& l) {
    auto sums = db.prepare(
        "SELECT COUNT(*), COALESCE(SUM(debit), 0), COALESCE(SUM(credit), 0) FROM voucher_lines WHERE account_id = ? AND "
        "entry_date >= ? AND entry_date <= ?");
    sums.bind(1, account_id).bind(2, p.from).bind(3, p.to);
    sums.step();
    l.total = sums.int64(0);
    const int64_t debit = sums.int64(1), credit = sums.int64(2);
    l.closing = l.opening + debit - credit;
    const int64_t skip = (l.paging.page - 1) * l.paging.per_page;
    l.carried = l.closing;
    if (skip < l.total) {
        auto before = db.prepare(
            "SELECT COALESCE(SUM(debit - credit), 0) FROM (SELECT debit, credit FROM voucher_lines WHERE account_id = ? "
            "AND entry_date >= ? AND entry_date <= ? ORDER BY entry_date, voucher_id, id LIMIT ?)");
        before.bind(1, account_id).bind(2, p.from).bind(3, p.to).bind(4, skip);
        before.step();
        l.carried = l.opening + before.int64(0);
        auto s = db.prepare(std::string(kLineColumns) +
                            "WHERE l.id IN (SELECT id FROM voucher_lines WHERE account_id = ? AND entry_date >= ? AND "
                            "entry_date <= ? ORDER BY entry_date, voucher_id, id LIMIT ? OFFSET ?) ORDER BY "
                            "l.entry_date, l.voucher_id, l.id");
        s.bind(1, account_id).bind(2, p.from).bind(3, p.to).bind(4, l.paging.per_page).bind(5, skip);
        add_lines(l, s, l.carried);
    }
    // The sums are the whole period's, not the page's.
    l.debit = debit;
    l.credit = credit;
}

// Opening: the account's own opening balance and every posting before `from`; then the
// period's postings by date, voucher and line, each with the balance after it: all of them,
// or one page of them with the sums of the whole period.
Ledger read_ledger(Db& db, int64_t company, int64_t account_id, const LedgerPeriod& p, const LedgerPaging& paging = {}) {
    auto a = db.prepare(
        "SELECT id, code, name, type, is_group, opening_balance, party_type, party_id FROM accounts WHERE company_id = ? "
        "AND id = ?");
    a.bind(1, company).bind(2, account_id);
    if (!a.step()) throw ApiError(404, "Not found.");
    if (a.int64(4)) throw invalid("id", "A group account has no ledger of its own.");
    Ledger l;
    l.account = {{"id", a.int64(0)},
                 {"code", a.text(1)},
                 {"name", a.text(2)},
                 {"type", a.text(3)},
                 {"party_type", a.is_null(6) ? json() : json(a.text(6))},
                 {"party_id", a.is_null(7) ? json() : json(a.int64(7))}};
    l.from = p.from;
    l.to = p.to;
    l.paging = paging;
    auto before = db.prepare("SELECT COALESCE(SUM(debit - credit), 0) FROM voucher_lines WHERE account_id = ? AND entry_date < ?");
    before.bind(1, account_id).bind(2, p.from);
    before.step();
    l.opening = l.carried = a.int64(5) + before.int64(0);
    if (paging.page > 0) {
        read_page(db, account_id, p, l);
        return l;
    }
    auto s = db.prepare(std::string(kLineColumns) +
                        "WHERE l.account_id = ? AND l.entry_date >= ? AND l.entry_date <= ? ORDER BY l.entry_date, "
                        "l.voucher_id, l.id");
    s.bind(1, account_id).bind(2, p.from).bind(3, p.to);
    l.closing = add_lines(l, s, l.opening);
    l.total = static_cast<int64_t>(l.lines.size());
    return l;
}

// {data: statement}; a page's answer also carries the balance brought to it and the paging
// members of every paged list (total, current_page, per_page, last_page).
json statement_json(const Ledger& l) {
    json statement = {{"account", l.account},
                      {"from", l.from},
                      {"to", l.to},
                      {"opening", rupees(l.opening)},
                      {"closing", rupees(l.closing)},
                      {"debit", rupees(l.debit)},
                      {"credit", rupees(l.credit)},
                      {"lines", l.lines}};
    if (l.paging.page == 0) return {{"data", std::move(statement)}};
    statement["carried"] = rupees(l.carried);
    json answer = page_answer(json(), l.total, l.paging.page, l.paging.per_page);
    answer["data"] = std::move(statement);
    return answer;
}

// A party's statement: its account's; a party whose account is not made yet (stored by a
// path that makes none, never posted to) has only its opening balance.
Ledger party_ledger(Db& db, int64_t company, const std::string& type, int64_t party_id, const LedgerPeriod& p,
                    const LedgerPaging& paging = {}) {
    auto s = db.prepare("SELECT id FROM accounts WHERE company_id = ? AND party_type = ? AND party_id = ?");
    s.bind(1, company).bind(2, type).bind(3, party_id);
    if (s.step()) return read_ledger(db, company, s.int64(0), p, paging);
    auto r = db.prepare("SELECT json_extract(body, '$.name'), json_extract(body, '$.opening_balance') FROM records WHERE "
                        "collection = ? AND company_id = ? AND id = ?");
    r.bind(1, type + "s").bind(2, company).bind(3, party_id);
    if (!r.step()) throw ApiError(404, "Not found.");
    Ledger l;
    l.account = {{"id", nullptr}, {"code", nullptr}, {"name", r.is_null(0) ? "" : r.text(0)}, {"type", nullptr},
                 {"party_type", type}, {"party_id", party_id}};
    l.from = p.from;
    l.to = p.to;
    l.paging = paging;
    const double opening = r.type(1) == SQLITE_INTEGER || r.type(1) == SQLITE_FLOAT ? r.real(1) : 0.0;
    l.opening = l.closing = l.carried = std::abs(opening) <= 1e9 ? to_paise(opening) : 0;
    return l;
}

// 12,34,567.50 (Indian grouping, two decimals, no sign).
std::string indian(int64_t p) {
    if (p < 0) p = -p;
    std::string whole = std::to_string(p / 100);
    std::string grouped;
    const size_t n = whole.size();
    for (size_t i = 0; i < n; ++i) {
        grouped += whole[i];
        const size_t left = n - i - 1;
        if (left > 0 && (left == 3 || (left > 3 && (left - 3) % 2 == 0))) grouped += ',';
    }
    char cents[4];
    std::snprintf(cents, sizeof cents, "%02lld", static_cast<long long>(p % 100));
    return grouped + "." + cents;
}

std::string dr_cr(int64_t p) { return p == 0 ? "0.00" : indian(p) + (p > 0 ? " Dr" : " Cr"); }
std::string amount_cell(int64_t p) { return p == 0 ? "" : indian(p); }
std::string ledger_day_text(const std::string& iso) {
    return iso.size() == 10 ? iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4) : iso;
}

std::string humanize(std::string word) {
    bool start = true;
    for (char& ch : word) {
        if (ch == '_') {
            ch = ' ';
            start = true;
        } else if (start) {
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            start = false;
        }
    }
    return word;
}

// The company's heading lines as the printed statement shows them.
std::vector<std::string> company_lines(Db& db, int64_t company) {
    auto s = db.prepare("SELECT name, profile FROM companies WHERE id = ?");
    s.bind(1, company);
    if (!s.step()) return {""};
    std::vector<std::string> out = {s.text(0)};
    json profile = json::parse(s.text(1), nullptr, false);
    if (!profile.is_object()) return out;
    auto text = [&](const char* k) { return sent_text(profile, k); };
    if (std::string address = text("address"); !address.empty()) {
        if (!text("city").empty()) address += ", " + text("city");
        if (!text("pincode").empty()) address += " - " + text("pincode");
        out.push_back(address);
    }
    std::string contact;
    if (!text("phone").empty()) contact = "Ph: " + text("phone");
    if (!text("gstin").empty()) contact += (contact.empty() ? "" : " · ") + std::string("GSTIN: ") + text("gstin");
    if (!text("drug_licence_no").empty())
        contact += (contact.empty() ? "" : " · ") + std::string("DL: ") + text("drug_licence_no");
    if (!contact.empty()) out.push_back(contact);
    return out;
}

std::string statement_pdf(const Ledger& l, const std::vector<std::string>& heading, const std::string& who) {
    PdfDocument doc;
    doc.lines = heading;
    doc.lines.push_back("ACCOUNT STATEMENT");
    doc.lines.push_back(who + ": " + l.account["name"].get<std::string>());
    doc.lines.push_back("Period: " + ledger_day_text(l.from) + " to " + ledger_day_text(l.to));
    doc.columns = {{"Date", 1.1}, {"Voucher", 1.2}, {"Type", 1.1}, {"Particulars", 2.6},
                   {"Debit", 1.2, true}, {"Credit", 1.2, true}, {"Balance", 1.5, true}};
    doc.rows.push_back({ledger_day_text(l.from), "", "", "Opening balance", "", "", dr_cr(l.opening)});
    for (size_t i = 0; i < l.lines.size(); ++i) {
        const json& line = l.lines[i];
        doc.rows.push_back({ledger_day_text(line["date"]), line["voucher_no"], humanize(line["voucher_type"]), line["narration"],
                            amount_cell(to_paise(line["debit"].get<double>())), amount_cell(to_paise(line["credit"].get<double>())),
                            dr_cr(l.balances[i])});
    }
    doc.rows.push_back({"", "", "", "Total", indian(l.debit), indian(l.credit), ""});
    doc.rows.push_back({ledger_day_text(l.to), "", "", "Closing balance", "", "", dr_cr(l.closing)});
    doc.lines.push_back("This is a computer generated statement. Dr = amount receivable / debit balance, Cr = payable / "
                        "credit balance.");
    return render_pdf(doc);
}

json pdf_answer(Call& c, const std::string& file, const std::string& bytes) {
    c.res.set_header("Content-Disposition", content_disposition(file, c.req.get_param_value("inline") == "1"));
    c.res.set_content(bytes, "application/pdf");
    c.raw = true;
    return json();
}

}  // namespace

std::vector<Migration> ledger_migrations() {
    // The ledger index also holds each line's amounts, so that a statement's opening, its
    // period's sums and the balance carried to a page are read from the index alone. It
    // serves every read the narrower index did, which goes.
    return {{6140, "ledger index with amounts", R"sql(
CREATE INDEX IF NOT EXISTS voucher_lines_ledger_amounts ON voucher_lines(account_id, entry_date, voucher_id, id, debit, credit);
DROP INDEX IF EXISTS voucher_lines_ledger;
)sql"}};
}

int64_t party_closing(Db& db, int64_t company, const std::string& party_type, int64_t party_id, const std::string& date) {
    return party_ledger(db, company, party_type, party_id, LedgerPeriod{date, date}).closing;
}

void register_ledger(Router& router, Store& store, Clock clock) {
    const Access readers = Access::rights({"accounts.view"});
    router.get("/accounts/(\\d+)/ledger", readers, [&store, clock](Call& c) {
        const LedgerPeriod p = ledger_period_of(c.req, clock.now().today);
        const LedgerPaging paging = ledger_paging_of(c.req);
        return statement_json(store.read([&](Db& db) { return read_ledger(db, c.user().company_id, c.id(), p, paging); }));
    });
    router.get("/party-ledger/(customer|supplier)/(\\d+)", readers, [&store, clock](Call& c) {
        const std::string type = c.req.matches[1];
        const LedgerPeriod p = ledger_period_of(c.req, clock.now().today);
        const LedgerPaging paging = ledger_paging_of(c.req);
        return statement_json(store.read([&](Db& db) {
            return party_ledger(db, c.user().company_id, type, c.id(2), p, paging);
        }));
    });
    router.get("/accounts/(\\d+)/ledger/pdf", readers, [&store, clock](Call& c) {
        const LedgerPeriod p = ledger_period_of(c.req, clock.now().today);
        const auto [l, heading] = store.read([&](Db& db) {
            return std::make_pair(read_ledger(db, c.user().company_id, c.id(), p), company_lines(db, c.user().company_id));
        });
        return pdf_answer(c, "statement-" + l.account["name"].get<std::string>() + ".pdf", statement_pdf(l, heading, "Account"));
    });
    router.get("/party-ledger/(customer|supplier)/(\\d+)/pdf", readers, [&store, clock](Call& c) {
        const std::string type = c.req.matches[1];
        const LedgerPeriod p = ledger_period_of(c.req, clock.now().today);
        const auto [l, heading] = store.read([&](Db& db) {
            const int64_t company = c.user().company_id;
            return std::make_pair(party_ledger(db, company, type, c.id(2), p), company_lines(db, company));
        });
        return pdf_answer(c, "statement-" + l.account["name"].get<std::string>() + ".pdf",
                          statement_pdf(l, heading, type == "customer" ? "Customer" : "Supplier"));
    });
}

}  // namespace devserver
