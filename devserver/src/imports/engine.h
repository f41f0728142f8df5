#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "imports/reader.h"
#include "imports/types.h"

namespace devserver::imports {

// A column title or field name compared loosely: lower case, letters and digits only.
std::string loose(const std::string& s);

// A number as shops write it: Indian or western grouping, a rupee sign or "Rs.", blanks.
std::optional<double> parse_number(const std::string& text);
// A date as yyyy-mm-dd from yyyy-mm-dd, dd/mm/yyyy, dd-mm-yyyy, dd.mm.yyyy, dd/mm/yy,
// dd-mm-yy or an Excel day serial (45292 is 2024-01-01).
std::optional<std::string> parse_date(const std::string& text);
// An expiry: a date as above, or a month (MM/YY, MM/YYYY, MM-YY, Mon-YY) read as its last day.
std::optional<std::string> parse_expiry(const std::string& text);

// The 1-based row holding the column titles: the first of the first 50 rows with at least
// two cells naming fields of the type, else 1.
size_t detect_header_row(const Table& table, const ImportType& type);
// The titles of that row; a blank title becomes "Column {n}", a repeated one "{title} ({k})".
std::vector<std::string> header_titles(const Table& table, size_t header_row);
// Field key -> column title (null when no title names the field).
json auto_mapping(const ImportType& type, const std::vector<std::string>& headers);
// The mapping kept to titles the file has: other titles and unknown fields become null.
json fit_mapping(const ImportType& type, const json& mapping, const std::vector<std::string>& headers);
// Required field keys without a column.
std::vector<std::string> missing_required(const ImportType& type, const json& mapping);

// A row's values by field key from its cells (text, absent when blank).
json row_values(const ImportType& type, const json& mapping, const std::vector<std::string>& headers,
                const std::vector<std::string>& cells);

// The rows above in a file that commit would import, by their keys (`Match::keys`). A row
// repeats one of them when they share a key of some group and no stronger group tells them
// apart (both have that key and it differs): items with the same barcode, or with the same
// name and pack when either lacks a barcode, are one item.
class SeenRows {
public:
    bool repeats(const std::vector<std::string>& keys) const;
    void add(const std::vector<std::string>& keys);

private:
    std::vector<std::vector<std::string>> rows_;
    std::vector<std::map<std::string, std::vector<size_t>>> by_group_;  // group -> key -> rows
};

// A checked row: typed data, the messages, its status and what commit does with it.
struct CheckedRow {
    json data = json::object();
    std::vector<std::string> messages;
    std::string status;  // valid | warning | error
    std::string action;  // create | update | unchanged | duplicate
    json changes;        // field -> [old, new] for update, else null
    std::string key;     // the match key, empty without one
    std::vector<std::string> keys;  // the key of every group (Match::keys)
    int64_t target_id = 0;
};

// Types every value (text as the user gave it, or values already typed), checks the row and
// classifies it against the stored records and the rows seen earlier in the file (`seen`,
// which it extends).
CheckedRow check_row(const ImportType& type, const json& values, const Matcher& matcher, SeenRows& seen);

}  // namespace devserver::imports
