// The winspool backend under wine64, whose spooler imports the queues of a private
// cupsd (tests/win/peer.mjs --cups): "Receipt" (the default) and "Label", raw queues
// that send to Linux sinks, so every byte of a job is checked where it arrives.
#include "platform/spooler.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winspool.h>

#include <algorithm>

#include "peer_client.h"
#include "platform/windows_system.h"
#include "printing/commands.h"
#include "printing/spooler_print.h"

namespace {

class Spooler : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wintest::have_peer()) GTEST_SKIP() << "run through tests/win/peer.mjs --cups";
    }
    std::unique_ptr<platform::Spooler> spooler = platform::system_spooler();
};

std::string every_byte(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
    return bytes;
}

TEST_F(Spooler, ListsTheQueuesWithTheDefault) {
    const printing::PrinterList list = printing::enumerate_printers(*spooler);
    ASSERT_EQ(list.error, "");
    std::vector<std::string> dumps;
    for (const auto& p : list.printers) dumps.push_back(printing::to_json(p).dump());
    std::sort(dumps.begin(), dumps.end());
    EXPECT_EQ(dumps, (std::vector<std::string>{R"({"name":"Label","is_default":false})",
                                               R"({"name":"Receipt","is_default":true})"}));
    EXPECT_EQ(spooler->default_printer(), "Receipt");
}

TEST_F(Spooler, RawJobsArriveByteExact) {
    // Every byte value once, then 1 MiB, each as one job of the RAW data type.
    int count = 0;
    for (std::size_t size : {std::size_t(256), std::size_t(1) << 20}) {
        const std::string bytes = size == 256 ? [] {
            std::string all(256, '\0');
            for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<char>(i);
            return all;
        }()
                                              : every_byte(size);
        const printing::PrintBytes buffer(bytes.begin(), bytes.end());
        EXPECT_EQ(printing::spool_raw_job(*spooler, "Label", buffer, "Quillmere bill"), "");
        ++count;
        const auto received = wintest::documents({{"op", "queue"}, {"name", "Label"}, {"count", count}});
        ASSERT_EQ(received.size(), static_cast<std::size_t>(count));
        EXPECT_TRUE(received.back() == bytes) << "job of " << size << " bytes differs";
    }
}

TEST_F(Spooler, ABlankNamePrintsOnTheDefaultPrinter) {
    const nlohmann::json args = {{"printer", "   "}, {"data", "G0A="}};
    const auto result = printing::print_raw(host::ArgReader("print_raw", args), printing::PrintingServices{});
    ASSERT_TRUE(result.ok) << result.error;
    const auto received = wintest::documents({{"op", "queue"}, {"name", "Receipt"}, {"count", 1}});
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], std::string("\x1b\x40"));
}

TEST_F(Spooler, AnUnknownPrinterGivesTheSystemsMessage) {
    const printing::PrintBytes bytes = {0x1b, 0x40};
    const std::string result = printing::spool_raw_job(*spooler, "Nope", bytes, "Quillmere");
    // The text Windows holds for the error OpenPrinterW left, computed here.
    HANDLE handle = nullptr;
    wchar_t name[] = L"Nope";
    ASSERT_FALSE(OpenPrinterW(name, &handle, nullptr));
    const std::string message = platform::windows::system_message(GetLastError());
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(result, "cannot open printer \"Nope\": " + message);
}

}  // namespace
