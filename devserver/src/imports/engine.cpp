/*
 * Turns the rows of a sheet into checked import rows. The header row is found and its titles made
 * unique, the titles are mapped to the fields of the import type, row_values picks the mapped
 * cells, and check_row types them, matches them to a stored record and decides the action. Rows
 * have to be checked in sheet order with one shared SeenRows, because a repeat is judged against
 * the rows before it.
 */
#include "imports/engine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

#include "clock.h"

namespace devserver::imports {

namespace {

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool all_digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int days_in(int y, int m) {
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : d[m - 1];
}

std::optional<std::string> ymd(int y, int m, int d) {
    // The month is tested before days_in uses it as an index. Impossible days are refused, not
    // moved on: 31 February gives nothing, 29 February only passes in a leap year.
    if (y < 1900 || y > 2200 || m < 1 || m > 12 || d < 1 || d > days_in(y, m)) return std::nullopt;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return std::string(buf);
}

// Two-digit years are of this century.
int full_year(const std::string& y) { return y.size() == 2 ? 2000 + std::stoi(y) : std::stoi(y); }

// Splits "12/05/2024" into its digit groups when the separators are one of / - .
std::optional<std::vector<std::string>> parts(const std::string& s) {
    // Starts with one empty group, so digits have somewhere to go before the first separator.
    std::vector<std::string> out(1);
    char sep = 0;
    for (char c : s) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            out.back() += c;
        } else if (c == '/' || c == '-' || c == '.') {
            // Mixed separators such as "12/05-2024" are refused.
            if (sep && c != sep) return std::nullopt;
            sep = c;
            out.emplace_back();
        } else {
            return std::nullopt;
        }
    }
    // Refuses empty groups, as in "12//2024", and groups over four digits, so callers can pass
    // each one to std::stoi without it throwing.
    for (const auto& p : out)
        if (p.empty() || p.size() > 4) return std::nullopt;
    return out;
}

const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

// Reads one raw value as the field's type. Null means no value, either because the cell was blank
// or because the text was unreadable; in the second case a message is added to `errors`.
json typed(const Field& f, const json& raw, std::vector<std::string>& errors) {
    if (raw.is_null()) return nullptr;
    // A value that already has the right JSON type is kept. Others are turned into text and read
    // once more, so the recursion goes one level deep.
    if (!raw.is_string()) {
        if (f.type == "number" || f.type == "integer") {
            if (raw.is_number()) return raw;
        } else if (f.type == "boolean") {
            if (raw.is_boolean()) return raw;
        } else if (f.type.empty() && (raw.is_number() || raw.is_boolean())) {
            return raw.dump();
        }
        // Anything else arrives as its text and is read as such.
        return typed(f, json(raw.is_string() ? raw.get<std::string>() : raw.dump()), errors);
    }
    const std::string text = trim(raw.get<std::string>());
    if (text.empty()) return nullptr;
    if (f.type == "number" || f.type == "integer") {
        auto n = parse_number(text);
        if (!n || (f.type == "integer" && std::floor(*n) != *n)) {
            errors.push_back(f.label + " must be a " + (f.type == "integer" ? "whole number" : "number") + ".");
            return nullptr;
        }
        // Whole numbers are stored as integers, so "12.0" becomes 12. The limit lies below 2^53,
        // up to which a double holds every whole number exactly.
        if (std::floor(*n) == *n && std::fabs(*n) < 9e15) return static_cast<int64_t>(*n);
        return *n;
    }
    if (f.type == "date" || f.type == "month") {
        auto d = f.type == "date" ? parse_date(text) : parse_expiry(text);
        if (!d) {
            errors.push_back(f.label + " must be a date (dd/mm/yyyy" + std::string(f.type == "month" ? " or MM/YY" : "") + ").");
            return nullptr;
        }
        return *d;
    }
    if (f.type == "boolean") {
        // Compared in loose form, so "Yes" and " YES. " are both accepted.
        const std::string l = loose(text);
        if (l == "yes" || l == "y" || l == "true" || l == "1") return true;
        if (l == "no" || l == "n" || l == "false" || l == "0") return false;
        errors.push_back(f.label + " must be yes or no.");
        return nullptr;
    }
    return text;
}

