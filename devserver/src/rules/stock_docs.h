#pragma once

// What the stock documents of a branch (stock checks, transfers) share: records read by id
// within the company, numbers by year, and the rate a batch's stock is valued at.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "store.h"

namespace devserver {

using nlohmann::json;

// A stored record of the company: its body (an object, whatever was stored) and branch.
struct StoredRecord {
    int64_t id = 0;
    int64_t branch_id = 0;  // 0: none
    json body = json::object();
};
std::optional<StoredRecord> stored_record(Db& db, const std::string& collection, int64_t company, int64_t id);

// Stores a new record of the company in the branch; answers its id.
int64_t insert_branch_record(Db& db, const std::string& collection, int64_t company, int64_t branch, const json& body,
                             const std::string& now);

// Replaces a stored record's body.
void store_body(Db& db, int64_t id, const json& body, const std::string& now);

// The next number "{prefix}-{yyyy}-{n}" of the company's documents in the collection, n
// padded to `digits`: one above the highest number of that year stored in `member`.
std::string next_document_no(Db& db, const std::string& collection, int64_t company, const std::string& member,
                             const std::string& prefix, const std::string& year, int digits);

// A number member of a stored body; the fallback when it is missing or not a number.
double stored_number(const json& body, const char* name, double fallback = 0);
std::string stored_text(const json& body, const char* name);

// The rate a batch's stock is valued at: its effective rate, else its purchase rate.
double batch_value_rate(const json& batch);

// Money rounded to paise.
double paise(double amount);

}  // namespace devserver
