#pragma once

#include <string>
#include <vector>

#include "labels/layout.h"

namespace devserver::labels {

// One label and how many copies of it to print.
struct LabelCopies {
    json elements;  // LabelElement records (layout_label)
    int qty = 0;
};

// The cells of the pages in order: `skip` empty cells on a sheet (none on a roll), then each
// label repeated qty times, the last page filled up with empty cells (nullptr).
std::vector<const json*> label_cells(const LabelConfig& c, const std::vector<LabelCopies>& labels, int skip);

// The printer files. Outside text never becomes a command: TSPL strings write `"` as \["]
// and control characters as blanks; ZPL fields are written under ^FH with ^, ~, _ and every
// byte outside printable ASCII as _XX (UTF-8 under ^CI28); PDF strings escape (, ) and \.
std::string write_tspl(const LabelConfig& c, const std::vector<LabelCopies>& labels);
std::string write_zpl(const LabelConfig& c, const std::vector<LabelCopies>& labels);
std::string write_pdf(const LabelConfig& c, const std::vector<LabelCopies>& labels, int skip);

// The escapes on their own.
std::string tspl_string(const std::string& text);  // without the quotes
std::string zpl_field(const std::string& text);    // the ^FD data under ^FH
std::string pdf_string(const std::string& utf8);   // WinAnsi bytes with (, ), \ escaped

}  // namespace devserver::labels