// Decides whether an import would change a stored value. Numbers are equal within 1e-9, and stored
// text "12" equals an imported 12, so a difference of type alone is not shown as a change.
bool same_value(const json& a, const json& b) {
    if (a.is_number() && b.is_number()) return std::fabs(a.get<double>() - b.get<double>()) < 1e-9;
    if (a.is_string() && b.is_number()) {
        auto n = parse_number(a.get<std::string>());
        return n && std::fabs(*n - b.get<double>()) < 1e-9;
    }
    if (a.is_number() && b.is_string()) return same_value(b, a);
    return a == b;
}

}  // namespace

// The form in which titles and names are compared: "Item Name *" becomes "itemname". Bytes from
// 0x80 up are kept, otherwise a title in a non-Latin script would shrink to nothing and equal
// every other such title.
std::string loose(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s)
        if (std::isalnum(c)) out += static_cast<char>(std::tolower(c));
        else if (c >= 0x80) out += static_cast<char>(c);
    return out;
}

std::optional<double> parse_number(const std::string& text) {
    std::string s;
    std::string t = trim(text);
    // "Rs." has to stand before "Rs": with the shorter one first, "Rs.1250" would leave ".1250"
    // and be read as 0.125. Only one prefix is removed.
    for (const char* prefix : {"\xE2\x82\xB9", "Rs.", "Rs", "INR"})
        if (t.rfind(prefix, 0) == 0) {
            t = trim(t.substr(std::strlen(prefix)));
            break;
        }
    // Commas are dropped wherever they stand, so Indian grouping works as well: "1,25,000" gives
    // 125000.
    for (char c : t)
        if (c != ',' && c != ' ') s += c;
    if (s.empty() || s.size() > 40) return std::nullopt;
    // Keeps out forms that strtod would take, such as "1e5", "inf" or "0x1F".
    if (!std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) || c == '.' || c == '-' || c == '+'; }))
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // strtod stops at the first character it cannot use, so the end test refuses "1-2" and
    // "12.05.2024". parse_date relies on the latter to tell a dotted date from a day serial.
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Tries the ISO form, then a day serial, then separated groups. The serial has to come before the
// groups, since a plain number has no separators to split at.
std::optional<std::string> parse_date(const std::string& text) {
    const std::string s = trim(text);
    // ISO date, with a time part left off.
    if (s.size() >= 10 && s[4] == '-' && s[7] == '-' && all_digits(s.substr(0, 4)) && all_digits(s.substr(5, 2)) &&
        all_digits(s.substr(8, 2)) && (s.size() == 10 || s[10] == 'T' || s[10] == ' '))
        return ymd(std::stoi(s.substr(0, 4)), std::stoi(s.substr(5, 2)), std::stoi(s.substr(8, 2)));
    // An Excel day serial (1900 date system, the day after 1899-12-30).
    if (auto n = parse_number(s); n && s.find_first_of("/-") == std::string::npos && *n >= 1 && *n < 2958466) {
        // The fraction of a serial is the time of day and is dropped: 45292.75 gives 2024-01-01.
        const int64_t days = static_cast<int64_t>(std::floor(*n));
        const std::string d = add_days("1899-12-30", days);
        if (d.empty()) return std::nullopt;
        return d;
    }
    auto p = parts(s);
    if (!p || p->size() != 3) return std::nullopt;
    const auto& v = *p;
    // A first group of four digits is the year. Otherwise the day comes first, so "12/05/2024" and
    // "12/05/24" both mean 12 May 2024.
    if (v[0].size() == 4) return ymd(std::stoi(v[0]), std::stoi(v[1]), std::stoi(v[2]));
    if (v[0].size() > 2 || v[1].size() > 2 || (v[2].size() != 2 && v[2].size() != 4)) return std::nullopt;
    return ymd(full_year(v[2]), std::stoi(v[1]), std::stoi(v[0]));
}

