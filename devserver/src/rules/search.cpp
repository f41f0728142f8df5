/*
 * Turns one short text into hit lists drawn from the records table, whose rows keep their members
 * in a JSON body. The route handler checks the text first, then fills every group inside a single
 * store.read, testing the user's rights before each query. The query helpers share the row limit
 * and the formatting functions and return arrays of one hit shape. Rights decide which groups are
 * searched, while the company and branch values bound in the SQL decide whose rows are seen.
 */
#include "rules/search.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "rules/lookup.h"
#include "rules/masters.h"

namespace devserver {

namespace {

constexpr int64_t kPerGroup = 8;
// Both limits count code points of the trimmed text. The message in register_search spells them
// out, so it has to change with them.
constexpr size_t kMinChars = 2;
constexpr size_t kMaxChars = 100;

const std::vector<std::string> kSearchSalesReaders = {"sales.view"};
const std::vector<std::string> kSearchPurchaseReaders = {"purchase.view"};

std::string search_trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Counts the bytes that do not continue a UTF-8 character: "₹5" is four bytes, two of them
// continuations, so the result is 2.
size_t search_code_points(const std::string& s) {
    size_t n = 0;
    for (unsigned char ch : s)
        if ((ch & 0xC0) != 0x80) ++n;
    return n;
}

// "%text%" for LIKE … ESCAPE '\': the text's own %, _ and \ match only themselves.
std::string contains_pattern(const std::string& text) {
    // A query using this pattern must declare ESCAPE '\', or the added backslashes would be
    // matched as ordinary characters. The text 5% becomes %5\%%.
    std::string out = "%";
    for (char ch : text) {
        if (ch == '%' || ch == '_' || ch == '\\') out += '\\';
        out += ch;
    }
    return out + "%";
}

// The read rights of a master collection as its list route checks them.
const std::vector<std::string>& readers_of(const std::string& collection) {
    // Built on the first call and kept for the life of the process. Both statics outlive the call,
    // so the returned reference stays valid.
    static const std::map<std::string, std::vector<std::string>> rights = [] {
        std::map<std::string, std::vector<std::string>> out;
        for (const Entry& e : master_entries()) out[e.collection] = e.read_rights;
        return out;
    }();
    static const std::vector<std::string> none;
    auto it = rights.find(collection);
    return it == rights.end() ? none : it->second;
}

// A member missing from the body comes back as SQL NULL; as empty text it is simply dropped by
// joined.
std::string text_at(Stmt& s, int column) { return s.is_null(column) ? std::string() : s.text(column); }

// Parts joined by " · ", empty ones left out.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (p.empty()) continue;
        if (!out.empty()) out += " · ";
        out += p;
    }
    return out;
}

json hit(int64_t id, const std::string& label, const std::string& sub) {
    // An empty sub is sent as null, so the key is present in every hit.
    return {{"id", id}, {"label", label}, {"sub", sub.empty() ? json() : json(sub)}};
}

std::string search_money(double value) {
    char buf[48];
    // 1234.5 becomes 1234.50, without digit grouping. Infinity and NaN are shown as 0.00, and
    // snprintf cuts an overlong number at the buffer's end.
    std::snprintf(buf, sizeof buf, "%.2f", std::isfinite(value) ? value : 0.0);
    return std::string("₹") + buf;
}

std::string search_date_text(const std::string& iso) {
    // Only the length and the two dashes are tested. "2024-03-09T10:00" becomes 09/03/2024 with
    // the time dropped; text of another form, or none, passes through unchanged.
    if (iso.size() < 10 || iso[4] != '-' || iso[7] != '-') return iso;
    return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}

json item_hits(Db& db, const Principal& who, const std::string& q) {
    const std::vector<int64_t> ids = find_item_ids(db, who, q, kPerGroup);
    json out = json::array();
    // One statement is run once per id, which keeps the hits in the order find_item_ids gave them.
    auto s = db.prepare(
        "SELECT json_extract(body, '$.name'), json_extract(body, '$.pack_size'), json_extract(body, '$.composition'), "
        "json_extract(body, '$.code') FROM records WHERE id = ? AND collection = 'items' AND company_id = ?");
    for (int64_t id : ids) {
        // SQLite accepts new bindings only after a reset, so this must come before the bind on
        // every round.
        s.reset();
        s.bind(1, id).bind(2, who.company_id);
        if (!s.step()) continue;
        out.push_back(hit(id, text_at(s, 0), joined({text_at(s, 1), text_at(s, 2), text_at(s, 3)})));
    }
    return out;
}

// Customers, suppliers or doctors whose name or phone contains the text, by name.
json party_hits(Db& db, const Principal& who, const std::string& collection, const std::string& q, const char* third) {
    // The member name in `third` becomes part of the SQL text, so it must be a literal from the
    // code, as the callers' "city" and "specialization" are. The collection and the search text
    // are bound instead.
    auto s = db.prepare(
        "SELECT id, json_extract(body, '$.name'), json_extract(body, '$.phone'), json_extract(body, '$." + std::string(third) +
        "') FROM records WHERE collection = ? AND company_id = ? AND (json_extract(body, '$.name') LIKE ? ESCAPE '\\' "
        "OR json_extract(body, '$.phone') LIKE ? ESCAPE '\\') ORDER BY lower(json_extract(body, '$.name')), id LIMIT ?");
    const std::string pattern = contains_pattern(q);
    s.bind(1, collection).bind(2, who.company_id).bind(3, pattern).bind(4, pattern).bind(5, kPerGroup);
    json out = json::array();
    while (s.step()) out.push_back(hit(s.int64(0), text_at(s, 1), joined({text_at(s, 2), text_at(s, 3)})));
    return out;
}

