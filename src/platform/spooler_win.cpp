// The spooler on Windows (winspool): the default printer from GetDefaultPrinterW, the
// list from EnumPrintersW at level 4, and RAW jobs with OpenPrinterW,
// StartDocPrinterW, StartPagePrinter, one WritePrinter, EndPagePrinter, EndDocPrinter
// and ClosePrinter. Messages are the system's text for the last error, trimmed,
// without the code.
#include <windows.h>
#include <winspool.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/spooler.h"
#include "platform/windows_system.h"

namespace platform {

namespace {

SpoolerStatus last_failure() {
    return SpoolerStatus::failure(windows::system_message(GetLastError()));
}

class WinPrinter final : public SpoolerPrinter {
public:
    explicit WinPrinter(HANDLE handle) : handle_(handle) {}
    ~WinPrinter() override { close(); }

    SpoolerStatus start_doc(const std::string& document_name) override {
        std::wstring name = windows::widen(document_name);
        wchar_t data_type[] = L"RAW";
        DOC_INFO_1W info{};
        info.pDocName = name.data();
        info.pOutputFile = nullptr;
        info.pDatatype = data_type;
        if (StartDocPrinterW(handle_, 1, reinterpret_cast<LPBYTE>(&info)) == 0) return last_failure();
        return SpoolerStatus::success();
    }

    SpoolerStatus start_page() override {
        if (!StartPagePrinter(handle_)) return last_failure();
        return SpoolerStatus::success();
    }

    SpoolerStatus write(const std::uint8_t* data, std::size_t size, std::size_t& written) override {
        written = 0;
        // The caller's limit (8 MiB) keeps every job within one 32-bit count.
        if (size > std::numeric_limits<DWORD>::max())
            return SpoolerStatus::failure(windows::system_message(ERROR_INVALID_PARAMETER));
        DWORD done = 0;
        const BOOL ok = WritePrinter(handle_, const_cast<std::uint8_t*>(data), static_cast<DWORD>(size), &done);
        // The message is taken at once, before any other call can change the last error.
        if (!ok) return last_failure();
        written = done;
        return SpoolerStatus::success();
    }

    SpoolerStatus end_page() override {
        if (!EndPagePrinter(handle_)) return last_failure();
        return SpoolerStatus::success();
    }

    SpoolerStatus end_doc() override {
        if (!EndDocPrinter(handle_)) return last_failure();
        return SpoolerStatus::success();
    }

    void close() override {
        if (handle_) {
            ClosePrinter(handle_);
            handle_ = nullptr;
        }
    }

private:
    HANDLE handle_;
};

// A zeroed buffer of `size` bytes, rounded up to a multiple of 8 and 8-byte aligned.
struct AlignedBuffer {
    explicit AlignedBuffer(DWORD size) : words((size + 7) / 8, 0) {}
    LPBYTE data() { return reinterpret_cast<LPBYTE>(words.data()); }
    DWORD size() const { return static_cast<DWORD>(words.size() * 8); }
    std::vector<std::uint64_t> words;
};

class WinSpooler final : public Spooler {
public:
    std::optional<std::string> default_printer() override {
        DWORD needed = 0;
        GetDefaultPrinterW(nullptr, &needed);
        if (needed == 0) return std::nullopt;
        std::vector<wchar_t> name(needed, L'\0');
        if (!GetDefaultPrinterW(name.data(), &needed)) return std::nullopt;
        return windows::narrow_lossy(std::wstring_view(name.data(), wcsnlen(name.data(), name.size())));
    }

    SpoolerList enumerate() override {
        SpoolerList list;
        const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
        DWORD needed = 0;
        DWORD count = 0;
        // The first call only learns the size; its "buffer too small" is expected.
        EnumPrintersW(flags, nullptr, 4, nullptr, 0, &needed, &count);
        if (needed == 0) return list;
        AlignedBuffer buffer(needed);
        if (!EnumPrintersW(flags, nullptr, 4, buffer.data(), buffer.size(), &needed, &count)) {
            list.status = last_failure();
            return list;
        }
        const auto* entries = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
        for (DWORD i = 0; i < count; ++i) {
            const wchar_t* name = entries[i].pPrinterName;
            if (!name) continue;
            // A name that is not well-formed UTF-16 could not be printed to by name again.
            if (auto text = windows::narrow_strict(name)) list.names.push_back(std::move(*text));
        }
        return list;
    }

    std::unique_ptr<SpoolerPrinter> open(const std::string& name, std::string& message) override {
        std::wstring wide = windows::widen(name);
        HANDLE handle = nullptr;
        if (name.find('\0') != std::string::npos || !OpenPrinterW(wide.data(), &handle, nullptr)) {
            message = windows::system_message(name.find('\0') != std::string::npos ? ERROR_INVALID_PRINTER_NAME
                                                                                   : GetLastError());
            return nullptr;
        }
        return std::make_unique<WinPrinter>(handle);
    }

    std::string no_default_printer_text() const override { return "no default printer is set in Windows"; }

    bool refuses_at_end_doc() const override { return false; }
};

}  // namespace

std::unique_ptr<Spooler> system_spooler() {
    return std::make_unique<WinSpooler>();
}

}  // namespace platform
