// The printing command bodies: key order, argument texts, what reaches the spooler
// or the network, and the registration in the host's table.
#include <gtest/gtest.h>

#include <map>

#include "fake_spooler.h"
#include "loopback.h"
#include "printing/commands.h"

namespace printing {
namespace {

using namespace std::chrono_literals;
using testing::FakeSpooler;
using testing::FakeSpoolerState;

// Runs a body as the host does: an ArgError answers its text.
host::CommandResult run(host::CommandResult (*body)(const host::ArgReader&, const PrintingServices&), const char* name,
                        const std::string& args_json, const PrintingServices& services) {
    // Parsing stands outside the try block, so a malformed case text fails the test with the JSON
    // parser's own exception and is never mistaken for an answer. The text `null` is valid here
    // and gives a JSON null.
    nlohmann::json args = nlohmann::json::parse(args_json);
    host::ArgReader reader(name, args);
    try {
        // Only an ArgError becomes a failed result. Another exception leaves this helper and fails
        // the test.
        return body(reader, services);
    } catch (const host::ArgError& error) {
        return host::CommandResult::failure(error.what());
    }
}

// Flattens a result to one string, so a single comparison checks both outcome and text. A success
// with no value reads "ok null", a success with an empty list "ok []", and a failure is its bare
// error text.
std::string answer(const host::CommandResult& result) { return result.ok ? "ok " + result.value.dump() : result.error; }

// Spooler and network doubles that record what reached them.
struct Recorder {
    // Kept here and not in the spooler, because the body owns the spooler it is given while the
    // tests read the recorded calls after the body has returned.
    FakeSpoolerState spooler_state;
    // Counts factory calls, so a spooler that is made but never used still shows.
    int spoolers_made = 0;
    struct Sent {
        std::string host;
        std::uint16_t port;
        PrintBytes bytes;
        std::chrono::milliseconds timeout;
    };
    std::vector<Sent> sent;

