#pragma once
// The print spooler of this computer, as the printing commands use it: the default
// printer, the list of printers, and one RAW job on an opened printer, step by step
// (open, start document, start page, write, end page, end document, close). The
// order of the steps, their clean-up and the texts built from their messages live
// with the caller; a backend only makes the calls. One backend per OS
// (spooler_cups.cpp here).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The outcome of one spooler call; `message` is the system's text for a failure
// (possibly empty when the system has none).
struct SpoolerStatus {
    bool ok = true;
    std::string message;

    static SpoolerStatus success() { return {}; }
    static SpoolerStatus failure(std::string message) { return {false, std::move(message)}; }
};

// An opened printer. Each step is called at most once, in the order of a RAW job.
class SpoolerPrinter {
public:
    virtual ~SpoolerPrinter() = default;
    virtual SpoolerStatus start_doc(const std::string& document_name) = 0;  // data type RAW
    virtual SpoolerStatus start_page() = 0;
    // Hands the whole buffer to the spooler; `written` is how many bytes it took.
    virtual SpoolerStatus write(const std::uint8_t* data, std::size_t size, std::size_t& written) = 0;
    virtual SpoolerStatus end_page() = 0;
    virtual SpoolerStatus end_doc() = 0;
    virtual void close() = 0;
};

struct SpoolerList {
    SpoolerStatus status;
    std::vector<std::string> names;  // in the spooler's order
};

class Spooler {
public:
    virtual ~Spooler() = default;

    // The default printer's name, or nothing when none is set.
    virtual std::optional<std::string> default_printer() = 0;

    // The installed printers in the spooler's order.
    virtual SpoolerList enumerate() = 0;

    // Opens the printer by its exact name; nullptr and the message on failure.
    virtual std::unique_ptr<SpoolerPrinter> open(const std::string& name, std::string& message) = 0;

    // The answer when a job asks for the default printer and none is set; it names
    // the system ("... set in Windows" there, "... set on this computer" here).
    virtual std::string no_default_printer_text() const = 0;

    // True where the spooler refuses a document only when it is ended (CUPS): a
    // failed end of document then fails the job. Windows reports at the write.
    virtual bool refuses_at_end_doc() const = 0;
};

// The spooler of this computer (CUPS here), through the server its settings name.
std::unique_ptr<Spooler> system_spooler();

}  // namespace platform
