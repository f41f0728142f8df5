#pragma once

// What the claim memo rules (claims.cpp) and their settlement (claim_settlement.cpp) share.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "collections.h"
#include "router.h"
#include "rules/accounts.h"
#include "store.h"

namespace devserver::claim_records {

constexpr double kOpenAbove = 0.005;  // a balance above this is still owed
constexpr double kAmountSlack = 0.004;

// Field errors collected over a whole request, answered as one 422.
struct Refusals {
    json errors = json::object();
    void add(const std::string& field, const std::string& message);
    void raise() const;
};

// The list and single reads of claims (GET /claims, /claims/{id}).
const Entry& claims();

// A member read as a number (missing, null or text that is no number: 0).
double num(const json& object, const char* name);
// A member that is present and not null.
bool sent(const json& object, const char* name);

// A record of the company by collection and id; its branch through `branch` when asked.
std::optional<json> company_record(Db& db, const char* collection, int64_t company, int64_t id, int64_t* branch = nullptr);
void store_body(Db& db, int64_t id, const json& body, const std::string& now);
// The claim of the user's company and branch, 404 otherwise.
json find_claim(Db& db, const Principal& who, int64_t id);
// The claim as GET /claims/{id} answers it.
json read_back(Db& db, const Principal& who, int64_t id);

// The claim's supplier's ledger account, 422 when it has none.
int64_t supplier_account(Db& db, const Principal& who, const json& claim);
// Posts the lines that carry an amount; 0 when all are 0.
int64_t post_if_any(Db& db, const Principal& who, VoucherPost v, const std::vector<PostingLine>& lines, const std::string& now);
// The claim as the voucher's document and its supplier as the party.
void claim_voucher_facts(VoucherPost& v, int64_t claim_id, const json& claim);

// POST /claims/{id}/write-off and GET /claims/outstanding-bills (claim_settlement.cpp).
json write_off_claim(Db& db, const Principal& who, int64_t id, const json& body, const ShopTime& at);
json outstanding_bills(Db& db, const Principal& who, int64_t supplier);

}  // namespace devserver::claim_records
