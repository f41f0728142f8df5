/*
 * Feeds raw page messages to shell::route_message and checks who answers them and with what text.
 * The helper route() builds a new fake app for each call, lets a stub handler count and echo what
 * reaches it, and returns that count with the captured response, so cases share no state. A
 * refused call shows as zero handler calls plus an error text; a granted one shows as the echoed
 * command and arguments. The remaining checks call shell::emit_script and shell::nesting_within
 * directly.
 */
#include <gtest/gtest.h>

#include "fake_app.h"
#include "shell/bridge.h"

using nlohmann::json;

namespace {

// What one message led to. The response stays empty if nobody answered, so tests assert that it is
// there before they look inside.
struct Routed {
    int handler_calls = 0;
    std::optional<shell::Response> response;
};

Routed route(std::string_view page_uri, std::string_view message, std::string_view label = "main") {
    host_test::FakeApp app;
    app.main_window.name = std::string(label);
    Routed out;
    // The count goes up before the command is looked at, so a call that the stub declines still
    // counts as having reached the handler.
    shell::CommandHandler handler = [&](shell::App&, shell::Invocation& call) {
        ++out.handler_calls;
        // Declining without a response leaves the answer to route_message, which is then expected
        // to report the command as not found.
        if (call.command == "app_update_check") return false;  // as if no body knew it
        // Echoing the command and its arguments lets a test see exactly what the handler was given
        // after parsing.
        call.respond({true, json{{"cmd", call.command}, {"args", call.args}}, {}});
        return true;
    };
    // The callback writes into a local of this function, so the answer has to arrive before
    // route_message returns; a later one would write to an object that no longer exists.
    shell::route_message(app, handler, app.main_window, page_uri, "quillmere://app", message,
                         [&](shell::Response r) { out.response = std::move(r); });
    return out;
}

}  // namespace

// The rows cover separate grounds for refusal: a command without a grant, a page of another
// origin, a window with another label, and a message of the wrong shape. The real command names
// matter in the origin and label rows, because an unknown name would be refused on any page.
TEST(PermissionCheck, RefusedCallsNeverReachTheHandler) {
    struct Case {
        std::string page;
        std::string label;
        std::string message;
        std::string error;
    };
    // These sit around the 64-byte limit for a shown name. 10u << 20 is 10485760, the total that
    // the cut text reports. Sixty-four letters are still shown whole. Sixty-three letters, a
    // three-byte euro sign and a "b" make 67 bytes; a cut at 64 would split the euro sign, so the
    // text falls back to 63 letters.
    const std::string ten_mb(10u << 20, 'x'), sixty_four(64, 'a'), sixty_three(63, 'a');
    const Case cases[] = {
        {"quillmere://app/index.html", "main", R"({"cmd":"foo","args":{}})", "Command foo not allowed by ACL"},
        {"quillmere://app.x/index.html", "main", R"({"cmd":"app_exit"})", "Command app_exit not allowed by ACL"},
        {"http://127.0.0.2:8080/", "main", R"({"cmd":"print_raw"})", "Command print_raw not allowed by ACL"},
        {"file:///tmp/index.html", "main", R"({"cmd":"toggle_fullscreen"})",
         "Command toggle_fullscreen not allowed by ACL"},
        {"data:text/html,x", "main", R"({"cmd":"event_listen","args":{"event":"qv-close-requested"}})",
         "Command event_listen not allowed by ACL"},
        {"quillmere://app/index.html", "other", R"({"cmd":"app_exit"})", "Command app_exit not allowed by ACL"},
        {"quillmere://app/index.html", "main", R"(["app_exit"])", "invalid message from the page"},
        {"quillmere://app/index.html", "main", R"({"cmd":5})", "invalid message from the page"},
        // Control characters in a name are shown escaped; a NUL does not cut the text.
        {"quillmere://app/index.html", "main", R"({"cmd":"app_exit\u0000"})",
         R"(Command app_exit\u0000 not allowed by ACL)"},
        {"quillmere://app/index.html", "main", R"({"cmd":"a\n\r\tb\u001b\u007f"})",
         R"(Command a\n\r\tb\u001b\u007f not allowed by ACL)"},
        {"quillmere://app/index.html", "main", R"({"cmd":"lan_discover\u0000x"})",
         R"(Command lan_discover\u0000x not allowed by ACL)"},
        // A name longer than any command is cut and marked so, never inside a character.
        {"quillmere://app/index.html", "main", R"({"cmd":")" + ten_mb + R"("})",
         "Command " + std::string(64, 'x') + "... (cut, 10485760 bytes in all) not allowed by ACL"},
        {"quillmere://app/index.html", "main", R"({"cmd":")" + sixty_four + R"("})",
         "Command " + sixty_four + " not allowed by ACL"},
        {"quillmere://app/index.html", "main", R"({"cmd":")" + sixty_three + "\u20acb\"}",
         "Command " + sixty_three + "... (cut, 67 bytes in all) not allowed by ACL"},
    };
    for (const auto& c : cases) {
        Routed r = route(c.page, c.message, c.label);
        // The first 100 bytes identify the case; the ten-megabyte message would otherwise be
        // printed in full on a failure.
        const std::string shown = c.message.substr(0, 100);
        EXPECT_EQ(r.handler_calls, 0) << shown;
        // Has to stop the test, since the lines below dereference the response.
        ASSERT_TRUE(r.response) << shown;
        EXPECT_FALSE(r.response->ok);
        // Compared in part, so that a text that was not cut is not printed whole.
        EXPECT_LE(r.response->error.size(), 400U) << shown;
        EXPECT_EQ(r.response->error.substr(0, 400), c.error) << c.page << " " << shown;
    }
}

