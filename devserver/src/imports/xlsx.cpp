/*
 * Reads one worksheet of an .xlsx workbook into rows of text, using libzip for the archive and
 * expat for the XML. read_xlsx opens the archive, loads the shared strings, finds the entry of the
 * wanted sheet and then streams that sheet through callbacks that gather cells into rows. Archive
 * keeps a running total of unpacked bytes across all these reads, so the limit applies to the
 * workbook as a whole. Failures inside expat callbacks are stored and thrown again once the parser
 * has returned.
 */
#include "imports/xlsx.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>

#include "router.h"

namespace devserver::imports {

namespace {

ApiError xlsx_refused(const std::string& message) { return ApiError(422, message, {}, json{{"file", {message}}}); }
ApiError broken() { return xlsx_refused("The workbook could not be read - save it again as .xlsx or .csv."); }

// The archive of a workbook, read entry by entry within the limits.
class Archive {
public:
    // The zip source refers to `bytes` without copying it, so the caller's string must outlive the
    // Archive.
    Archive(const std::string& bytes, const ReadLimits& limits) : limits_(limits) {
        zip_error_t err;
        zip_error_init(&err);
        zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
        if (!src) throw broken();
        zip_ = zip_open_from_source(src, ZIP_RDONLY, &err);
        zip_error_fini(&err);
        // libzip takes over the source only when opening succeeds; after a failure it still has to
        // be freed here.
        if (!zip_) {
            zip_source_free(src);
            throw broken();
        }
    }
    // The archive is only read, so it is discarded and nothing is written back.
    ~Archive() { zip_discard(zip_); }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    bool has(const std::string& name) { return zip_name_locate(zip_, name.c_str(), 0) >= 0; }

    // The entry's bytes; refused when it would unpack beyond the limits.
    std::string read(const std::string& name) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(zip_, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) throw broken();
        // An unknown packed size counts as 0 and is raised to 1 in the division, which makes the
        // ratio test as strict as it can be.
        const uint64_t packed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
        // Subtracting from the limit avoids an overflow that adding st.size to the total could
        // cause. Entries up to 4096 bytes skip the ratio test, since small repetitive XML packs
        // very tightly. With a ratio limit of 100, 1,000,000 bytes packed into 9,000 give 111 and
        // are refused.
        if (st.size > limits_.max_unpacked - std::min<uint64_t>(unpacked_, limits_.max_unpacked) ||
            (st.size > 4096 && st.size / std::max<uint64_t>(packed, 1) > limits_.max_ratio))
            throw xlsx_refused("The workbook unpacks to too much data to be read safely.");
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(zip_fopen(zip_, name.c_str(), 0), zip_fclose);
        if (!f) throw broken();
        std::string out;
        out.resize(static_cast<size_t>(st.size));
        // The declared size is not trusted: reading stops there and one byte more is an error.
        zip_int64_t got = 0;
        // zip_fread may return fewer bytes than asked for, so it is repeated until the declared
        // size is reached. An end or error before that means a broken entry.
        while (static_cast<uint64_t>(got) < st.size) {
            const zip_int64_t n = zip_fread(f.get(), out.data() + got, st.size - static_cast<uint64_t>(got));
            if (n <= 0) throw broken();
            got += n;
        }
        char extra;
        if (zip_fread(f.get(), &extra, 1) > 0) throw xlsx_refused("The workbook unpacks to too much data to be read safely.");
        unpacked_ += st.size;
        return out;
    }

private:
    zip_t* zip_ = nullptr;
    ReadLimits limits_;
    uint64_t unpacked_ = 0;
};

// One pass of expat over a document; a document type declaration stops it with a refusal.
class Xml {
public:
    using Start = std::function<void(const char* name, const char** attrs)>;
    using End = std::function<void(const char* name)>;
    using Text = std::function<void(const char* s, int len)>;

