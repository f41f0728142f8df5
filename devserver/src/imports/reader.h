#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace devserver::imports {

// The cells of a file as text, row by row (ragged rows kept as they came; a blank line is a
// row without cells, so that row numbers are those of the file).
using Table = std::vector<std::vector<std::string>>;

// What an uploaded file may grow into; beyond these the read is refused (422).
struct ReadLimits {
    size_t max_rows = 200000;
    size_t max_columns = 256;
    size_t max_unpacked = 200u * 1024 * 1024;  // all zip entries together
    size_t max_ratio = 100;                    // unpacked : packed, per zip entry
};

// The file's kind from its name ("items.CSV" -> "csv"); only used to choose a reader.
std::string file_kind(const std::string& file_name);

// Text as UTF-8: a byte-order mark is dropped; text that is not valid UTF-8 is read as
// Windows-1252 (the code page of Indian Windows exports) and converted.
std::string to_utf8(const std::string& bytes);

// Delimited text (RFC 4180 quoting, quoted newlines and doubled quotes); the delimiter is
// the one of `,` `;` tab `|` found most often in the first line outside quotes.
Table read_delimited(const std::string& utf8, const ReadLimits& limits = {});

// A JSON array of objects: the first row holds every member name in order of first use,
// the others each object's values as text (numbers as written, booleans as true/false).
Table read_json_rows(const std::string& utf8, const ReadLimits& limits = {});

// Reads an uploaded file by its kind; `sheet` picks a worksheet of a workbook (a name or a
// 1-based index, blank for the first). Unreadable kinds, broken files and files beyond the
// limits throw ApiError 422 with the user's message.
Table read_table(const std::string& bytes, const std::string& file_name, const std::string& sheet,
                 const ReadLimits& limits = {});

}  // namespace devserver::imports
