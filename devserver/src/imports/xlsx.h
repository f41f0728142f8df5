#pragma once

#include <string>

#include "imports/reader.h"

namespace devserver::imports {

// The cells of one worksheet of an .xlsx workbook: shared and inline strings, numbers as
// written, booleans as true/false, the cached values of formulas. Cells are placed by their
// reference, so an empty cell keeps its column. `sheet` is a name, a 1-based index or blank
// (the first sheet). Zip entries are read within the limits (total size, ratio per entry);
// any document type declaration is refused, so no entity is ever expanded.
Table read_xlsx(const std::string& bytes, const std::string& sheet, const ReadLimits& limits);

}  // namespace devserver::imports