    static void parse(const std::string& doc, Start start, End end, Text text) {
        // Declared before the parser, so it is destroyed after it; expat holds a plain pointer to
        // it as user data.
        Xml x{std::move(start), std::move(end), std::move(text)};
        std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> p(XML_ParserCreate("UTF-8"), XML_ParserFree);
        if (!p) throw broken();
        XML_SetUserData(p.get(), &x);
        XML_SetElementHandler(
            p.get(),
            [](void* u, const XML_Char* n, const XML_Char** a) {
                auto* x = static_cast<Xml*>(u);
                x->guard([&] { x->start_(local(n), a); });
            },
            [](void* u, const XML_Char* n) {
                auto* x = static_cast<Xml*>(u);
                x->guard([&] { x->end_(local(n)); });
            });
        XML_SetCharacterDataHandler(p.get(), [](void* u, const XML_Char* s, int len) {
            auto* x = static_cast<Xml*>(u);
            x->guard([&] { x->text_(s, len); });
        });
        // Stopping at the declaration means that no entities defined in it are ever expanded. The
        // flag tells this stop apart from a syntax error.
        XML_SetStartDoctypeDeclHandler(p.get(), [](void* u, const XML_Char*, const XML_Char*, const XML_Char*, int) {
            auto* self = static_cast<Xml*>(u);
            self->doctype_ = true;
            XML_StopParser(self->parser_, XML_FALSE);
        });
        x.parser_ = p.get();
        size_t off = 0;
        constexpr size_t kChunk = 1 << 20;
        // XML_Parse takes its length as an int, so the text goes in pieces of at most 1 MiB. The
        // body runs at least once, so an empty document still gets a final call and is reported as
        // broken.
        do {
            const size_t n = std::min(kChunk, doc.size() - off);
            const bool last = off + n == doc.size();
            const auto status = XML_Parse(p.get(), doc.data() + off, static_cast<int>(n), last);
            // A stopped parser also returns an error status, so the two specific causes must be
            // tested before the general one.
            if (x.doctype_) throw xlsx_refused("The workbook holds a document type declaration, which is not accepted.");
            if (x.error_) std::rethrow_exception(x.error_);
            if (status != XML_STATUS_OK) throw broken();
            off += n;
        } while (off < doc.size());
    }