// A month without a day stands for its last day: "02/24" gives 2024-02-29. Text that is no month
// form is handed to parse_date, so a full date keeps its own day.
std::optional<std::string> parse_expiry(const std::string& text) {
    const std::string s = trim(text);
    int month = 0;
    std::string year;
    if (auto p = parts(s); p && p->size() == 2 && (*p)[0].size() <= 2 && ((*p)[1].size() == 2 || (*p)[1].size() == 4)) {
        month = std::stoi((*p)[0]);
        year = (*p)[1];
    } else if (s.size() >= 5) {
        // "Jan-25", "JAN/2025", "jan 25"
        std::string name;
        // The length test above guarantees these three characters. Further letters are skipped, so
        // "March 2025" works like "Mar-25". A full date such as "12/05/2024" also comes through
        // here, matches no month name and leaves `month` at 0.
        for (int i = 0; i < 3; ++i) name += static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
        for (int i = 0; i < 12; ++i)
            if (name == kMonths[i]) month = i + 1;
        size_t k = 3;
        while (k < s.size() && std::isalpha(static_cast<unsigned char>(s[k]))) ++k;
        if (k < s.size() && (s[k] == '-' || s[k] == '/' || s[k] == ' ')) ++k;
        year = s.substr(k);
        // Month 0 marks the text as no month form and sends it on to parse_date.
        if (!all_digits(year) || (year.size() != 2 && year.size() != 4)) month = 0;
    }
    if (month >= 1 && month <= 12 && !year.empty()) {
        const int y = full_year(year);
        // A year out of range gets day 1 as a filler; ymd then refuses it because of the year.
        return ymd(y, month, y >= 1900 && y <= 2200 ? days_in(y, month) : 1);
    }
    return parse_date(s);
}

// The result counts from 1, as header_titles expects. Two known titles are needed, so a heading
// line with one matching word is not taken for the header. Only the first 50 rows are searched,
// and row 1 is the answer when none fits.
size_t detect_header_row(const Table& table, const ImportType& type) {
    std::set<std::string> names;
    for (const auto& f : type.fields) {
        names.insert(loose(f.key));
        names.insert(loose(f.label));
        for (const auto& s : f.synonyms) names.insert(loose(s));
    }
    for (size_t r = 0; r < table.size() && r < 50; ++r) {
        int hits = 0;
        for (const auto& cell : table[r])
            if (!cell.empty() && names.count(loose(cell))) ++hits;
        if (hits >= 2) return r + 1;
    }
    return 1;
}

// One title per column, in column order: row_values uses a title's position as the cell index.
// Blank titles become "Column 3" and a repeated "Amount" becomes "Amount (2)", so that a mapping
// by title can tell the columns apart. A header row outside the table gives no titles.
std::vector<std::string> header_titles(const Table& table, size_t header_row) {
    std::vector<std::string> out;
    if (header_row < 1 || header_row > table.size()) return out;
    const auto& row = table[header_row - 1];
    std::map<std::string, int> used;
    for (size_t i = 0; i < row.size(); ++i) {
        std::string t = trim(row[i]);
        if (t.empty()) t = "Column " + std::to_string(i + 1);
        if (const int n = ++used[t]; n > 1) t += " (" + std::to_string(n) + ")";
        out.push_back(t);
    }
    return out;
}

// Each field gets an entry, null when no title fits. A title serves one field only, and fields
// earlier in the type choose first.
json auto_mapping(const ImportType& type, const std::vector<std::string>& headers) {
    json out = json::object();
    std::set<std::string> taken;
    for (const auto& f : type.fields) {
        out[f.key] = nullptr;
        std::vector<std::string> names = {loose(f.label), loose(f.key)};
        for (const auto& s : f.synonyms) names.push_back(loose(s));
        // The strongest name first: a title equal to the label beats one equal to a synonym.
        for (const auto& n : names) {
            auto it = std::find_if(headers.begin(), headers.end(), [&](const std::string& h) { return loose(h) == n && !taken.count(h); });
            if (it != headers.end()) {
                out[f.key] = *it;
                taken.insert(*it);
                break;
            }
        }
    }
    return out;
}

// Adapts a given mapping to the titles at hand: fields whose title is not among them become null,
// and keys unknown to the type are dropped.
json fit_mapping(const ImportType& type, const json& mapping, const std::vector<std::string>& headers) {
    json out = json::object();
    for (const auto& f : type.fields) {
        out[f.key] = nullptr;
        if (!mapping.is_object()) continue;
        auto it = mapping.find(f.key);
        if (it != mapping.end() && it->is_string() && std::find(headers.begin(), headers.end(), it->get<std::string>()) != headers.end())
            out[f.key] = *it;
    }
    return out;
}

// A field counts as mapped only with a text title; the null that the mapping functions write
// counts as missing.
std::vector<std::string> missing_required(const ImportType& type, const json& mapping) {
    std::vector<std::string> out;
    for (const auto& f : type.fields)
        if (f.required && !(mapping.contains(f.key) && mapping[f.key].is_string())) out.push_back(f.key);
    return out;
}

