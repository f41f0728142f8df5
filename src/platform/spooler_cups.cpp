// The spooler on CUPS: the server named by the user's settings (CUPS_SERVER,
// client.conf), the default from the user's lpoptions, RAW jobs streamed as one
// document.
#include "platform/spooler.h"

#include <cups/cups.h>

namespace platform {

namespace {

// Finds CUPS printers and streams RAW jobs to them. CupsSpooler looks up a destination and passes
// its ownership to a CupsPrinter, which creates a job, opens its document, sends data and finishes
// it. The calls share the library's default connection and last error, which CUPS keeps per
// thread, so the steps of one job belong on one thread, in order.
struct DestFree {
    // A single destination is freed as an array of one. Entries of a cupsGetDests2 array must not
    // get this deleter, since that array is freed as a whole.
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestFree>;

std::string last_message() {
    const char* text = cupsLastErrorString();
    return text ? text : "";
}

// "Receipt" or, for an instance, "Receipt/copies".
std::string dest_name(const cups_dest_t& dest) {
    std::string name = dest.name ? dest.name : "";
    if (dest.instance && *dest.instance) name.append("/").append(dest.instance);
    return name;
}

// job_id_ is non-zero from a successful start_doc until end_doc or a cancel. The steps use dest_,
// so they must come before close().
class CupsPrinter final : public SpoolerPrinter {
public:
    explicit CupsPrinter(DestPtr dest) : dest_(std::move(dest)) {}
    ~CupsPrinter() override { close(); }

    SpoolerStatus start_doc(const std::string& document_name) override {
        // The job goes to the queue without options; an instance's saved options are not sent.
        job_id_ = cupsCreateJob(CUPS_HTTP_DEFAULT, dest_->name, document_name.c_str(), 0, nullptr);
        if (job_id_ <= 0) {
            job_id_ = 0;
            return SpoolerStatus::failure(last_message());
        }
        http_status_t status =
            cupsStartDocument(CUPS_HTTP_DEFAULT, dest_->name, job_id_, document_name.c_str(), CUPS_FORMAT_RAW, 1);
        // HTTP_STATUS_CONTINUE means the server is ready for document data.
        if (status != HTTP_STATUS_CONTINUE) {
            // Copied first, because cancelling makes a new request that replaces the last error.
            std::string message = last_message();
            cancel_job();  // the created job would otherwise wait for a document forever
            return SpoolerStatus::failure(message);
        }
        return SpoolerStatus::success();
    }

    // CUPS has no pages in a RAW stream.
    SpoolerStatus start_page() override { return SpoolerStatus::success(); }
    SpoolerStatus end_page() override { return SpoolerStatus::success(); }

    SpoolerStatus write(const std::uint8_t* data, std::size_t size, std::size_t& written) override {
        written = 0;
        http_status_t status = cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(data), size);
        if (status != HTTP_STATUS_CONTINUE) {
            // Remembered so that end_doc cancels the job even if finishing the document succeeds.
            write_failed_ = true;
            return SpoolerStatus::failure(last_message());
        }
        written = size;
        return SpoolerStatus::success();
    }

    SpoolerStatus end_doc() override {
        // After a failed start_doc there is no job, so there is nothing to finish.
        if (job_id_ == 0) return SpoolerStatus::success();
        ipp_status_t status = cupsFinishDocument(CUPS_HTTP_DEFAULT, dest_->name);
        // IPP codes up to IPP_STATUS_OK_CONFLICTING are successes, some with remarks; higher ones
        // are errors.
        SpoolerStatus result = status > IPP_STATUS_OK_CONFLICTING ? SpoolerStatus::failure(last_message()) : SpoolerStatus::success();
        // A document cut short must not print as if it were whole.
        if (write_failed_ || !result.ok) cancel_job();
        job_id_ = 0;
        return result;
    }

    // Only frees the destination; it neither finishes nor cancels a job.
    void close() override { dest_.reset(); }

private:
    void cancel_job() {
        if (job_id_ > 0 && dest_) cupsCancelJob2(CUPS_HTTP_DEFAULT, dest_->name, job_id_, 0);
        job_id_ = 0;
    }

    DestPtr dest_;
    int job_id_ = 0;
    bool write_failed_ = false;
};

class CupsSpooler final : public Spooler {
public:
    std::optional<std::string> default_printer() override {
        // A null name asks for the user's default destination.
        DestPtr dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr));
        if (!dest || !dest->name) return std::nullopt;
        return dest_name(*dest);
    }

    SpoolerList enumerate() override {
        SpoolerList list;
        cups_dest_t* dests = nullptr;
        int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        // No printers and an unreachable server both give 0; only the latter is a
        // failure worth a text.
        if (count <= 0 && cupsLastError() > IPP_STATUS_OK_CONFLICTING && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
            list.status = SpoolerStatus::failure(last_message());
        }
        for (int i = 0; i < count; ++i) list.names.push_back(dest_name(dests[i]));
        // Safe to free now, since dest_name has copied the names.
        cupsFreeDests(count, dests);
        return list;
    }

    std::unique_ptr<SpoolerPrinter> open(const std::string& name, std::string& message) override {
        std::string queue = name;
        std::string instance;
        // Reverses dest_name: "Receipt/copies" becomes queue "Receipt" and instance "copies";
        // without a slash the instance is passed as null.
        if (auto slash = name.find('/'); slash != std::string::npos) {
            queue = name.substr(0, slash);
            instance = name.substr(slash + 1);
        }
        DestPtr dest;
        // A NUL would cut the name short and could open a different queue.
        if (!queue.empty() && queue.find('\0') == std::string::npos) {
            dest.reset(cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), instance.empty() ? nullptr : instance.c_str()));
        }
        if (!dest) {
            message = cupsLastError() > IPP_STATUS_OK_CONFLICTING ? last_message() : std::string("The printer or class does not exist.");
            return nullptr;
        }
        return std::make_unique<CupsPrinter>(std::move(dest));
    }

    std::string no_default_printer_text() const override { return "no default printer is set on this computer"; }

    bool refuses_at_end_doc() const override { return true; }
};

}  // namespace

std::unique_ptr<Spooler> system_spooler() { return std::make_unique<CupsSpooler>(); }

}  // namespace platform
