#pragma once
// Printing through the spooler: one RAW job, the printer list and the default
// printer, written once over the platform spooler interface.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/spooler.h"
#include "printing/print_data.h"

namespace printing {

// The document name when the page gives none.
inline constexpr std::string_view default_job_name = "Quillmere";

// One installed printer as the page sees it.
struct PrinterEntry {
    std::string name;
    bool is_default = false;
};

// {"name": ..., "is_default": ...}, members in that order.
nlohmann::ordered_json to_json(const PrinterEntry& entry);

// An empty text is success.
using PrintStatus = std::string;

// Prints the bytes as one RAW job on the named printer (already trimmed; empty means
// the default printer). Every failure is one text.
PrintStatus spool_raw_job(platform::Spooler& spooler, const std::string& printer, const PrintBytes& bytes,
                          const std::string& document_name);

struct PrinterList {
    std::vector<PrinterEntry> printers;
    std::string error;  // empty on success
};

// The installed printers in the spooler's order, the default one marked (exact,
// case-sensitive name match).
PrinterList enumerate_printers(platform::Spooler& spooler);

std::optional<std::string> default_printer(platform::Spooler& spooler);

}  // namespace printing
