/*
 * Builds test input in memory: make_xlsx turns rows of text into the XML parts of a workbook, and
 * deflated_zip packs those parts into an archive and returns its bytes. The archive passes through
 * a temporary file, because libzip writes it to a path. Shared strings are gathered while the
 * sheets are written, so their part can be added only after the last sheet.
 */
#pragma once

// Small workbooks and archives written with libzip for the readers' tests.
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace devserver::testing {

// A zip archive of the entries, deflated, as bytes.
inline std::string deflated_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    TempDir dir;
    const std::string path = (dir.path / "a.zip").string();
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("zip_open");
    for (const auto& [name, data] : entries) {
        // The last argument 0 leaves the buffer with the caller. libzip reads it only in
        // zip_close, so `entries` must stay alive and unchanged until then; the loop binds
        // references and makes no copies.
        zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
        // With the overwrite flag, a later entry of the same name replaces the earlier one.
        const auto index = zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
        if (index < 0) throw std::runtime_error("zip_file_add");
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    }
    // The archive is compressed and written here, so the file can be read back only after this
    // call succeeds.
    if (zip_close(z) != 0) throw std::runtime_error("zip_close");
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Works one character at a time, so the ampersand of an entity it has just written is not escaped
// again. Apostrophes can stay because the attributes are in double quotes.
inline std::string xml_escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// Turns a zero-based index into column letters. There is no zero digit, hence the n - 1 at each
// step: 0 gives A, 25 gives Z, and 26 starts with n = 27, yields A, leaves n = 1 and yields
// another A, so AA.
inline std::string column_name(size_t col) {
    std::string s;
    for (size_t n = col + 1; n; n = (n - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
    return s;
}

// A workbook whose sheets hold the rows as text cells (numbers written as numbers), with
// shared strings or inline strings; blank cells are left out of the sheet.
struct SheetData {
    std::string name;
    std::vector<std::vector<std::string>> rows;
};
// The prolog goes unescaped between the XML declaration and the root element, in the workbook part
// only.
inline std::string make_xlsx(const std::vector<SheetData>& sheets, bool shared_strings, const std::string& prolog = "") {
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::string> strings;
    std::string workbook = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + prolog +
                           "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
    std::string rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (size_t s = 0; s < sheets.size(); ++s) {
        // This one-based number ties together the sheet's id, its relationship id and its file
        // name, so all of them must use the same value.
        const std::string n = std::to_string(s + 1);
        workbook += "<sheet name=\"" + xml_escaped(sheets[s].name) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                          "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
        for (size_t r = 0; r < sheets[s].rows.size(); ++r) {
            xml += "<row r=\"" + std::to_string(r + 1) + "\">";
            for (size_t c = 0; c < sheets[s].rows[r].size(); ++c) {
                const std::string& v = sheets[s].rows[r][c];
                // Skipping a blank leaves a gap, but later cells keep their place because their
                // reference comes from c.
                if (v.empty()) continue;
                const std::string ref = column_name(c) + std::to_string(r + 1);
                // Only digits and dots make a number, and not with a leading dot: "12.5" is one,
                // while "-3" and ".5" are written as text.
                const bool number = v.find_first_not_of("0123456789.") == std::string::npos && v.front() != '.';
                if (number) {
                    xml += "<c r=\"" + ref + "\"><v>" + v + "</v></c>";
                } else if (shared_strings) {
                    // Repeated texts are not merged: each cell adds its own entry and refers to it
                    // by zero-based position, so the order of `strings` must not change.
                    strings.push_back(v);
                    xml += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(strings.size() - 1) + "</v></c>";
                } else {
                    xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + xml_escaped(v) + "</t></is></c>";
                }
            }
            xml += "</row>";
        }
        entries.push_back({"xl/worksheets/sheet" + n + ".xml", xml + "</sheetData></worksheet>"});
    }
    entries.push_back({"xl/workbook.xml", workbook + "</sheets></workbook>"});
    entries.push_back({"xl/_rels/workbook.xml.rels", rels + "</Relationships>"});
    if (shared_strings) {
        std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst "
                          "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
        // Escaping happens here because the texts were stored raw. The space attribute keeps
        // leading and trailing blanks.
        for (const auto& v : strings) sst += "<si><t xml:space=\"preserve\">" + xml_escaped(v) + "</t></si>";
        entries.push_back({"xl/sharedStrings.xml", sst + "</sst>"});
    }
    return deflated_zip(entries);
}

}  // namespace devserver::testing
