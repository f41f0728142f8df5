// Printing through a private CUPS scheduler: RAW jobs arrive byte for byte, job
// names, the default printer, the printer list and the failure texts.
#include <gtest/gtest.h>

#include <random>

#include "loopback.h"
#include "printing/commands.h"
#include "private_cupsd.h"

namespace printing {
namespace {

using testing::DocumentSink;
using testing::PrivateCupsd;

// Two raw queues, "Receipt" (the default) and "Label", each sending to its own
// loopback sink.
struct Queues {
    // Null means the tests can't run, and `why_not` then holds the reason shown when they are
    // skipped.
    PrivateCupsd* cupsd = nullptr;
    std::string why_not;
    DocumentSink receipt;
    DocumentSink label;

    // The sinks are members, so they are already listening, with known ports, when this body adds
    // the queues. Receipt is made the default last, because lpadmin can only choose a queue that
    // exists.
    Queues() {
        cupsd = PrivateCupsd::instance(why_not);
        if (!cupsd) return;
        if (!receipt.ok() || !label.ok()) {
            why_not = "cannot listen on loopback";
            cupsd = nullptr;
            return;
        }
        if (!add("Receipt", receipt.port()) || !add("Label", label.port()) || !cupsd->run_tool({"lpadmin", "-d", "Receipt"})) {
            why_not = "lpadmin could not add the test queues";
            cupsd = nullptr;
        }
    }

    bool add(const std::string& name, std::uint16_t port) const {
        // The place of -E matters to lpadmin: after -p it enables the queue and lets it accept
        // jobs, before -p it asks for encryption. The socket URI makes CUPS send each job over TCP
        // to the sink's port.
        return cupsd->run_tool({"lpadmin", "-p", name, "-E", "-v", "socket://127.0.0.1:" + std::to_string(port)});
    }

    // Built on first use and shared by all tests of the process, so the sinks keep the documents
    // of earlier tests. Tests must count from what is already there.
    static Queues& get() {
        static Queues queues;
        return queues;
    }
};

class CupsPrinting : public ::testing::Test {
protected:
    void SetUp() override {
        queues_ = &Queues::get();
        if (!queues_->cupsd) GTEST_SKIP() << "no private cupsd: " << queues_->why_not;
    }

    static std::string call(host::CommandResult (*body)(const host::ArgReader&, const PrintingServices&), const char* name,
                            const nlohmann::json& args) {
        host::ArgReader reader(name, args);
        try {
            // Default services, so the command works on the real spooler of the platform and not
            // on a fake.
            host::CommandResult result = body(reader, PrintingServices{});
            return result.ok ? "ok " + result.value.dump() : result.error;
        } catch (const host::ArgError& error) {
            return error.what();
        }
    }

    // The title of the newest job of a queue, once no job of it is active.
    static std::string newest_job_title(const char* queue) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        cups_job_t* jobs = nullptr;
        // Polls every 50 ms for up to 20 seconds. A count of 0, or the negative count of a failed
        // query, ends the wait.
        while (cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ACTIVE) > 0 &&
               std::chrono::steady_clock::now() < deadline) {
            cupsFreeJobs(1, jobs);
            jobs = nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (jobs) cupsFreeJobs(1, jobs);
        // Finished jobs are no longer in the active list, so this query asks for all of them.
        int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
        std::string title;
        int newest = 0;
        for (int i = 0; i < count; ++i) {
            // Picks the highest job id instead of relying on the order of the list. The title is
            // copied before the jobs are freed, and stays empty when the queue has none.
            if (jobs[i].id > newest) {
                newest = jobs[i].id;
                title = jobs[i].title ? jobs[i].title : "";
            }
        }
        cupsFreeJobs(count, jobs);
        return title;
    }