json row_values(const ImportType& type, const json& mapping, const std::vector<std::string>& headers,
                const std::vector<std::string>& cells) {
    json out = json::object();
    for (const auto& f : type.fields) {
        auto it = mapping.find(f.key);
        if (it == mapping.end() || !it->is_string()) continue;
        const auto col = std::find(headers.begin(), headers.end(), it->get<std::string>());
        const size_t i = static_cast<size_t>(col - headers.begin());
        // Rows may be shorter than the header. Missing and blank cells get no key at all, which
        // check_row reads as no value.
        if (col == headers.end() || i >= cells.size() || trim(cells[i]).empty()) continue;
        out[f.key] = cells[i];
    }
    return out;
}

// Each position in `keys` is one group, the strongest first. A hit in a weaker group does not
// count when both rows have a stronger key and these differ. With keys {code, name}, two rows of
// the same name but codes "A1" and "A2" are separate; if one has no code, the second is a repeat.
bool SeenRows::repeats(const std::vector<std::string>& keys) const {
    for (size_t g = 0; g < keys.size() && g < by_group_.size(); ++g) {
        if (keys[g].empty()) continue;
        const auto hit = by_group_[g].find(keys[g]);
        if (hit == by_group_[g].end()) continue;
        for (size_t row : hit->second) {
            const auto& other = rows_[row];
            bool apart = false;
            for (size_t h = 0; h < g && !apart; ++h)
                apart = !keys[h].empty() && h < other.size() && !other[h].empty() && other[h] != keys[h];
            if (!apart) return true;
        }
    }
    return false;
}

void SeenRows::add(const std::vector<std::string>& keys) {
    if (by_group_.size() < keys.size()) by_group_.resize(keys.size());
    // The index stored is the place the row is about to take, so rows_ must grow only after this
    // loop.
    for (size_t g = 0; g < keys.size(); ++g)
        if (!keys[g].empty()) by_group_[g][keys[g]].push_back(rows_.size());
    rows_.push_back(keys);
}

// Works in a fixed order: type the fields, run the type's own check, match to a record, look for a
// repeat, then list the changes. Status tells whether the data is good and action what an import
// would do; a row with errors gets an action as well.
CheckedRow check_row(const ImportType& type, const json& values, const Matcher& matcher, SeenRows& seen) {
    CheckedRow row;
    std::vector<std::string> errors, warnings;
    for (const auto& f : type.fields) {
        auto it = values.find(f.key);
        json v = it == values.end() ? json(nullptr) : typed(f, *it, errors);
        if (v.is_null()) {
            if (f.required) errors.push_back(f.label + " is required");
            continue;
        }
        row.data[f.key] = std::move(v);
    }
    // Runs after the loop so it can compare fields of the whole row, and is called even when some
    // could not be read.
    if (type.check) type.check(row.data, warnings, errors);
    row.messages = errors;
    row.messages.insert(row.messages.end(), warnings.begin(), warnings.end());
    row.status = !errors.empty() ? "error" : !warnings.empty() ? "warning" : "valid";

    // Without a matcher the empty match leaves the row without keys, so it is a "create" and never
    // a repeat.
    const Match m = matcher ? matcher(row.data) : Match{};
    if (!m.error.empty()) {
        // A matching error goes to the front of the messages and overrides a valid or warning
        // status.
        row.messages.insert(row.messages.begin(), m.error);
        row.status = "error";
    }
    row.key = m.key;
    // A matcher that gives only a single key is treated as having one group.
    row.keys = m.keys.empty() && !m.key.empty() ? std::vector<std::string>{m.key} : m.keys;
    row.action = "create";
    // Tested before the match, so two rows for the same record do not both become updates.
    if (seen.repeats(row.keys)) {
        row.action = "duplicate";
        row.messages.push_back("Repeats a row above with the same key.");
    } else if (m.id) {
        row.target_id = m.id;
        json changes = json::object();
        // Only fields with a value in this row are compared, so a blank cell is no change. Each
        // change holds the old and new value: a price going from 10 to 12 gives [10, 12], and a
        // field the record lacks has null as the old one.
        for (auto it = row.data.begin(); it != row.data.end(); ++it) {
            const json old = m.record.is_object() && m.record.contains(it.key()) ? m.record[it.key()] : json(nullptr);
            if (!same_value(old, it.value())) changes[it.key()] = json::array({old, it.value()});
        }
        row.action = changes.empty() ? "unchanged" : "update";
        if (!changes.empty()) row.changes = std::move(changes);
    }
    // A repeat is not added; a further one is still found through the first row. Rows with errors
    // are added, so later copies of them count as duplicates too.
    if (row.action != "duplicate") seen.add(row.keys);
    return row;
}

}  // namespace devserver::imports
