#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "imports/reader.h"
#include "router.h"
#include "store.h"

namespace devserver::imports {

// A target field of an import type. `type` is empty for text, else "number", "integer",
// "date", "month" (an expiry: MM/YY and the like, read as the month's last day) or "boolean".
struct Field {
    std::string key;
    std::string label;
    bool required = false;
    std::string type;
    std::vector<std::string> synonyms;  // column titles that name this field (compared loosely)
};

// The existing record a row's key found.
struct Match {
    std::string key;  // the row's own key ("code:i001"), empty when it has none
    // The row's key of every key group, strongest first, each empty when the row lacks it; a
    // matcher without groups leaves this empty and `key` stands alone.
    std::vector<std::string> keys;
    int64_t id = 0;   // 0: no record has that key
    json record;      // the stored record's members
    std::string error;  // a record the row needs is missing ("Item not found: X"): the row is an error
};

// Finds records of the company by a row's data; built once per validation pass.
using Matcher = std::function<Match(const json& data)>;

// One import type: its fields, how rows find existing records, its extra checks and how a
// row is written. Rows that reach `write` are valid: required fields present, values typed.
struct ImportType {
    std::string key;
    std::string label;
    std::string description;
    std::vector<std::string> sources;  // source kinds, the first the default
    std::vector<Field> fields;
    // Prepares the matcher for a company's records.
    std::function<Matcher(Db&, const Principal&)> matcher;
    // Extra messages for a row: warnings (the row stays importable) and errors.
    std::function<void(const json& data, std::vector<std::string>& warnings, std::vector<std::string>& errors)> check;
    // Creates (existing_id 0) or updates a record from the row's data; answers the result
    // text. Throws ApiError to fail the row (its transaction part is rolled back).
    std::function<std::string(Db&, const Principal&, const json& data, int64_t existing_id, const std::string& now)> write;
    // Types whose whole file is one record (a supplier's bill). `read_head` runs at upload:
    // it reads what the file says about itself (the cells above the titles) into the options
    // and answers the mapping of a saved profile to use, or null. `write_job` commits the
    // job's importable rows at once (in file order) and answers their result text;
    // an ApiError fails the job with nothing written.
    std::function<json(Db&, const Principal&, const ImportType& self, const Table& table, json& options, const std::string& now)>
        read_head = {};
    std::function<std::string(Db&, const Principal&, const json& options, const std::vector<json>& rows, const ShopTime& at)>
        write_job = {};
};

// The import types in the order the server lists them. Areas add theirs at start-up
// (add_master_import_types and the like) before the routes are registered.
class ImportTypeTable {
public:
    void add(ImportType t) { types_.push_back(std::make_shared<const ImportType>(std::move(t))); }
    std::shared_ptr<const ImportType> find(const std::string& key) const {
        for (const auto& t : types_)
            if (t->key == key) return t;
        return nullptr;
    }
    const std::vector<std::shared_ptr<const ImportType>>& all() const { return types_; }

private:
    std::vector<std::shared_ptr<const ImportType>> types_;
};

// `items`, `suppliers`, `customers` and `doctors`, written through their collections.
void add_master_import_types(ImportTypeTable& table);

// {key, label, description, sources, fields} as GET /imports/types lists it.
json type_json(const ImportType& t);

}  // namespace devserver::imports
