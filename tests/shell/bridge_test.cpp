#include <gtest/gtest.h>

#include "fake_app.h"
#include "shell/bridge.h"

using nlohmann::json;

namespace {

struct Routed {
    int handler_calls = 0;
    std::optional<shell::Response> response;
};

Routed route(std::string_view page_uri, std::string_view message, std::string_view label = "main") {
    host_test::FakeApp app;
    app.main_window.name = std::string(label);
    Routed out;
    shell::CommandHandler handler = [&](shell::App&, shell::Invocation& call) {
        ++out.handler_calls;
        if (call.command == "app_update_check") return false;  // as if no body knew it
        call.respond({true, json{{"cmd", call.command}, {"args", call.args}}, {}});
        return true;
    };
    shell::route_message(app, handler, app.main_window, page_uri, "quillmere://app", message,
                         [&](shell::Response r) { out.response = std::move(r); });
    return out;
}

}  // namespace

TEST(PermissionCheck, RefusedCallsNeverReachTheHandler) {
    struct Case {
        const char* page;
        const char* label;
        const char* message;
        const char* error;
    };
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
    };
    for (const auto& c : cases) {
        Routed r = route(c.page, c.message, c.label);
        EXPECT_EQ(r.handler_calls, 0) << c.message;
        ASSERT_TRUE(r.response) << c.message;
        EXPECT_FALSE(r.response->ok);
        EXPECT_EQ(r.response->error, c.error) << c.page << " " << c.message;
    }
}

TEST(PermissionCheck, GrantedCallsReachTheHandler) {
    Routed r = route("quillmere://app/#/sales", R"({"cmd":"print_tcp","args":{"host":"10.0.0.9"}})");
    EXPECT_EQ(r.handler_calls, 1);
    ASSERT_TRUE(r.response && r.response->ok);
    EXPECT_EQ(r.response->value, json({{"cmd", "print_tcp"}, {"args", {{"host", "10.0.0.9"}}}}));

    Routed no_args = route("quillmere://app/", R"({"cmd":"list_printers"})");
    EXPECT_EQ(no_args.response->value["args"], json::object());

    Routed listen = route("quillmere://app/", R"({"cmd":"event_listen","args":{"event":"qv-close-requested"}})");
    EXPECT_EQ(listen.handler_calls, 0);  // listeners live in the page
    EXPECT_TRUE(listen.response->ok);

    Routed unknown_to_handler = route("quillmere://app/", R"({"cmd":"app_update_check"})");
    EXPECT_EQ(unknown_to_handler.response->error, "Command app_update_check not found");
}

TEST(Bridge, EmitScriptQuotesTheEventName) {
    EXPECT_EQ(shell::emit_script("qv-close-requested", nullptr),
              "window.qvHostLink && window.qvHostLink.emit(\"qv-close-requested\", null);");
    EXPECT_EQ(shell::emit_script("a\");alert(1);(\"", json{{"x", "</script>"}}),
              "window.qvHostLink && window.qvHostLink.emit(\"a\\\");alert(1);(\\\"\", {\"x\":\"</script>\"});");
}
