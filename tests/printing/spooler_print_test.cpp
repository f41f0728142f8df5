// The RAW job sequence and the printer list over a recording fake spooler.
#include <gtest/gtest.h>

#include "fake_spooler.h"
#include "printing/commands.h"
#include "printing/spooler_print.h"

namespace printing {
namespace {

using testing::FakeSpooler;
using testing::FakeSpoolerState;
using Calls = std::vector<std::string>;

struct JobCase {
    // Becomes part of the test's name, so it must be unique in the table and may hold only
    // letters, digits and underscores.
    std::string label;
    std::optional<std::string> default_name;
    std::string printer;
    // Maps a step's name, as it appears in the recorded calls, to the error text that this step
    // gives.
    std::map<std::string, std::string> failures;
    // The byte count the spooler admits to having taken; without a value there is no short write.
    std::optional<std::size_t> accept_only;
    // Tells whether this spooler reports a refused job only at end_doc. With false an end_doc
    // failure is ignored; with true it is reported as a WritePrinter error, unless the write
    // failed first.
    bool refuses_at_end_doc = false;
    std::string expected;
    Calls expected_calls;
};

class SpoolRawJob : public ::testing::TestWithParam<JobCase> {};

TEST_P(SpoolRawJob, RunsTheStepsInOrderAndCleansUp) {
    const JobCase& c = GetParam();
    FakeSpoolerState state;
    state.default_name = c.default_name;
    state.failures = c.failures;
    state.accept_only = c.accept_only;
    state.refuses_at_end_doc = c.refuses_at_end_doc;
    // The test reads state.calls after the job, so `state` has to be the object the spooler
    // records into and must outlive it.
    FakeSpooler spooler(state);
    PrintBytes bytes(10000, 0x55);

    EXPECT_EQ(spool_raw_job(spooler, c.printer, bytes, "Quillmere"), c.expected);
    // The returned text cannot show whether the printer was closed after a failure, so the order
    // of calls is compared as well.
    EXPECT_EQ(state.calls, c.expected_calls);
}

// Must stay above the table: objects of one source file are initialised in order of definition,
// and the table copies this list.
const Calls whole_job = {"open Receipt", "start_doc Quillmere", "start_page", "write 10000", "end_page", "end_doc", "close"};

// How far the clean-up goes depends on the step that failed. After a failed open nothing is
// closed; after a failed start_doc only close follows. A failed start_page drops end_page but the
// data is still written. A failed or short write still ends the page and the document and then
// closes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpoolRawJob,
    ::testing::Values(
        JobCase{"named", std::nullopt, "Receipt", {}, {}, false, "", whole_job},
        JobCase{"blank_uses_default", "Receipt", "", {}, {}, false, "", [] {
                    // A blank printer name costs one extra call: the default is looked up before
                    // the same sequence runs.
                    Calls calls = whole_job;
                    calls.insert(calls.begin(), "default");
                    return calls;
                }()},
        JobCase{"no_default", std::nullopt, "", {}, {}, false, "no default printer is set on this computer", {"default"}},
        JobCase{"unknown_printer", std::nullopt, "Nope", {{"open", "The printer name is invalid."}}, {}, false,
                "cannot open printer \"Nope\": The printer name is invalid.", {"open Nope"}},
        JobCase{"default_named_on_failure", "Label", "", {{"open", "gone"}}, {}, false, "cannot open printer \"Label\": gone",
                {"default", "open Label"}},
        JobCase{"start_doc_fails", std::nullopt, "Receipt", {{"start_doc", "Access is denied."}}, {}, false,
                "StartDocPrinter: Access is denied.", {"open Receipt", "start_doc Quillmere", "close"}},
        JobCase{"start_page_fails_job_goes_on", std::nullopt, "Receipt", {{"start_page", "x"}}, {}, false, "",
                {"open Receipt", "start_doc Quillmere", "start_page", "write 10000", "end_doc", "close"}},
        JobCase{"write_fails", std::nullopt, "Receipt", {{"write", "The printer is out of paper."}}, {}, false,
                "WritePrinter: The printer is out of paper.", whole_job},
        JobCase{"short_write", std::nullopt, "Receipt", {}, 4096, false, "printer accepted 4096 of 10000 bytes", whole_job},
        JobCase{"end_doc_failure_ignored_where_write_reports", std::nullopt, "Receipt", {{"end_doc", "x"}}, {}, false, "",
                whole_job},
        JobCase{"end_doc_failure_counts_where_spooler_refuses_there", std::nullopt, "Receipt",
                {{"end_doc", "Document format not supported"}}, {}, true, "WritePrinter: Document format not supported",
                whole_job},
        JobCase{"write_failure_wins_over_end_doc", std::nullopt, "Receipt", {{"write", "first"}, {"end_doc", "second"}}, {},
                true, "WritePrinter: first", whole_job},
        JobCase{"end_page_and_close_failures_unreported", std::nullopt, "Receipt", {{"end_page", "x"}}, {}, false, "",
                whole_job}),
    [](const ::testing::TestParamInfo<JobCase>& info) { return info.param.label; });

TEST(SpoolRawJob, HandsTheBytesOverUnchanged) {
    FakeSpoolerState state;
    FakeSpooler spooler(state);
    // Holds a zero byte, 0xFF and a line feed, which handling as text could cut off or change.
    PrintBytes bytes = {0x1B, 0x40, 0x00, 0xFF, 0x0A};
    EXPECT_EQ(spool_raw_job(spooler, "Receipt", bytes, ""), "");
    EXPECT_EQ(state.written, bytes);
    // Index 0 is the open call, so index 1 is start_doc. The fake records no name behind it, which
    // shows that no substitute title was filled in.
    EXPECT_EQ(state.calls[1], "start_doc");  // an empty document name stays empty
}

struct ListCase {
    std::string label;
    std::vector<std::string> printers;
    std::optional<std::string> default_name;
    // When set, the enumeration itself fails and `expected` is an error text instead of JSON.
    std::optional<std::string> failure;
    std::string expected;  // JSON text or the error
};

class EnumeratePrinters : public ::testing::TestWithParam<ListCase> {};

TEST_P(EnumeratePrinters, MarksTheExactDefault) {
    const ListCase& c = GetParam();
    FakeSpoolerState state;
    state.printers = c.printers;
    state.default_name = c.default_name;
    state.enumerate_failure = c.failure;
    FakeSpooler spooler(state);
    PrinterList list = enumerate_printers(spooler);
    // The JSON is compared as text, so the order of the keys matters too. "name" stands before
    // "is_default", which an ordinary nlohmann object, sorted by key, would not give.
    if (c.failure) EXPECT_EQ(list.error, c.expected);
    else EXPECT_EQ(printers_json(list.printers).dump(), c.expected);
}

// The default is matched by exact name, so "a" does not mark "A", and two printers that are both
// called "Zed" are both marked. The list is neither sorted nor freed of duplicates. A failure gets
// the prefix "EnumPrinters: ".
INSTANTIATE_TEST_SUITE_P(
    Cases, EnumeratePrinters,
    ::testing::Values(
        ListCase{"none", {}, std::nullopt, std::nullopt, "[]"},
        ListCase{"default_first", {"A", "B"}, "A", std::nullopt,
                 R"([{"name":"A","is_default":true},{"name":"B","is_default":false}])"},
        ListCase{"spooler_order_kept", {"Zed", "Alpha", "Zed"}, "Zed", std::nullopt,
                 R"([{"name":"Zed","is_default":true},{"name":"Alpha","is_default":false},{"name":"Zed","is_default":true}])"},
        ListCase{"case_differs_marks_none", {"A", "B"}, "a", std::nullopt,
                 R"([{"name":"A","is_default":false},{"name":"B","is_default":false}])"},
        ListCase{"no_default_marks_none", {"A"}, std::nullopt, std::nullopt, R"([{"name":"A","is_default":false}])"},
        ListCase{"failure", {}, std::nullopt, "The RPC server is unavailable.", "EnumPrinters: The RPC server is unavailable."}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return info.param.label; });

}  // namespace
}  // namespace printing
