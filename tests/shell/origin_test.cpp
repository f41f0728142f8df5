/*
 * Runs tables of URIs through three decisions: whether a page has the trusted origin, whether a
 * frame may navigate to an address, and whether an address is handed to an outside program. The
 * functions get plain strings and return a bool, so the rows are independent and can be added in
 * any order.
 */
#include <gtest/gtest.h>

#include "shell/origin.h"

using shell::navigation_allowed;
using shell::same_origin;

// Scheme and host match without regard to case, and the port must be equal, a missing one
// included.
TEST(Origin, ComparedBySchemeHostAndPortNeverByPrefix) {
    struct Case {
        const char* uri;
        const char* trusted;
        bool same;
    };
    // Several rows begin with or contain the trusted text and still differ: port 47861 starts with
    // 4786, app.x and appx start with app, and in app%2f@evil the part before the @ is user
    // information, so the host is evil. A malformed escape is harmless in the path, query or
    // fragment but not in the authority.
    const Case cases[] = {
        {"quillmere://app/index.html", "quillmere://app", true},
        {"quillmere://app/#/login?x=1", "quillmere://app", true},
        {"QUILLMERE://APP/", "quillmere://app", true},
        {"quillmere://app.x/index.html", "quillmere://app", false},
        {"quillmere://appx/", "quillmere://app", false},
        {"quillmere://evil/app", "quillmere://app", false},
        {"http://quillmere://app", "quillmere://app", false},
        {"http://127.0.0.1:47861/", "http://127.0.0.1:4786", false},
        {"http://127.0.0.1:4786/x", "http://127.0.0.1:4786", true},
        {"http://127.0.0.1/", "http://127.0.0.1:4786", false},
        {"https://127.0.0.1:4786/", "http://127.0.0.1:4786", false},
        {"file:///usr/share/index.html", "quillmere://app", false},
        {"data:text/html,<p>quillmere://app", "quillmere://app", false},
        {"about:blank", "quillmere://app", false},
        {"", "quillmere://app", false},
        {"not a uri", "quillmere://app", false},
        // Only scheme and authority decide: what GLib would refuse in a path, query or
        // fragment changes nothing.
        {"quillmere://app/%zz", "quillmere://app", true},
        {"quillmere://app/%00", "quillmere://app", true},
        {"quillmere://app/a%2", "quillmere://app", true},
        {"quillmere://app?q=%zz", "quillmere://app", true},
        {"quillmere://app#%00", "quillmere://app", true},
        {"http://127.0.0.1:4786/%zz", "http://127.0.0.1:4786", true},
        {"quillmere://other/%zz", "quillmere://app", false},
        {"quillmere://app:8/%00", "quillmere://app", false},
        {"quillmere://app%2f@evil/%zz", "quillmere://app", false},
        {"quillmere://%zz/", "quillmere://app", false},
    };
    for (const auto& c : cases) EXPECT_EQ(same_origin(c.uri, c.trusted), c.same) << c.uri << " vs " << c.trusted;
}

// A blob address is judged by the origin written after "blob:", so one made by the application
// passes while one from another host or from the opaque origin "null" does not.
TEST(Origin, NavigationGuardForEveryFrame) {
    struct Case {
        const char* uri;
        bool allowed;
    };
    // Of the about: pages, blank and srcdoc pass and config does not, so the scheme alone is not
    // enough.
    const Case cases[] = {
        {"quillmere://app/index.html", true},
        {"quillmere://app/assets/x.js", true},
        {"quillmere://app/%zz", true},
        {"about:blank", true},
        {"about:srcdoc", true},
        {"blob:quillmere://app/5b0c3c7e-1a2b-4c3d-8e9f-000000000000", true},
        {"blob:http://127.0.0.2:8080/5b0c3c7e", false},
        {"blob:null/5b0c3c7e", false},
        {"http://127.0.0.2:8080/", false},
        {"https://example.com/", false},
        {"quillmere://app.x/", false},
        {"file:///tmp/dropped.pdf", false},
        {"data:text/html,hello", false},
        {"javascript:alert(1)", false},
        {"about:config", false},
    };
    for (const auto& c : cases) EXPECT_EQ(navigation_allowed(c.uri, "quillmere://app"), c.allowed) << c.uri;
}

// The scheme decides, again without regard to case.
TEST(Origin, OnlyWebMailAndPhoneOpenExternally) {
    EXPECT_TRUE(shell::opens_externally("https://example.com/help"));
    EXPECT_TRUE(shell::opens_externally("HTTP://example.com/"));
    EXPECT_TRUE(shell::opens_externally("mailto:shop@example.com"));
    EXPECT_TRUE(shell::opens_externally("tel:+911234567890"));
    EXPECT_FALSE(shell::opens_externally("file:///etc/passwd"));
    // The application's own pages belong in the window, so they are not passed outside either.
    EXPECT_FALSE(shell::opens_externally("quillmere://app/"));
    EXPECT_FALSE(shell::opens_externally("javascript:alert(1)"));
    EXPECT_FALSE(shell::opens_externally("smb://server/share"));
    // Text without a scheme is refused and not completed to a web address.
    EXPECT_FALSE(shell::opens_externally("no-scheme"));
}