    // The two closures hold a pointer to this recorder, so it must stay in place and outlive the
    // returned services and whatever copies them.
    PrintingServices services() {
        PrintingServices s;
        s.spooler = [this] {
            ++spoolers_made;
            // Each call makes a new spooler over the same state, so the calls of several spoolers
            // end up in one list.
            return std::make_unique<FakeSpooler>(spooler_state);
        };
        s.send = [this](const std::string& host, std::uint16_t port, const PrintBytes& bytes, std::chrono::milliseconds timeout) {
            sent.push_back({host, port, bytes, timeout});
            // A default SendStatus counts as success, which is why an accepted print_tcp call
            // answers "ok null".
            return SendStatus();
        };
        return s;
    }
};

// Defined ahead of `unformed`, which is built from it: globals of one source file are initialised
// in the order they stand.
const std::string raw_invalid = "invalid args `data` for command `print_raw`: ";

struct ArgCase {
    std::string args;
    std::string expected;  // the answer text, or "ok null"
};

class PrintRawArgs : public ::testing::TestWithParam<ArgCase> {};

// Runs one argument text and compares the whole answer. The "ok null" row is the control that
// shows the same setup does print when the arguments are good.
TEST_P(PrintRawArgs, RefusalsNeverReachTheSpooler) {
    Recorder recorder;
    // Many refused rows leave the printer blank. With a default printer set, their refusal can't
    // come from a missing default, only from the arguments.
    recorder.spooler_state.default_name = "Receipt";
    PrintingServices services = recorder.services();
    const ArgCase& c = GetParam();
    EXPECT_EQ(answer(run(print_raw, "print_raw", c.args, services)), c.expected) << c.args;
    if (c.expected != "ok null") {
        // Checks that the factory was not even called, which is stricter than finding no recorded
        // spooler calls.
        EXPECT_EQ(recorder.spoolers_made, 0) << c.args;
    }
}

const std::string unformed = raw_invalid + std::string(raw_data_mismatch_reason);

// Array elements must be JSON integers from 0 to 255: 256 and -1 are out of range, and 7.0 and 1e2
// are refused although they are whole, because JSON parses them as floating point. An empty array
// is well formed and gets its own answer. In "YW Jj" the space is byte 32 at index 2, hence
// "symbol 32, offset 2". When both printer and data are bad, the printer is named.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintRawArgs,
    ::testing::Values(
        ArgCase{R"({"printer":"Receipt","data":"YWJj"})", "ok null"},
        ArgCase{R"({"printer":null,"data":"YWJj"})", "invalid args `printer` for command `print_raw`: invalid type: null, expected a string"},
        ArgCase{R"({"data":"YWJj"})",
                "invalid args `printer` for command `print_raw`: command print_raw missing required key printer"},
        ArgCase{R"({"printer":""})", raw_invalid + "command print_raw missing required key data"},
        ArgCase{R"({"printer":"","data":null})", unformed}, ArgCase{R"({"printer":"","data":42})", unformed},
        ArgCase{R"({"printer":"","data":{}})", unformed}, ArgCase{R"({"printer":"","data":[27,256]})", unformed},
        ArgCase{R"({"printer":"","data":[27,-1]})", unformed}, ArgCase{R"({"printer":"","data":[27,64.5]})", unformed},
        ArgCase{R"({"printer":"","data":["27"]})", unformed}, ArgCase{R"({"printer":"","data":[27, 7.0]})", unformed},
        ArgCase{R"({"printer":"","data":[1e2]})", unformed},
        ArgCase{R"({"printer":"","data":"YW Jj"})", "print data is not valid base64: Invalid symbol 32, offset 2."},
        ArgCase{R"({"printer":"","data":[]})", "nothing to print (empty data)"},
        // Keys are read in order: a bad jobName answers before a bad payload is decoded.
        ArgCase{R"({"printer":"","data":"!!","jobName":5})",
                "invalid args `jobName` for command `print_raw`: invalid type: integer `5`, expected a string"},
        ArgCase{R"({"printer":5,"data":null})",
                "invalid args `printer` for command `print_raw`: invalid type: integer `5`, expected a string"}));

// The printer name is trimmed before use and the job name is not. "  Receipt  " opens Receipt, and
// U+3000, a wide space, trims to nothing, so the default is looked up first. A missing or null
// jobName becomes "Quillmere", while "" and " x " go through unchanged. The fake leaves out an
// empty detail, so the empty name is recorded as plain "start_doc".
TEST(PrintRaw, JobNameAndPrinterReachTheSpoolerAsTheRulesSay) {
    struct Case {
        std::string args;
        // The full list in order, so an extra, missing or misplaced call fails the case. The sizes
        // are decoded bytes: [27,64] gives "write 2" and "YQ==", the single byte 0x61, gives
        // "write 1".
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {R"({"printer":"  Receipt  ","data":[27,64]})",
         {"open Receipt", "start_doc Quillmere", "start_page", "write 2", "end_page", "end_doc", "close"}},
        {R"({"printer":"Label","data":"YQ==","jobName":null})",
         {"open Label", "start_doc Quillmere", "start_page", "write 1", "end_page", "end_doc", "close"}},
        {R"({"printer":"\u3000","data":"YQ==","jobName":"Quillmere bill"})",
         {"default", "open Receipt", "start_doc Quillmere bill", "start_page", "write 1", "end_page", "end_doc", "close"}},
        {R"({"printer":"Label","data":"YQ==","jobName":""})",
         {"open Label", "start_doc", "start_page", "write 1", "end_page", "end_doc", "close"}},
        {R"({"printer":"Label","data":"YQ==","jobName":" x "})",
         {"open Label", "start_doc  x ", "start_page", "write 1", "end_page", "end_doc", "close"}},
    };
    for (const auto& c : cases) {
        // The call list only grows, so each case needs a fresh recorder.
        Recorder recorder;
        recorder.spooler_state.default_name = "Receipt";
        EXPECT_EQ(answer(run(print_raw, "print_raw", c.args, recorder.services())), "ok null") << c.args;
        EXPECT_EQ(recorder.spooler_state.calls, c.calls) << c.args;
    }
}

TEST(PrintRaw, SpoolerFailureIsTheAnswer) {
    Recorder recorder;
    // The key is the step name the fake looks up when a printer is opened. The answer must quote
    // the trimmed name, Nope, followed by this message.
    recorder.spooler_state.failures["open"] = "The printer name is invalid.";
    EXPECT_EQ(answer(run(print_raw, "print_raw", R"({"printer":" Nope ","data":"YQ=="})", recorder.services())),
              "cannot open printer \"Nope\": The printer name is invalid.");
    // default_name stays unset here, so a blank printer name has nothing to fall back on.
    Recorder no_default;
    EXPECT_EQ(answer(run(print_raw, "print_raw", R"({"printer":"  ","data":"YQ=="})", no_default.services())),
              "no default printer is set on this computer");
    // The lookup of the default is the only call: after it finds none, no open is attempted.
    EXPECT_EQ(no_default.spooler_state.calls, std::vector<std::string>{"default"});
}

class PrintTcpArgs : public ::testing::TestWithParam<ArgCase> {};

// The same scheme for the network: one argument text, the whole answer, and nothing sent unless
// the row is the accepted one.
TEST_P(PrintTcpArgs, RefusalsNeverReachTheNetwork) {
    Recorder recorder;
    const ArgCase& c = GetParam();
    EXPECT_EQ(answer(run(print_tcp, "print_tcp", c.args, recorder.services())), c.expected) << c.args;
    if (c.expected != "ok null") {
        EXPECT_TRUE(recorder.sent.empty()) << c.args;
    }
}

const std::string bad_base64 = "print data is not valid base64: Invalid input length: 2";
std::string port_text(int port) {
    return "port " + std::to_string(port) + " not allowed - network printers use RAW port 9100 (9100\u20139199)";
}

// A port can fail in two ways. 70000 does not fit 16 bits and is refused as an argument, while
// 9200, 9099 and 0 fit but lie outside 9100 to 9199 and get the port text. With host "a b" and
// port 80 the port is named, so the port is judged before the host. A null host is named even when
// the data is "!!", so it is read before the payload is decoded. An underscore, an inner space and
// an IPv6 zone such as "%3" make a host invalid.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintTcpArgs,
    ::testing::Values(
        ArgCase{R"({"host":"10.0.0.5","data":"YQ=="})", "ok null"},
        ArgCase{R"({"host":null,"data":"!!"})", "invalid args `host` for command `print_tcp`: invalid type: null, expected a string"},
        ArgCase{R"({"data":"YQ=="})", "invalid args `host` for command `print_tcp`: command print_tcp missing required key host"},
        // The payload is judged before the port and the host.
        ArgCase{R"({"host":"a b","port":80,"data":"!!"})", "print data is not valid base64: Invalid symbol 33, offset 0."},
        ArgCase{R"({"host":"a b","port":80,"data":"YQ"})", "print data is not valid base64: Invalid padding"},
        ArgCase{R"({"host":"h","port":9200,"data":"YQ=="})", port_text(9200)},
        ArgCase{R"({"host":"h","port":9099,"data":"YQ=="})", port_text(9099)},
        ArgCase{R"({"host":"h","port":0,"data":"YQ=="})", port_text(0)},
        ArgCase{R"({"host":"a b","port":80,"data":"YQ=="})", port_text(80)},
        ArgCase{R"({"host":"h","port":9100.5,"data":"YQ=="})",
                "invalid args `port` for command `print_tcp`: invalid type: floating point `9100.5`, expected u16"},
        ArgCase{R"({"host":"h","port":-1,"data":"YQ=="})",
                "invalid args `port` for command `print_tcp`: invalid value: integer `-1`, expected u16"},
        ArgCase{R"({"host":"h","port":70000,"data":"YQ=="})",
                "invalid args `port` for command `print_tcp`: invalid value: integer `70000`, expected u16"},
        ArgCase{R"({"host":"h","port":"9100","data":"YQ=="})",
                "invalid args `port` for command `print_tcp`: invalid type: string \"9100\", expected u16"},
        ArgCase{R"({"host":"h","data":"YQ==","timeoutMs":-1})",
                "invalid args `timeoutMs` for command `print_tcp`: invalid value: integer `-1`, expected u64"},
        ArgCase{R"({"host":"h","data":"YQ==","timeoutMs":1.5})",
                "invalid args `timeoutMs` for command `print_tcp`: invalid type: floating point `1.5`, expected u64"},
        ArgCase{R"({"host":"h","port":9100})", "invalid args `data` for command `print_tcp`: command print_tcp missing required key data"},
        ArgCase{R"({"host":"h","data":[300]})",
                "invalid args `data` for command `print_tcp`: " + std::string(raw_data_mismatch_reason)},
        ArgCase{R"({"host":"   ","data":"YQ=="})", "invalid printer host"},
        ArgCase{R"({"host":"printer one","data":"YQ=="})", "invalid printer host"},
        ArgCase{R"({"host":"printer_1","data":"YQ=="})", "invalid printer host"},
        ArgCase{R"({"host":"fe80::1%3","data":"YQ=="})", "invalid printer host"}));

