#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// A related record shown inside a row: `id_member` (manufacturer_id) gives
// `member` (manufacturer) {id, <fields>} from `collection`.
struct Embed {
    std::string member;
    std::string id_member;
    std::string collection;
    std::vector<std::string> fields = {"name"};
    // A table of its own (columns company_id, id and the fields) in place of a collection of
    // the records table.
    std::string table = "";
};

// A list filter: the query parameter `name` compares the member exactly; comma
// lists and `name[]` ask for any of several values.
struct Filter {
    enum class Type { Text, Integer, Boolean } type = Type::Text;
    std::string name;
    std::string member;
};

// A member computed by constant SQL over the row `r` (may use :company and :branch).
struct Computed {
    std::string member;
    std::string sql;
    bool json_value = false;  // the SQL answers JSON text (json_object) shown as an object
};

// A yes/no member of a stored record: the fallback when it is missing, null or not a boolean,
// so that no stored record can make a reader fail.
bool stored_flag(const json& body, const char* name, bool fallback);

// Members of `row` stored as null that `null_reads` gives a value for take that value.
void fill_stored_nulls(const json& null_reads, json& row);

// The longest `name` of any record, and the longest other text member, in characters.
constexpr size_t kNameLimit = 200;
constexpr size_t kTextLimit = 5000;

// One collection of the generic routes.
struct Entry {
    std::string path;        // "/items"
    std::string collection;  // "items"
    bool branch_scoped = false;
    // The record names its branch itself (`branch_id` taken from the body and checked by an
    // embed), for records that belong to a branch of the user's choosing, such as staff.
    bool branch_in_body = false;
    bool read_only = false;
    std::vector<std::string> read_rights;   // any one suffices
    std::vector<std::string> write_rights;  // any one suffices
    std::vector<std::string> search;        // members searched with LIKE
    std::map<std::string, std::string> sorts;  // sort key -> member or computed member
    std::string default_sort = "name";
    std::vector<std::string> nulls_last;  // sorted members whose missing values come last either way
    std::vector<Filter> filters;
    std::string range_member = "created_at";  // what `from` and `to` bound
    // A table kept beside the records (by triggers) with the columns id, company_id, branch_id,
    // `day` (the first ten characters of the range member) and one per searched member, holding
    // the member's stored value: the search reads it through its index instead of every body.
    std::string search_table;
    // With a search table: an FTS5 table (trigram tokenizer, rowid = id) over the searched
    // columns, where a text of three characters or more finds its candidates through the index;
    // the same LIKE match on the search table still decides, so the rows are those of the scan.
    std::string search_index;
    // With a search table: a table (company_id, branch_id, day, bills) of each day's number of
    // records, kept by triggers on the search table. A branch's list of a period in id order
    // without search or filters counts the period from it and merges each day's first ids from
    // the search table's index on (company_id, branch_id, day) instead of sorting every row.
    std::string day_counts;
    std::string nonempty_member;               // rows with this member 0 are left out unless include_empty=1
    std::vector<std::string> required;
    std::vector<std::string> server_owned;  // never taken from a body
    // member -> "number" | "integer" | "boolean" | "date" | "money" (0 to 10,000,000) |
    // "percent" (0 to 100). Booleans are never null; the others may be unless required.
    std::map<std::string, std::string> types;
    std::vector<Embed> embeds;
    std::vector<Computed> computed;
    std::map<std::string, std::vector<std::string>> field_rights;  // right -> members it guards
    json defaults = json::object();                                 // members of a new record
    // Members that always hold a value: a request body may not set them to null (422 under
    // the member, `refuse_nulls`), and a null stored by other means (an import, a row written
    // by hand) reads as its value in `null_reads`, in every answer and before a change is checked.
    std::vector<std::string> not_null;
    json null_reads = json::object();
    std::string catalog_kind;  // with_catalog=1 merges this kind of unadopted catalogue rows into the list
    // Rules of the area over the whole record about to be stored: messages go into `errors`
    // (member -> [messages]) beside those of the generic checks, answered as one 422.
    std::function<void(Db&, const Principal&, const json& record, json& errors)> check;
    // Called before a delete of an existing record; throws to refuse it (records in use).
    std::function<void(Db&, const Principal&, int64_t id)> before_delete;
    // Called after a record is stored (created or changed), in the same transaction, with the
    // record as stored: areas that keep something beside the record (a party's ledger
    // account) write it here, so that both stand or fall together.
    std::function<void(Db&, const Principal&, int64_t id, const json& record, const std::string& now)> after_write;
    // Adds members computed by the area's own rules to a row about to be answered (lists and
    // single reads), such as a party's balance from its ledger.
    std::function<void(Db&, const Principal&, json& row)> decorate;
    // Called after a user's own create through the POST route (not an import, a seed or an
    // adoption), in the same transaction, with the row as answered.
    std::function<void(Db&, const Principal&, const json& row, const std::string& now)> after_user_create;
};

