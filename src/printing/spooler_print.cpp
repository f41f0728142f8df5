// One RAW spooler job, step by step: every opened printer is closed, every started
// document ended, and the first failure is the one reported.
#include "printing/spooler_print.h"

namespace printing {

nlohmann::ordered_json to_json(const PrinterEntry& entry) {
    nlohmann::ordered_json value;
    value["name"] = entry.name;
    value["is_default"] = entry.is_default;
    return value;
}

std::optional<std::string> default_printer(platform::Spooler& spooler) { return spooler.default_printer(); }

PrintStatus spool_raw_job(platform::Spooler& spooler, const std::string& printer, const PrintBytes& bytes,
                          const std::string& document_name) {
    std::string name = printer;
    if (name.empty()) {
        auto fallback = default_printer(spooler);
        if (!fallback) return spooler.no_default_printer_text();
        name = *fallback;
    }

    std::string message;
    std::unique_ptr<platform::SpoolerPrinter> handle = spooler.open(name, message);
    if (!handle) return "cannot open printer \"" + name + "\": " + message;

    PrintStatus outcome;
    platform::SpoolerStatus doc = handle->start_doc(document_name);
    if (!doc.ok) {
        outcome = "StartDocPrinter: " + doc.message;
    } else {
        // A page that cannot be started is no reason to drop the job.
        const bool page_started = handle->start_page().ok;
        std::size_t written = 0;
        platform::SpoolerStatus write = handle->write(bytes.data(), bytes.size(), written);
        if (!write.ok) outcome = "WritePrinter: " + write.message;
        if (page_started) handle->end_page();
        platform::SpoolerStatus end = handle->end_doc();
        if (outcome.empty() && written < bytes.size()) {
            outcome = "printer accepted " + std::to_string(written) + " of " + std::to_string(bytes.size()) + " bytes";
        }
        // Where the spooler refuses a document only once it is ended, that is the
        // write's failure; reporting success would lose the job silently.
        if (outcome.empty() && !end.ok && spooler.refuses_at_end_doc()) outcome = "WritePrinter: " + end.message;
    }
    handle->close();
    return outcome;
}

PrinterList enumerate_printers(platform::Spooler& spooler) {
    PrinterList list;
    platform::SpoolerList found = spooler.enumerate();
    if (!found.status.ok) {
        list.error = "EnumPrinters: " + found.status.message;
        return list;
    }
    const std::string default_name = default_printer(spooler).value_or(std::string());
    for (auto& name : found.names) {
        bool is_default = name == default_name;
        list.printers.push_back({std::move(name), is_default});
    }
    return list;
}

}  // namespace printing
