/*
 * Gives the claim rules their common ground: the read-only listing of claims, collected field
 * errors, record access limited to a company, and voucher posting. A change usually starts by
 * finding the claim, gathers refusals and raises them before the first write, then posts, stores
 * the whole body and reads the claim back through the same entry the listing uses.
 */
#include "rules/claim_records.h"

#include "rules/input_checks.h"
#include "rules/sale_math.h"

namespace devserver::claim_records {

namespace {

const std::vector<std::string> kClaimRecordsReaders = {"claims.manage", "purchase.view"};

// Marked read-only and bound to a branch: this entry serves reads, while changes to a claim go
// through its own rules.
Entry claim_entry() {
    using T = Filter::Type;
    Entry e;
    e.path = "/claims";
    e.collection = "claims";
    e.branch_scoped = true;
    e.read_only = true;
    e.read_rights = kClaimRecordsReaders;
    e.search = {"claim_no", "supplier.name", "credit_note_no"};
    e.sorts = {{"claim_no", "claim_no"},         {"claim_date", "claim_date"}, {"total_amount", "total_amount"},
               {"balance_amount", "balance_amount"}, {"status", "status"},      {"id", "id"}};
    e.default_sort = "id";
    e.filters = {{T::Integer, "supplier_id", "supplier_id"}, {T::Text, "status", "status"}};
    e.range_member = "claim_date";
    e.embeds = {{"supplier", "supplier_id", "suppliers", {"name", "gstin", "address"}}};
    // COALESCE turns a claim without an items member into a count of 0 instead of null.
    e.computed = {{"items_count", "SELECT COALESCE(json_array_length(r.body, '$.items'), 0)"}};
    return e;
}

}  // namespace

const Entry& claims() {
    static const Entry entry = claim_entry();
    return entry;
}

// The first message for a field stays, so run the basic check before the finer one.
void Refusals::add(const std::string& field, const std::string& message) {
    if (!errors.contains(field)) errors[field] = json::array({message});
}

// Does nothing when no error was added. The first field's message becomes the headline and the
// full set goes along with it.
void Refusals::raise() const {
    if (!errors.empty()) throw ApiError(422, errors.begin().value()[0].get<std::string>(), {}, errors);
}

double num(const json& object, const char* name) { return sale_math::read_number(object.value(name, json())); }

// A member that is present and not null.
bool sent(const json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && !it->is_null();
}

// A body that is not a JSON object counts as not found. `branch` is written only on success, with
// 0 for a record without a branch.
std::optional<json> company_record(Db& db, const char* collection, int64_t company, int64_t id, int64_t* branch) {
    auto s = db.prepare("SELECT body, branch_id FROM records WHERE collection = ? AND company_id = ? AND id = ?");
    s.bind(1, std::string(collection)).bind(2, company).bind(3, id);
    if (!s.step()) return std::nullopt;
    json body = json::parse(s.text(0), nullptr, false);
    if (!body.is_object()) return std::nullopt;
    if (branch) *branch = s.is_null(1) ? 0 : s.int64(1);
    return body;
}

// Replaces the whole body and checks no company, so pass an id and body read through
// `company_record` in the same transaction.
void store_body(Db& db, int64_t id, const json& body, const std::string& now) {
    db.prepare("UPDATE records SET body = ?, updated_at = ? WHERE id = ?").bind(1, to_text(body)).bind(2, now).bind(3, id).run();
}

// The claim of the user's company and branch, 404 otherwise.
json find_claim(Db& db, const Principal& who, int64_t id) {
    int64_t branch = 0;
    auto claim = company_record(db, "claims", who.company_id, id, &branch);
    // Another branch's claim gets the same 404 as a missing one, so its existence is not revealed.
    if (!claim || branch != who.branch_id) throw ApiError(404, "Not found.");
    return *claim;
}

json read_back(Db& db, const Principal& who, int64_t id) {
    auto row = find_row(db, claims(), who, id);
    if (!row) throw ApiError(404, "Not found.");
    return *row;
}

// The supplier's ledger account, 422 when it has none.
int64_t supplier_account(Db& db, const Principal& who, const json& claim) {
    // A claim without a usable supplier id and a supplier without an account end in the same
    // refusal.
    const auto supplier = whole_id_member(claim, "supplier_id");
    std::optional<int64_t> account;
    if (supplier) account = party_account(db, who.company_id, "supplier", *supplier);
    if (!account) throw ApiError(422, "The supplier has no account in the books.");
    return *account;
}

// Posts the lines that carry an amount; 0 when all are 0.
int64_t post_if_any(Db& db, const Principal& who, VoucherPost v, const std::vector<PostingLine>& lines, const std::string& now) {
    // Only debits are summed, as a balanced voucher has equal credits. The voucher is taken by
    // value, so the caller's copy gains no lines.
    int64_t total = 0;
    for (const PostingLine& l : lines)
        if (l.debit > 0 || l.credit > 0) {
            v.lines.push_back(l);
            total += l.debit;
        }
    if (total == 0) return 0;
    return post_voucher(db, who, v, now).id;
}

// Call this before posting; a claim without a valid supplier id gets party 0.
void claim_voucher_facts(VoucherPost& v, int64_t claim_id, const json& claim) {
    v.reference_type = "claim";
    v.reference_id = claim_id;
    v.party_type = "supplier";
    v.party_id = whole_id_member(claim, "supplier_id").value_or(0);
}

}  // namespace devserver::claim_records
