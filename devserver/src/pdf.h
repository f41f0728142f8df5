#pragma once

#include <string>
#include <vector>

namespace devserver {

// A column of a PDF table: its heading, its share of the text width and its alignment
// (amounts stand right-aligned).
struct PdfColumn {
    std::string heading;
    double width = 1;
    bool right = false;
};

// An A4 document of text lines and at most one table below them. The first line is the
// document's heading: it stands at the top of every page, and a table that runs onto a
// further page repeats its column headings there. Each page ends with "Page n of m".
// Text is UTF-8 of any script (Liberation Sans, with the system's fonts for the rest);
// lines and cells too wide for their place wrap inside it.
struct PdfDocument {
    std::vector<std::string> lines;
    std::vector<PdfColumn> columns;
    std::vector<std::vector<std::string>> rows;
};

// The PDF file's bytes (Cairo's PDF surface, text laid out by Pango).
std::string render_pdf(const PdfDocument& doc);

}  // namespace devserver