    Queues* queues_ = nullptr;
};

TEST_F(CupsPrinting, RawBytesArriveExactly) {
    // A fixed seed gives the same bytes in every run. The cast keeps the low 8 bits of each
    // number, so all byte values can occur.
    std::mt19937 generator(7);
    std::string mebibyte(1 << 20, '\0');
    for (auto& c : mebibyte) c = static_cast<char>(generator());
    // Asking for at least 0 documents returns at once, which gives the number the sink already
    // holds.
    const std::size_t before = queues_->receipt.wait_for(0, std::chrono::seconds(0)).size();

    // The inner braces build the JSON array [0], a job of one zero byte. The "/w==" below is the
    // single byte 0xFF.
    EXPECT_EQ(call(print_raw, "print_raw", {{"printer", "Receipt"}, {"data", {0}}}), "ok null");
    EXPECT_EQ(call(print_raw, "print_raw", {{"printer", "Receipt"}, {"data", "/w=="}}), "ok null");
    nlohmann::json bytes = nlohmann::json::array();
    // Must be unsigned: a plain char may be signed, and bytes from 0x80 up would then become
    // negative numbers, which the command refuses.
    for (unsigned char c : mebibyte) bytes.push_back(c);
    EXPECT_EQ(call(print_raw, "print_raw", {{"printer", "Receipt"}, {"data", bytes}}), "ok null");

    std::vector<std::string> documents = queues_->receipt.wait_for(before + 3, std::chrono::seconds(30));
    ASSERT_EQ(documents.size(), before + 3);
    // Built with a length, since the literal "\0" would convert to an empty string.
    EXPECT_EQ(documents[before], std::string(1, '\0'));
    EXPECT_EQ(documents[before + 1], "\xFF");
    // EXPECT_TRUE instead of EXPECT_EQ, so a mismatch reports the size and does not print a
    // mebibyte of binary.
    EXPECT_TRUE(documents[before + 2] == mebibyte) << "1 MiB job arrived as " << documents[before + 2].size() << " bytes";
}

TEST_F(CupsPrinting, JobNamesAndTheDefaultQueue) {
    const std::size_t receipts = queues_->receipt.wait_for(0, std::chrono::seconds(0)).size();
    // The printer name is blank and no job name is given, so this one call covers both the default
    // queue and the default title.
    EXPECT_EQ(call(print_raw, "print_raw", {{"printer", "  "}, {"data", "YWJj"}}), "ok null");
    EXPECT_EQ(newest_job_title("Receipt"), "Quillmere");
    EXPECT_EQ(call(print_raw, "print_raw", {{"printer", "Label"}, {"data", "YWJj"}, {"jobName", "Quillmere bill"}}),
              "ok null");
    EXPECT_EQ(newest_job_title("Label"), "Quillmere bill");
    std::vector<std::string> documents = queues_->receipt.wait_for(receipts + 1, std::chrono::seconds(20));
    ASSERT_EQ(documents.size(), receipts + 1);
    EXPECT_EQ(documents.back(), "abc");  // the blank printer name went to the default queue
}

// Label comes first although it was added second, so the list does not follow the order of
// creation. The second check calls the enumeration directly and must give the same text as the
// command.
TEST_F(CupsPrinting, ListsBothQueuesWithTheDefault) {
    EXPECT_EQ(call(list_printers, "list_printers", nlohmann::json::object()),
              R"(ok [{"name":"Label","is_default":false},{"name":"Receipt","is_default":true}])");
    auto spooler = platform::system_spooler();
    EXPECT_EQ(printers_json(enumerate_printers(*spooler).printers).dump(),
              R"([{"name":"Label","is_default":false},{"name":"Receipt","is_default":true}])");
}

TEST_F(CupsPrinting, MissingQueueNamesItWithTheServersMessage) {
    std::string answer = call(print_raw, "print_raw", {{"printer", " Nope "}, {"data", "YWJj"}});
    const std::string prefix = "cannot open printer \"Nope\": ";
    // Only the prefix, with the trimmed name, is compared exactly. The rest is the server's
    // wording, so it need only be there.
    ASSERT_EQ(answer.substr(0, prefix.size()), prefix) << answer;
    EXPECT_GT(answer.size(), prefix.size()) << "the message is missing";
}

// Last: it takes the default queue away and puts it back.
TEST_F(CupsPrinting, NoDefaultPrinterSet) {
    // Removing the queue also leaves the server without a default. The checks below show that
    // Label does not take its place.
    ASSERT_TRUE(queues_->cupsd->run_tool({"lpadmin", "-x", "Receipt"}));
    EXPECT_EQ(call(print_raw, "print_raw", {{"printer", ""}, {"data", "YWJj"}}), "no default printer is set on this computer");
    EXPECT_EQ(call(list_printers, "list_printers", nlohmann::json::object()), R"(ok [{"name":"Label","is_default":false}])");
    // Uses the port of the sink that is still listening, so the queue works again. Adding it does
    // not make it the default, which is why the next call sets that.
    ASSERT_TRUE(queues_->add("Receipt", queues_->receipt.port()));
    ASSERT_TRUE(queues_->cupsd->run_tool({"lpadmin", "-d", "Receipt"}));
}

}  // namespace
}  // namespace printing