// A missing or null port becomes 9100, and a missing or null time-out 5000 ms. Given time-outs are
// held between 500 and 30000 ms: 0 and 100 rise to 500, 60000 falls to 30000 and 2500 stays.
// Brackets around an IPv6 address are passed on as they are.
TEST(PrintTcp, PassesTrimmedHostDefaultPortAndClampedTimeOutDown) {
    struct Case {
        std::string args;
        std::string host;
        std::uint16_t port;
        std::chrono::milliseconds timeout;
    };
    const std::vector<Case> cases = {
        {R"({"host":" 127.0.0.1 ","data":"YQ=="})", "127.0.0.1", 9100, 5000ms},
        {R"({"host":"[::1]","port":null,"data":"YQ==","timeoutMs":null})", "[::1]", 9100, 5000ms},
        {R"({"host":"p","port":9199,"data":"YQ==","timeoutMs":0})", "p", 9199, 500ms},
        {R"({"host":"p","data":"YQ==","timeoutMs":100})", "p", 9100, 500ms},
        {R"({"host":"p","data":"YQ==","timeoutMs":60000})", "p", 9100, 30000ms},
        {R"({"host":"p","data":"YQ==","timeoutMs":2500})", "p", 9100, 2500ms},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        EXPECT_EQ(answer(run(print_tcp, "print_tcp", c.args, recorder.services())), "ok null") << c.args;
        // Must stop the test on a mismatch, since the lines below index sent[0].
        ASSERT_EQ(recorder.sent.size(), 1u) << c.args;
        EXPECT_EQ(recorder.sent[0].host, c.host) << c.args;
        EXPECT_EQ(recorder.sent[0].port, c.port) << c.args;
        EXPECT_EQ(recorder.sent[0].timeout, c.timeout) << c.args;
        EXPECT_EQ(recorder.sent[0].bytes, PrintBytes{0x61});
    }
}