// Bills of the user's branch by invoice or bill number, newest first.
json sale_hits(Db& db, const Principal& who, const std::string& q) {
    // A row with a null branch fails this equality and is left out, whereas purchase_hits lets
    // such rows through. Newest means highest id; the bill date is not consulted.
    auto s = db.prepare(
        "SELECT id, json_extract(body, '$.invoice_no'), json_extract(body, '$.bill_no'), json_extract(body, '$.bill_date'), "
        "json_extract(body, '$.customer_name'), json_extract(body, '$.net_amount') FROM records WHERE collection = 'sales' "
        "AND company_id = ? AND branch_id = ? AND (json_extract(body, '$.invoice_no') LIKE ? ESCAPE '\\' OR "
        "json_extract(body, '$.bill_no') LIKE ? ESCAPE '\\') ORDER BY id DESC LIMIT ?");
    const std::string pattern = contains_pattern(q);
    s.bind(1, who.company_id).bind(2, who.branch_id).bind(3, pattern).bind(4, pattern).bind(5, kPerGroup);
    json out = json::array();
    while (s.step()) {
        const std::string bill_no = text_at(s, 2);
        const std::string invoice_no = text_at(s, 1);
        const double amount = s.is_null(5) ? 0.0 : s.real(5);
        // Invoice A-7 with bill 12 gives the label A-7 and a sub starting with 12. When both
        // numbers are equal, the sub leaves the number out.
        out.push_back(hit(s.int64(0), invoice_no.empty() ? bill_no : invoice_no,
                          joined({bill_no == invoice_no ? "" : bill_no, search_date_text(text_at(s, 3)), text_at(s, 4), search_money(amount)})));
    }
    return out;
}

// Purchases by the supplier's bill number or the entry number, newest first.
json purchase_hits(Db& db, const Principal& who, const std::string& q) {
    // The supplier's name comes from a subquery, so a purchase whose supplier is not found is
    // still a hit, with the name left out.
    auto s = db.prepare(
        "SELECT p.id, json_extract(p.body, '$.invoice_no'), json_extract(p.body, '$.entry_no'), "
        "json_extract(p.body, '$.invoice_date'), (SELECT json_extract(x.body, '$.name') FROM records x WHERE x.collection = "
        "'suppliers' AND x.company_id = p.company_id AND x.id = json_extract(p.body, '$.supplier_id')) FROM records p WHERE "
        "p.collection = 'purchases' AND p.company_id = ? AND (p.branch_id IS NULL OR p.branch_id = ?) AND "
        "(json_extract(p.body, '$.invoice_no') LIKE ? ESCAPE '\\' OR json_extract(p.body, '$.entry_no') LIKE ? ESCAPE '\\') "
        "ORDER BY p.id DESC LIMIT ?");
    const std::string pattern = contains_pattern(q);
    s.bind(1, who.company_id).bind(2, who.branch_id).bind(3, pattern).bind(4, pattern).bind(5, kPerGroup);
    json out = json::array();
    while (s.step()) {
        const std::string invoice_no = text_at(s, 1);
        const std::string entry_no = text_at(s, 2);
        // An entry number that has to serve as the label is not repeated in the sub.
        out.push_back(hit(s.int64(0), invoice_no.empty() ? entry_no : invoice_no,
                          joined({invoice_no.empty() ? "" : entry_no, search_date_text(text_at(s, 3)), text_at(s, 4)})));
    }
    return out;
}

}  // namespace

void register_search(Router& router, Store& store) {
    router.get("/search", Access::signed_in(), [&store](Call& c) {
        // httplib gives empty text for an absent parameter, so a missing q fails the length check
        // just like a blank one, before the store is read.
        const std::string q = search_trimmed(c.req.get_param_value("q"));
        const size_t n = search_code_points(q);
        if (n < kMinChars || n > kMaxChars) throw invalid("q", "The search text must have 2 to 100 characters.");
        const Principal& who = c.user();
        return store.read([&](Db& db) {
            const json none = json::array();
            json data = json::object();
            data["items"] = who.can_any(readers_of("items")) ? item_hits(db, who, q) : none;
            data["customers"] = who.can_any(readers_of("customers")) ? party_hits(db, who, "customers", q, "city") : none;
            data["suppliers"] = who.can_any(readers_of("suppliers")) ? party_hits(db, who, "suppliers", q, "city") : none;
            data["doctors"] =
                who.can_any(readers_of("doctors")) ? party_hits(db, who, "doctors", q, "specialization") : none;
            data["sales"] = who.can_any(kSearchSalesReaders) ? sale_hits(db, who, q) : none;
            data["purchases"] = who.can_any(kSearchPurchaseReaders) ? purchase_hits(db, who, q) : none;
            return json{{"data", data}};
        });
    });
}

}  // namespace devserver
