/*
 * Stands in for the platform spooler in tests. A test fills a FakeSpoolerState with the printers,
 * the default and the failures it wants, runs the code, and then reads the calls and bytes back
 * from the same object. The spooler and the printers it opens hold only references to that state,
 * so it must outlive them. Calls are logged in one list for both, which makes their order across
 * the two comparable.
 */
#pragma once
// A spooler that records every call in order and fails the steps it is told to.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/spooler.h"

namespace printing::testing {

struct FakeSpoolerState {
    std::optional<std::string> default_name;
    std::vector<std::string> printers;
    std::optional<std::string> enumerate_failure;
    std::map<std::string, std::string> failures;  // step -> system message ("open", "start_doc", ...)
    std::optional<std::size_t> accept_only;       // bytes a write takes
    // Only handed on through the spooler's method of the same name; it does not make end_doc fail.
    bool refuses_at_end_doc = false;

    std::vector<std::string> calls;  // "open Receipt", "start_doc Quillmere", "write 3", ...
    std::vector<std::uint8_t> written;
};

class FakePrinter final : public platform::SpoolerPrinter {
public:
    explicit FakePrinter(FakeSpoolerState& state) : state_(state) {}

    platform::SpoolerStatus start_doc(const std::string& document_name) override { return step("start_doc", document_name); }
    platform::SpoolerStatus start_page() override { return step("start_page"); }
    platform::SpoolerStatus write(const std::uint8_t* data, std::size_t size, std::size_t& written) override {
        platform::SpoolerStatus status = step("write", std::to_string(size));
        // With accept_only 3, a write of 5 bytes is logged as "write 5", succeeds and reports 3,
        // and only those 3 bytes are kept. A failed write reports 0 and keeps none.
        written = status.ok ? std::min(size, state_.accept_only.value_or(size)) : 0;
        state_.written.insert(state_.written.end(), data, data + written);
        return status;
    }
    platform::SpoolerStatus end_page() override { return step("end_page"); }
    platform::SpoolerStatus end_doc() override { return step("end_doc"); }
    void close() override { state_.calls.push_back("close"); }

private:
    // Logs the call before looking for a failure, so a failing step still shows in the list.
    platform::SpoolerStatus step(const std::string& name, const std::string& detail = {}) {
        state_.calls.push_back(detail.empty() ? name : name + " " + detail);
        auto failure = state_.failures.find(name);
        if (failure != state_.failures.end()) return platform::SpoolerStatus::failure(failure->second);
        return platform::SpoolerStatus::success();
    }

    FakeSpoolerState& state_;
};

class FakeSpooler final : public platform::Spooler {
public:
    explicit FakeSpooler(FakeSpoolerState& state) : state_(state) {}

    std::optional<std::string> default_printer() override {
        state_.calls.push_back("default");
        return state_.default_name;
    }
    platform::SpoolerList enumerate() override {
        state_.calls.push_back("enumerate");
        if (state_.enumerate_failure) return {platform::SpoolerStatus::failure(*state_.enumerate_failure), {}};
        return {platform::SpoolerStatus::success(), state_.printers};
    }
    std::unique_ptr<platform::SpoolerPrinter> open(const std::string& name, std::string& message) override {
        state_.calls.push_back("open " + name);
        // Uses the same failure map as the printer's steps. `message` is set only when null is
        // returned.
        auto failure = state_.failures.find("open");
        if (failure != state_.failures.end()) {
            message = failure->second;
            return nullptr;
        }
        return std::make_unique<FakePrinter>(state_);
    }
    std::string no_default_printer_text() const override { return "no default printer is set on this computer"; }
    bool refuses_at_end_doc() const override { return state_.refuses_at_end_doc; }

private:
    FakeSpoolerState& state_;
};

}  // namespace printing::testing