TEST(PrintTcp, FixedRawPortsOnLoopbackGetTheBytes) {
    PrintingServices real;  // the system resolver and real sockets
    // The command accepts only 9100 to 9199, so the sink can't ask the system for a free port.
    // These are the two ends of the range.
    for (int port : {9100, 9199}) {
        testing::Sink sink(static_cast<std::uint16_t>(port));
        if (!sink.ok()) {
            // Goes on to the other port instead of using GTEST_SKIP, which would leave the whole
            // test. A busy port therefore shows only in this printed line.
            std::cout << "[ SKIPPED  ] port " << port << " is in use on this machine\n";
            continue;
        }
        // The data decodes to 1B 40 00 00 FF 0A followed by "Hello", 11 bytes that include zeros
        // and a byte above 0x7F.
        std::string args = R"({"host":"127.0.0.1","port":)" + std::to_string(port) + R"(,"data":"G0AAAP8KSGVsbG8=","timeoutMs":2000})";
        EXPECT_EQ(answer(run(print_tcp, "print_tcp", args, real)), "ok null");
        // The sink's thread fills its buffer without a lock, so the buffer may be read only after
        // this join. The join returns once the sender has ended the stream.
        sink.join();
        // The explicit length keeps the two zero bytes, which would otherwise end the string after
        // two characters.
        EXPECT_EQ(sink.received(), std::string("\x1B\x40\x00\x00\xFF\x0AHello", 11));
        // True only if the last read returned 0, an orderly close. A reset connection would leave
        // it false.
        EXPECT_TRUE(sink.saw_end_of_stream());
    }
}