// 422 under each member of a request body that the entry's `not_null` keeps from null
// ("The {field} must have a value."). Checked on the routes, not on the server's own writes
// (an import, a catalogue row taken over), whose nulls read as `null_reads` gives them.
void refuse_nulls(const Entry& e, const json& body);

// The paged-list query after checking; what list_rows runs.
struct ListQuery {
    int64_t page = 1;
    int64_t per_page = 25;
    std::string search;
    std::string sort;  // a key of Entry::sorts, or empty for the default
    bool desc = false;
    std::vector<std::pair<const Filter*, std::vector<std::string>>> filters;
    std::string from, to;
    bool include_empty = false;
    bool with_catalog = false;  // only for entries with a catalog_kind
};

// Reads and checks page, per_page, search, sort, dir, the entry's filters, from/to;
// any other parameter, a bad value or an unknown key is a 422 under its name.
ListQuery parse_list_query(const Entry& e, const std::multimap<std::string, std::string>& params);

// The text of a LIKE pattern that finds `text` anywhere (% _ and \ taken literally, ESCAPE '\').
std::string like_pattern(const std::string& text);

// The text as one FTS5 phrase ("..." with " doubled): whatever it holds is matched as text,
// never read as query syntax.
std::string fts_phrase(const std::string& text);

// The number of characters (UTF-8 code points) of a text.
size_t code_points(const std::string& text);

// The whole-number query parameter `name` from `low` to `high`, `fallback` when it is not
// sent; anything else is a 422 under its name.
int64_t int_param(const httplib::Request& req, const char* name, int64_t fallback, int64_t low, int64_t high);

// The answer of one page of rows: {data, total, current_page, per_page, last_page}.
json page_answer(json rows, int64_t total, int64_t page, int64_t per_page);

// {data, total, last_page} of one page.
json list_rows(Db& db, const Entry& e, const Principal& who, const ListQuery& q);
// One record as the routes answer it, or nothing when it is not in the user's company (or branch).
std::optional<json> find_row(Db& db, const Entry& e, const Principal& who, int64_t id);

json create_row(Db& db, const Entry& e, const Principal& who, json body, const std::string& now);
json update_row(Db& db, const Entry& e, const Principal& who, int64_t id, json body, const std::string& now);
// The same writes without reading the record back (its embeds and computed members): for
// writers of many records, such as an import. insert_row answers the new id.
int64_t insert_row(Db& db, const Entry& e, const Principal& who, json body, const std::string& now);
void store_update(Db& db, const Entry& e, const Principal& who, int64_t id, json body, const std::string& now);
void delete_row(Db& db, const Entry& e, const Principal& who, int64_t id);

// The table of records and of companies.
std::vector<Migration> core_migrations();

// GET path, GET path/{id}, POST, PUT, DELETE for each entry.
void register_collections(Router& router, Store& store, const std::vector<Entry>& entries, Clock clock);

}  // namespace devserver