    // The element name without its namespace prefix ("x:c" -> "c").
    static const char* local(const char* name) {
        const char* colon = std::strrchr(name, ':');
        return colon ? colon + 1 : name;
    }
    // Expat passes attributes as alternating names and values ending in a null pointer. Prefixes
    // are ignored, so "id" finds r:id; the result is null when the attribute is absent.
    static const char* attr(const char** attrs, const char* name) {
        for (size_t i = 0; attrs[i]; i += 2)
            if (std::strcmp(local(attrs[i]), name) == 0) return attrs[i + 1];
        return nullptr;
    }

private:
    // No exception may cross expat's C frames: it is kept and the parse stopped.
    template <typename F>
    void guard(F&& f) {
        // Expat may still deliver a callback after being stopped; ignoring it keeps the first
        // exception.
        if (error_) return;
        try {
            f();
        } catch (...) {
            error_ = std::current_exception();
            XML_StopParser(parser_, XML_FALSE);
        }
    }
    Xml(Start s, End e, Text t) : start_(std::move(s)), end_(std::move(e)), text_(std::move(t)) {}
    Start start_;
    End end_;
    Text text_;
    XML_Parser parser_ = nullptr;
    bool doctype_ = false;
    std::exception_ptr error_;
};

// Cells refer to these strings by position, so every si element adds an entry, even an empty one.
// Rich text splits a string over several t elements, which are joined. Text inside rPh is a
// reading aid and is skipped. A workbook without this entry gives an empty list.
std::vector<std::string> shared_strings(Archive& zip) {
    std::vector<std::string> out;
    if (!zip.has("xl/sharedStrings.xml")) return out;
    const std::string doc = zip.read("xl/sharedStrings.xml");
    bool in_t = false;
    int phonetic = 0;
    Xml::parse(
        doc,
        [&](const char* n, const char**) {
            if (!std::strcmp(n, "si")) out.emplace_back();
            else if (!std::strcmp(n, "rPh")) ++phonetic;
            else if (!std::strcmp(n, "t") && !phonetic) in_t = true;
        },
        [&](const char* n) {
            if (!std::strcmp(n, "t")) in_t = false;
            else if (!std::strcmp(n, "rPh")) --phonetic;
        },
        [&](const char* s, int len) {
            if (in_t && !out.empty()) out.back().append(s, static_cast<size_t>(len));
        });
    return out;
}

// The worksheet's entry name for a sheet name, 1-based index or blank.
std::string sheet_path(Archive& zip, const std::string& wanted) {
    if (!zip.has("xl/workbook.xml")) throw broken();
    std::vector<std::pair<std::string, std::string>> sheets;  // name, relation id
    Xml::parse(
        zip.read("xl/workbook.xml"),
        [&](const char* n, const char** a) {
            if (std::strcmp(n, "sheet")) return;
            const char* name = Xml::attr(a, "name");
            const char* rid = Xml::attr(a, "id");
            sheets.emplace_back(name ? name : "", rid ? rid : "");
        },
        [](const char*) {}, [](const char*, int) {});
    if (sheets.empty()) throw broken();
    // sheets.size() stands for "not found yet". A blank request takes the first sheet, and an
    // exact name is tried before an index, so a sheet titled "2" wins over the second sheet.
    size_t pick = sheets.size();
    if (wanted.empty()) pick = 0;
    for (size_t i = 0; i < sheets.size() && pick == sheets.size(); ++i)
        if (sheets[i].first == wanted) pick = i;
    // At most three digits are accepted, which keeps std::stoul within range. "0" and numbers
    // beyond the last sheet stay unmatched and are refused.
    if (pick == sheets.size() && !wanted.empty() && wanted.size() < 4 &&
        std::all_of(wanted.begin(), wanted.end(), [](unsigned char c) { return std::isdigit(c); })) {
        const size_t n = std::stoul(wanted);
        if (n >= 1 && n <= sheets.size()) pick = n - 1;
    }
    if (pick == sheets.size()) throw xlsx_refused("The workbook has no sheet \"" + wanted + "\".");
    std::map<std::string, std::string> targets;
    if (zip.has("xl/_rels/workbook.xml.rels"))
        Xml::parse(
            zip.read("xl/_rels/workbook.xml.rels"),
            [&](const char* n, const char** a) {
                if (std::strcmp(n, "Relationship")) return;
                const char* id = Xml::attr(a, "Id");
                const char* target = Xml::attr(a, "Target");
                if (id && target) targets[id] = target;
            },
            [](const char*) {}, [](const char*, int) {});
    // Without a relation the usual file name is assumed: the second sheet becomes
    // xl/worksheets/sheet2.xml. Relative targets start from xl/, while "/xl/worksheets/sheet1.xml"
    // only loses its slash.
    std::string target = targets.count(sheets[pick].second) ? targets[sheets[pick].second]
                                                            : "worksheets/sheet" + std::to_string(pick + 1) + ".xml";
    // An entry name inside the archive, never a path on disk.
    if (!target.empty() && target[0] == '/') return target.substr(1);
    return "xl/" + target;
}

// "BC12" -> 54 (0-based column), or -1.
long column_of(const char* ref) {
    // Letters are digits in base 26 running from 1 to 26: "BC" is 2 * 26 + 3 = 55, less one for a
    // 0-based index. The check inside the loop stops long references before they overflow; the
    // highest column accepted is XFD, which gives 16383.
    long col = 0;
    size_t i = 0;
    for (; ref[i] >= 'A' && ref[i] <= 'Z'; ++i) {
        col = col * 26 + (ref[i] - 'A' + 1);
        if (col > 16384) return -1;
    }
    return i == 0 ? -1 : col - 1;
}

}  // namespace