TEST(PrintTcp, SendFailureIsTheAnswer) {
    PrintingServices services;
    // Only the send function is replaced. Its text must come back word for word, with nothing put
    // in front.
    services.send = [](const std::string&, std::uint16_t, const PrintBytes&, std::chrono::milliseconds) {
        return SendStatus("cannot connect to printer p:9100 (no address)");
    };
    EXPECT_EQ(answer(run(print_tcp, "print_tcp", R"({"host":"p","data":"YQ=="})", services)),
              "cannot connect to printer p:9100 (no address)");
}

TEST(ListPrinters, AnswersEntriesAndIgnoresKeys) {
    Recorder recorder;
    recorder.spooler_state.printers = {"A", "B"};
    recorder.spooler_state.default_name = "A";
    host::CommandResult result = run(list_printers, "list_printers", R"({"anything":1})", recorder.services());
    ASSERT_TRUE(result.ok) << result.error;
    // Compares dumped text, so the field order, name before is_default, is checked as well.
    EXPECT_EQ(result.value.dump(), R"([{"name":"A","is_default":true},{"name":"B","is_default":false}])");

    Recorder empty;
    // Null arguments are accepted, and having no printers is a success with an empty list, not a
    // failure.
    EXPECT_EQ(answer(run(list_printers, "list_printers", "null", empty.services())), "ok []");

    Recorder failing;
    failing.spooler_state.enumerate_failure = "server gone";
    EXPECT_EQ(answer(run(list_printers, "list_printers", "{}", failing.services())), "EnumPrinters: server gone");
}

// Keeps the registered bodies by name so a test can call them directly. A second body under the
// same name would replace the first, so the count of three also shows that the names differ.
class RecordingTable : public host::CommandTable {
public:
    void add_blocking(std::string name, host::BlockingBody body) override { bodies[std::move(name)] = std::move(body); }
    std::map<std::string, host::BlockingBody> bodies;
};

TEST(RegisterCommands, AddsTheThreeBlockingBodies) {
    Recorder recorder;
    recorder.spooler_state.printers = {"Receipt"};
    RecordingTable table;
    // The services object is a temporary that ends with this statement, while the bodies run
    // later, so they must not keep a reference to it. The recorder behind its closures lives until
    // the end of the test.
    register_commands(table, recorder.services());
    ASSERT_EQ(table.bodies.size(), 3u);
    nlohmann::json no_args = nlohmann::json::object();
    host::CommandResult listed = table.bodies.at("list_printers")(host::ArgReader("list_printers", no_args));
    // No default name was set in the recorder, so the only printer is listed with is_default
    // false.
    EXPECT_EQ(answer(listed), R"(ok [{"name":"Receipt","is_default":false}])");
    nlohmann::json raw = {{"printer", "Receipt"}, {"data", "YQ=="}};
    EXPECT_EQ(answer(table.bodies.at("print_raw")(host::ArgReader("print_raw", raw))), "ok null");
    nlohmann::json tcp = {{"host", "p"}, {"data", "YQ=="}};
    EXPECT_EQ(answer(table.bodies.at("print_tcp")(host::ArgReader("print_tcp", tcp))), "ok null");

    RecordingTable real;
    // Registers without explicit services. The bodies are counted but not run.
    register_commands(real);
    EXPECT_EQ(real.bodies.size(), 3u);
}

}  // namespace
}  // namespace printing
