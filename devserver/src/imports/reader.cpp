/*
 * Turns an uploaded file's bytes into a Table of text cells, choosing the parser by the extension
 * in the file name and not by the content. read_table is the entry point: csv, txt, tsv and json
 * bytes pass through to_utf8 first, while xlsx bytes go to read_xlsx untouched because they are a
 * zip archive. Each parser checks the row and column limits while it builds its rows, so an
 * oversized file stops early. Refusals are thrown as ApiError 422, and no state is kept between
 * calls.
 */
#include "imports/reader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>

#include "imports/xlsx.h"
#include "router.h"

namespace devserver::imports {

namespace {

// Windows-1252 code points of 0x80-0x9F (0 where the code page leaves a hole).
constexpr std::array<char32_t, 32> kCp1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// Writes one to three bytes, enough for code points up to 0xFFFF; to_utf8 passes 0xFFFD at most.
// For example 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decides which encoding to_utf8 assumes, so a single malformed sequence rejects the whole text.
// The lead byte gives the number of continuation bytes and the top bits of the code point; each
// continuation byte then adds six bits.
bool valid_utf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // The sequence's last byte is at i + extra, so one cut off by the end of the text fails
        // here, before s[i + k] is read.
        if (i + extra >= s.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and code points beyond Unicode.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

ApiError refused(const std::string& message) { return ApiError(422, message, {}, json{{"file", {message}}}); }

// The title row and blank lines count as rows too. Column limits are enforced where cells or names
// are collected.
void check_shape(const Table& t, const ReadLimits& limits) {
    if (t.size() > limits.max_rows)
        throw refused("The file has more than " + std::to_string(limits.max_rows) + " rows - split it into smaller files.");
}

}  // namespace

std::string file_kind(const std::string& file_name) {
    // "items.old.CSV" gives "csv". A name without a dot, or with nothing after the last one, gives
    // an empty kind, which read_table refuses.
    const auto dot = file_name.find_last_of('.');
    if (dot == std::string::npos || dot + 1 == file_name.size()) return {};
    std::string ext = file_name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Only letters and digits: the kind is echoed in messages.
    if (ext.size() > 8 || !std::all_of(ext.begin(), ext.end(), [](unsigned char c) { return std::isalnum(c); })) return {};
    return ext;
}

std::string to_utf8(const std::string& bytes) {
    std::string_view view(bytes);
    // Dropped before the validity check, so that the mark reaches neither result and cannot stick
    // to the first column's title.
    if (view.size() >= 3 && view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
    std::string text(view);
    if (valid_utf8(text)) return text;
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    // From 0xA0 up a Windows-1252 byte equals its code point, so only 0x80-0x9F need the table. A
    // hole in the table becomes U+FFFD, which keeps the spot visible.
    for (unsigned char c : text) {
        if (c < 0x80) out += static_cast<char>(c);
        else if (c < 0xA0) append_utf8(out, kCp1252[c - 0x80] ? kCp1252[c - 0x80] : 0xFFFD);
        else append_utf8(out, c);
    }
    return out;
}

Table read_delimited(const std::string& text, const ReadLimits& limits) {
    // The delimiter: the candidate seen most often in the first line, outside quotes.
    char delimiter = ',';
    {
        std::array<std::pair<char, int>, 4> counts = {{{',', 0}, {';', 0}, {'\t', 0}, {'|', 0}}};
        bool quoted = false;
        for (char c : text) {
            if (c == '"') quoted = !quoted;
            if (!quoted && (c == '\n' || c == '\r')) break;
            if (quoted) continue;
            for (auto& [d, n] : counts)
                if (c == d) ++n;
        }
        // The comparison is strict, so a tie goes to the earlier candidate, and a line with none
        // of them keeps the comma. "a;b;c,d" counts two semicolons and one comma, which selects
        // the semicolon.
        int best = 0;
        for (const auto& [d, n] : counts)
            if (n > best) best = n, delimiter = d;
    }
    Table rows;
    std::vector<std::string> row;
    std::string cell;
    // `any` means that characters were read since the last row ended. `cell_started` stays true
    // after a closing quote, so later text joins the same cell.
    bool quoted = false, cell_started = false, any = false;
    auto end_cell = [&] {
        if (row.size() >= limits.max_columns)
            throw refused("The file has more than " + std::to_string(limits.max_columns) + " columns.");
        row.push_back(std::move(cell));
        cell.clear();
        cell_started = false;
    };
    auto end_row = [&] {
        // The last cell has no delimiter after it, so it is closed here. An empty line therefore
        // arrives as one empty cell and is cleared below, as is a line of delimiters alone.
        end_cell();
        // Blank lines are kept (as no cells) so that row numbers stay those of the file.
        const bool blank = std::all_of(row.begin(), row.end(), [](const std::string& s) { return s.empty(); });
        if (blank) row.clear();
        rows.push_back(std::move(row));
        if (rows.size() > limits.max_rows) check_shape(rows, limits);
        row.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        any = true;
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') cell += '"', ++i;
                else quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"' && !cell_started) {
            // A quote opens quoting only at the start of a cell; in 5" tube it is kept as an
            // ordinary character.
            quoted = cell_started = true;
        } else if (c == delimiter) {
            end_cell();
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            end_row();
            any = false;
        } else {
            cell += c;
            cell_started = true;
        }
    }
    // Adds a last line that has no line break. After a final line break all three conditions are
    // false, so no extra row appears.
    if (any || !cell.empty() || !row.empty()) end_row();
    return rows;
}

Table read_json_rows(const std::string& text, const ReadLimits& limits) {
    if (nested_deeper_than(text)) throw refused("The JSON file is nested too deeply.");
    // With exceptions off, broken JSON yields a discarded value, which is not an array and so gets
    // the refusal below.
    const json doc = json::parse(text, nullptr, false);
    if (!doc.is_array()) throw refused("A JSON file must hold an array of objects.");
    std::vector<std::string> names;
    // Names are collected over all objects before any row is built, so that every row has the same
    // width. [{"a":1},{"b":"x"}] gives the rows a,b then 1,(blank) then (blank),x.
    for (const auto& item : doc) {
        if (!item.is_object()) throw refused("A JSON file must hold an array of objects.");
        for (auto it = item.begin(); it != item.end(); ++it)
            if (std::find(names.begin(), names.end(), it.key()) == names.end()) {
                names.push_back(it.key());
                if (names.size() > limits.max_columns)
                    throw refused("The file has more than " + std::to_string(limits.max_columns) + " columns.");
            }
    }
    Table rows;
    rows.push_back(names);
    for (const auto& item : doc) {
        std::vector<std::string> row;
        row.reserve(names.size());
        for (const auto& n : names) {
            auto it = item.find(n);
            if (it == item.end() || it->is_null()) row.emplace_back();
            else if (it->is_string()) row.push_back(it->get<std::string>());
            else row.push_back(it->dump(-1, ' ', false, json::error_handler_t::replace));
        }
        rows.push_back(std::move(row));
        check_shape(rows, limits);
    }
    return rows;
}

Table read_table(const std::string& bytes, const std::string& file_name, const std::string& sheet, const ReadLimits& limits) {
    const std::string kind = file_kind(file_name);
    Table t;
    if (kind == "csv" || kind == "txt" || kind == "tsv") t = read_delimited(to_utf8(bytes), limits);
    else if (kind == "json") t = read_json_rows(to_utf8(bytes), limits);
    else if (kind == "xlsx") t = read_xlsx(bytes, sheet, limits);
    else
        throw refused("The development server cannot read ." + (kind.empty() ? std::string("(no extension)") : kind) +
                      " files - save as .xlsx or .csv");
    check_shape(t, limits);
    return t;
}

}  // namespace devserver::imports