Table read_xlsx(const std::string& bytes, const std::string& sheet, const ReadLimits& limits) {
    Archive zip(bytes, limits);
    const std::vector<std::string> strings = shared_strings(zip);
    const std::string path = sheet_path(zip, sheet);
    if (!zip.has(path)) throw broken();
    const std::string doc = zip.read(path);

    Table rows;
    std::vector<std::string> row;
    std::string type, value;
    // `col` is the open cell's column and -1 between cells, which makes the text and end handlers
    // ignore anything outside a cell. `next_col` places cells that carry no reference.
    long col = -1, next_col = 0;
    bool in_value = false, in_inline = false, in_row = false;
    auto too_many = [&] { return xlsx_refused("The file has more than " + std::to_string(limits.max_rows) + " rows - split it into smaller files."); };
    // Trailing empty cells are dropped, so a row holding only formatted blanks becomes a row
    // without cells, like a blank line in delimited text.
    auto flush_row = [&] {
        while (!row.empty() && row.back().empty()) row.pop_back();
        rows.push_back(std::move(row));
        if (rows.size() > limits.max_rows) throw too_many();
        row.clear();
    };
    Xml::parse(
        doc,
        [&](const char* n, const char** a) {
            if (!std::strcmp(n, "row")) {
                in_row = true;
                next_col = 0;
                // Rows left out of the sheet stay as blank rows: row numbers are the sheet's.
                if (const char* r = Xml::attr(a, "r")) {
                    const long number = std::strtol(r, nullptr, 10);
                    // Tested before the filling loop, so that one huge row number cannot create a
                    // flood of blank rows. With two rows stored, r="5" adds two blanks and the row
                    // itself becomes the fifth.
                    if (number > static_cast<long>(limits.max_rows) + 1) throw too_many();
                    while (number > 0 && rows.size() + 1 < static_cast<size_t>(number)) rows.emplace_back();
                }
            } else if (!std::strcmp(n, "c") && in_row) {
                const char* r = Xml::attr(a, "r");
                const char* t = Xml::attr(a, "t");
                col = r ? column_of(r) : next_col;
                if (col < 0) col = next_col;
                if (static_cast<size_t>(col) >= limits.max_columns)
                    throw xlsx_refused("The file has more than " + std::to_string(limits.max_columns) + " columns.");
                // A cell without a type attribute is numeric.
                type = t ? t : "n";
                value.clear();
            } else if (!std::strcmp(n, "v")) {
                // Only v elements, and t elements inside is, are collected. A formula's own text
                // is therefore passed over and its stored result is used.
                in_value = true;
            } else if (!std::strcmp(n, "is")) {
                in_inline = true;
            } else if (!std::strcmp(n, "t") && in_inline) {
                in_value = true;
            }
        },
        [&](const char* n) {
            if (!std::strcmp(n, "v") || !std::strcmp(n, "t")) {
                in_value = false;
            } else if (!std::strcmp(n, "is")) {
                in_inline = false;
            } else if (!std::strcmp(n, "c") && col >= 0) {
                std::string cell;
                // For type "s" the value is an index into the shared strings; one that is not a
                // number or is out of range leaves the cell empty. Error cells are left empty as
                // well. Other values are taken as stored, and number formats are not consulted, so
                // a date kept as a number arrives as that number.
                if (type == "s") {
                    char* end = nullptr;
                    const long i = std::strtol(value.c_str(), &end, 10);
                    if (end != value.c_str() && i >= 0 && static_cast<size_t>(i) < strings.size()) cell = strings[i];
                } else if (type == "b") {
                    cell = value == "1" ? "true" : "false";
                } else if (type != "e") {
                    cell = value;
                }
                // Columns skipped by the sheet are filled with empty cells. The row only grows
                // here, so a repeated reference overwrites its cell and does not cut the row
                // short.
                if (row.size() <= static_cast<size_t>(col)) row.resize(static_cast<size_t>(col) + 1);
                row[static_cast<size_t>(col)] = std::move(cell);
                next_col = col + 1;
                col = -1;
            } else if (!std::strcmp(n, "row")) {
                in_row = false;
                flush_row();
            }
        },
        [&](const char* s, int len) {
            // Expat may deliver one text in several pieces, so they are appended.
            if (in_value && col >= 0) value.append(s, static_cast<size_t>(len));
        });
    return rows;
}

}  // namespace devserver::imports