TEST(PermissionCheck, GrantedCallsReachTheHandler) {
    // The fragment is the page's own route and does not change its origin, so the grant still
    // applies.
    Routed r = route("quillmere://app/#/sales", R"({"cmd":"print_tcp","args":{"host":"10.0.0.9"}})");
    EXPECT_EQ(r.handler_calls, 1);
    ASSERT_TRUE(r.response && r.response->ok);
    EXPECT_EQ(r.response->value, json({{"cmd", "print_tcp"}, {"args", {{"host", "10.0.0.9"}}}}));

    // A message without "args" gives the handler an empty object and not null, so a command body
    // can look up keys without a check.
    Routed no_args = route("quillmere://app/", R"({"cmd":"list_printers"})");
    EXPECT_EQ(no_args.response->value["args"], json::object());

    // Granted and answered with ok by route_message itself, without the handler being asked.
    Routed listen = route("quillmere://app/", R"({"cmd":"event_listen","args":{"event":"qv-close-requested"}})");
    EXPECT_EQ(listen.handler_calls, 0);  // listeners live in the page
    EXPECT_TRUE(listen.response->ok);

    // The permission check passes here and the stub declines, so the text differs from the ACL
    // refusal.
    Routed unknown_to_handler = route("quillmere://app/", R"({"cmd":"app_update_check"})");
    EXPECT_EQ(unknown_to_handler.response->error, "Command app_update_check not found");
}

// The name is written as a JSON string, so a quote in it cannot end the script's argument:
// a");alert(1);(" comes out with both quotes escaped and stays one string. The payload is written
// as compact JSON, and a null payload as the word null.
TEST(Bridge, EmitScriptQuotesTheEventName) {
    EXPECT_EQ(shell::emit_script("qv-close-requested", nullptr),
              "window.qvHostLink && window.qvHostLink.emit(\"qv-close-requested\", null);");
    EXPECT_EQ(shell::emit_script("a\");alert(1);(\"", json{{"x", "</script>"}}),
              "window.qvHostLink && window.qvHostLink.emit(\"a\\\");alert(1);(\\\"\", {\"x\":\"</script>\"});");
}

namespace {

// {"cmd":"print_tcp","args":{"host":[[...]]}} nested `depth` levels in all.
std::string nested_message(int depth) {
    // The message object and "args" take two levels, so depth 64 leaves 62 bracket pairs. The
    // depth must be at least 3: with 2 "host" has no value, and below that the cast wraps to a
    // huge size.
    const auto inner = static_cast<std::size_t>(depth - 2);
    return R"({"cmd":"print_tcp","args":{"host":)" + std::string(inner, '[') + std::string(inner, ']') + "}}";
}

}  // namespace

// The limit is 64 levels, counted over objects and arrays together. In the unclosed case 63
// brackets follow the two objects, which makes 65. The 500 brackets inside a string add nothing to
// the depth, so that message goes through.
TEST(Bridge, DeepMessagesAreRefusedBeforeAnythingReadsThem) {
    struct Case {
        std::string what;
        std::string message;
        bool reaches_handler;
    };
    const std::vector<Case> cases = {
        {"64 levels", nested_message(64), true},
        {"65 levels", nested_message(65), false},
        {"100,000 levels", nested_message(100000), false},
        {"unclosed 65 levels", R"({"cmd":"print_tcp","args":{"host":)" + std::string(63, '['), false},
        {"brackets inside a string", R"({"cmd":"print_tcp","args":{"host":")" + std::string(500, '[') + R"("}})", true},
        {"escaped quote inside a string", R"({"cmd":"print_tcp","args":{"host":"\"[[[[[[[[[[","x":[[1]]}})", true},
    };
    for (const auto& c : cases) {
        Routed r = route("quillmere://app/", c.message);
        ASSERT_TRUE(r.response) << c.what;
        EXPECT_EQ(r.handler_calls, c.reaches_handler ? 1 : 0) << c.what;
        if (!c.reaches_handler) {
            EXPECT_EQ(r.response->error, "invalid message from the page") << c.what;
        }
    }
    // The scanner itself: brackets count outside strings only, whatever follows.
    EXPECT_TRUE(shell::nesting_within("[[]]", 2));
    // The third bracket goes past the limit of 2, although the text is balanced.
    EXPECT_FALSE(shell::nesting_within("[[[]]]", 2));
    // Siblings do not add up: the depth returns to zero between the two arrays.
    EXPECT_TRUE(shell::nesting_within("[{}][{}]", 2));
    // The string holds an escaped backslash, so the quote after it does close the string and the
    // brackets behind it count: one outer and two inner make 3. Taking that quote as escaped would
    // hide them, and the next check would wrongly pass.
    EXPECT_TRUE(shell::nesting_within(R"(["\\", [[]]])", 3));
    EXPECT_FALSE(shell::nesting_within(R"(["\\", [[[]]]])", 3));
    // Closing brackets with nothing open are accepted, as this measures depth and not balance.
    EXPECT_TRUE(shell::nesting_within("]]]][[", 2));
}
