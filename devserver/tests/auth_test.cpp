// Sign-in, two-step, sessions and the security policy on an in-process server whose
// clock the tests move: expiries are checked without sleeping.
#include <gtest/gtest.h>

#include "api_fixture.h"

namespace auth_test {

using namespace devserver;
using namespace devserver::testing;

// Turns two-step on for a signed-in user; answers the secret and the recovery codes.
std::pair<std::string, json> enable_two_step(DemoShop& shop, Api& api) {
    // Setup alone does not turn two-step on: it hands out the secret, and only a confirmation with
    // a code made from that secret answers the recovery codes.
    Reply setup = api.post("/auth/2fa/setup");
    EXPECT_EQ(setup.status, 200) << setup.body.dump();
    const std::string secret = setup.body["data"]["secret"];
    EXPECT_EQ(setup.body["data"]["qr_svg"].get<std::string>().rfind("data:image/svg+xml", 0), 0u);
    // A wrong code must not discard the pending secret, since the right code for the same secret
    // is confirmed next.
    EXPECT_EQ(api.post("/auth/2fa/confirm", {{"code", "000000"}}).status, 422);
    // The code comes from the shop's clock, not the machine's. Confirming spends that 30-second
    // step, so a caller that needs another code must advance the clock first.
    Reply confirm = api.post("/auth/2fa/confirm", {{"code", code_for(secret, *shop.now)}});
    EXPECT_EQ(confirm.status, 200) << confirm.body.dump();
    return {secret, confirm.body["data"]["recovery_codes"]};
}

// Passes the password step only, on a client of its own, so the caller's token is untouched. The
// user must already have two-step on; otherwise the login answers a session token and the
// expectations here fail.
std::string challenge(DemoShop& shop, const std::string& who) {
    Api api(shop.port());
    Reply r = api.login(who, shop.password);
    EXPECT_EQ(r.body["two_factor"], true) << r.body.dump();
    EXPECT_FALSE(r.body.contains("token"));
    return r.body["challenge_token"];
}

TEST(SignIn, IdentifiersCompaniesAndWrongPasswords) {
    DemoShop shop;
    Api api(shop.port());
    EXPECT_EQ(api.get("/auth/shop").body["data"]["name"], "Demo Pharmacy");
    // Four spellings of one account: the email in either letter case, the bare name and a number.
    // Each successful login replaces the token held by the client.
    for (const std::string who : {"admin@example.com", "ADMIN@example.com", "admin", "9000000001"}) {
        Reply r = api.login(who, shop.password);
        ASSERT_EQ(r.status, 200) << who;
        EXPECT_EQ(r.body["token"].get<std::string>().size(), 64u);
        EXPECT_EQ(r.body["user"]["email"], "admin@example.com");
        EXPECT_EQ(r.body["permissions"], json::array({"*"}));
        EXPECT_EQ(r.body["company"]["settings"]["invoice_layout"], "bill");
        EXPECT_EQ(r.body["branch"]["name"], "Main Branch");
        EXPECT_EQ(r.body["financial_year"]["start_date"], "2026-04-01");
        EXPECT_EQ(r.body["security"]["must_setup_two_factor"], false);
    }
    // The third row has an empty password, so its error is expected under "password"; the other
    // two are reported under "email", whether the password or the account was wrong.
    for (const auto& [who, pw] : std::vector<std::pair<std::string, std::string>>{
             {"admin@example.com", "wrong-password"}, {"nobody@example.com", shop.password}, {"admin", ""}}) {
        Reply r = api.post("/auth/login", {{"email", who}, {"password", pw}});
        EXPECT_EQ(r.status, 422) << who;
        EXPECT_TRUE(r.body["errors"].contains(pw.empty() ? "password" : "email")) << r.body.dump();
    }
    const Reply wrong = api.post("/auth/login", {{"email", "admin"}, {"password", "x"}});
    const Reply unknown = api.post("/auth/login", {{"email", "ghost"}, {"password", "x"}});
    EXPECT_EQ(wrong.body, unknown.body) << "the answer does not tell which part was wrong";

    // With the same email in two companies the password alone cannot pick an account, so the
    // sign-in is refused under "company" until the request names one.
    const int64_t other = shop.add_company("second");
    shop.add_user("twin@example.com", {"sales.view"}, 1);
    shop.add_user("twin@example.com", {"sales.view"}, other, 0);
    Reply twin = api.post("/auth/login", {{"email", "twin@example.com"}, {"password", shop.password}});
    EXPECT_EQ(twin.status, 422);
    EXPECT_TRUE(twin.body["errors"].contains("company"));
    EXPECT_EQ(api.post("/auth/login", {{"email", "twin@example.com"}, {"password", shop.password}, {"company", "DEMO"}})
                  .status,
              200);
    EXPECT_EQ(api.get("/auth/shop").status, 404) << "several companies: no single shop";
}

TEST(SignIn, SessionsDieAfterTwelveHoursIdleMinutesOrSignOut) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    Api other = shop.signed_in("admin");
    Api cashier = shop.signed_in("cashier");
    EXPECT_EQ(admin.get("/auth/me").status, 200);

    // Three sessions are open, but the list holds two: the cashier's belongs to another user.
    // Summing the "current" flags proves that exactly one of them is the session asking.
    Reply mine = admin.get("/auth/sessions");
    ASSERT_EQ(mine.body["data"].size(), 2u);
    int current = 0;
    for (const auto& s : mine.body["data"]) current += s["current"].get<bool>();
    EXPECT_EQ(current, 1);
    const json cashier_session = cashier.get("/auth/sessions").body["data"][0]["id"];
    // Another user's session answers 404 rather than 403, so the reply does not confirm that the
    // id exists.
    EXPECT_EQ(admin.del("/auth/sessions/" + cashier_session.dump()).status, 404);
    EXPECT_EQ(admin.post("/auth/sessions/logout-others").status, 200);
    EXPECT_EQ(other.get("/auth/me").status, 401);
    EXPECT_EQ(admin.get("/auth/me").status, 200);

    // 1441 is one more than the minutes in a day. The fraction and the numeric string check that
    // the value must be a whole JSON number.
    for (const json& bad : {json(1441), json(-1), json(7.5), json("30")})
        EXPECT_EQ(admin.put("/security-policy", {{"session_idle_minutes", bad}}).status, 422) << bad;
    ASSERT_EQ(admin.put("/security-policy", {{"session_idle_minutes", 5}}).status, 200);
    EXPECT_EQ(admin.get("/security-policy").body["data"]["session_idle_minutes"], 5);
    EXPECT_EQ(admin.get("/auth/me").body["security"]["idle_timeout_minutes"], 5);
    // Three gaps of 4 minutes make 12 in total, well over the 5-minute limit, yet no single gap
    // exceeds it. The session survives only because each request restarts the idle count.
    for (int i = 0; i < 3; ++i) {
        shop.advance(4 * 60);
        EXPECT_EQ(admin.get("/auth/2fa").status, 200) << "a keep-alive keeps the session";
    }
    // One second past the limit of 300. The admin has been idle for 301 seconds, the cashier for
    // the 12 minutes of the loop as well.
    shop.advance(5 * 60 + 1);
    EXPECT_EQ(cashier.get("/auth/me").status, 401) << "idle longer than the policy";
    EXPECT_EQ(admin.get("/auth/me").status, 401);

    ASSERT_EQ(admin.login("admin", shop.password).status, 200);
    // Zero switches the idle limit off, so the hourly gaps below can test the token's total life
    // alone.
    ASSERT_EQ(admin.put("/security-policy", {{"session_idle_minutes", 0}}).status, 200);
    // Eleven hours pass with a request in each, so idleness cannot be the cause when the twelfth
    // hour ends the session. At exactly 43200 seconds the token is already refused.
    for (int i = 0; i < 11; ++i) {
        shop.advance(3600);
        ASSERT_EQ(admin.get("/auth/me").status, 200);
    }
    shop.advance(3600);
    EXPECT_EQ(admin.get("/auth/me").status, 401) << "a token lives 12 hours";

    ASSERT_EQ(admin.login("admin", shop.password).status, 200);
    // The client keeps sending its token after signing out, so the 401 that follows shows that the
    // server itself has dropped the session.
    EXPECT_EQ(admin.post("/auth/logout").status, 200);
    EXPECT_EQ(admin.get("/auth/me").status, 401);
}

// The stored last request of the one session in the shop.
int64_t stored_last_used(Store& store) {
    return store.read([](Db& db) {
        // There is no WHERE clause, so the answer is meaningful only while a single session
        // exists. The callers sign in once for this reason.
        auto s = db.prepare("SELECT last_used_at FROM sessions");
        EXPECT_TRUE(s.step());
        return s.int64(0);
    });
}

TEST(SignIn, ReadsDoNotWriteTheSessionYetIdlenessCountsEveryRequest) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    ASSERT_EQ(admin.put("/security-policy", {{"session_idle_minutes", 1}}).status, 200);
    const int64_t start = *shop.now;
    // The clock has not moved since the sign-in, so the stored time equals the start and serves as
    // the base for the sums below.
    EXPECT_EQ(stored_last_used(shop.store()), start);

    shop.advance(59);
    ASSERT_EQ(admin.get("/auth/me").status, 200);
    EXPECT_EQ(stored_last_used(shop.store()), start) << "less than a minute on: nothing written";
    EXPECT_EQ(admin.get("/auth/sessions").body["data"][0]["last_used_at"], iso_time(start + 59))
        << "the sessions list shows the last request all the same";

    // One minute after the unwritten request: idle exactly the limit, not over it.
    shop.advance(60);
    // The clock stands at start + 119. The last request was at start + 59, so the session has been
    // idle 60 seconds and passes. Judged by the stored time it would be 119 seconds idle and
    // refused.
    ASSERT_EQ(admin.get("/auth/me").status, 200);
    EXPECT_EQ(stored_last_used(shop.store()), start + 119) << "a minute behind: written";
    shop.advance(61);
    Reply late = admin.get("/auth/me");
    EXPECT_EQ(late.status, 401);
    EXPECT_EQ(late.body["message"], "Your session has expired - sign in again.");
}

TEST(SignIn, LastRequestsHeldInMemoryAreWrittenAtShutdown) {
    TempDir dir;
    auto now = std::make_shared<std::atomic<int64_t>>(1800000000);
    Options o;
    o.data_dir = (dir.path / "data").string();
    o.web_root = (dir.path / "web").string();
    o.seed = "demo";
    o.admin_password = random_password();
    o.port = 0;
    // The server is built by hand here because the test has to stop it and still read its store
    // afterwards. The clock function shares ownership of the time that the test moves.
    Server server(o, [now] { return now->load(); });
    // Binding comes before listening: port 0 lets the system choose, and the client needs the real
    // port. Listening blocks, so it gets its own thread.
    ASSERT_TRUE(server.bind()) << server.error();
    std::thread serving([&server] { server.listen(); });
    Api api(server.port());
    ASSERT_EQ(api.login("admin", o.admin_password).status, 200);
    *now += 30;
    ASSERT_EQ(api.get("/auth/me").status, 200);
    // Thirty seconds is under the one-minute write threshold, so the store still shows the sign-in
    // time and the later request is known only in memory.
    EXPECT_EQ(stored_last_used(server.store()), 1800000000);
    // Stopping makes the listening call return so that the thread can be joined. The checkpoint
    // then runs with no serving thread left, and the later time is in the store.
    server.stop();
    serving.join();
    server.checkpoint();
    EXPECT_EQ(stored_last_used(server.store()), 1800000030);
}

TEST(TwoStep, ChallengeCodesSteps) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    auto [secret, codes] = enable_two_step(shop, admin);
    ASSERT_EQ(codes.size(), 8u);
    Reply status = admin.get("/auth/2fa");
    EXPECT_EQ(status.body["data"]["enabled"], true);
    EXPECT_EQ(status.body["data"]["recovery_codes_left"], 8);
    // A second setup is refused while two-step is on, so a signed-in session cannot simply replace
    // the secret in use.
    EXPECT_EQ(admin.post("/auth/2fa/setup").status, 422);

    Api api(shop.port());
    // The step used by the confirmation is not accepted again.
    std::string token = challenge(shop, "admin");
    // The clock has not moved since the confirmation, so this is the same code again. Its refusal
    // leaves the challenge alive: the same token succeeds one step later.
    EXPECT_EQ(api.post("/auth/2fa/challenge", {{"challenge_token", token}, {"code", code_for(secret, *shop.now)}}).status, 422);
    shop.advance(30);
    Reply ok = api.post("/auth/2fa/challenge", {{"challenge_token", token}, {"code", code_for(secret, *shop.now)}});
    ASSERT_EQ(ok.status, 200) << ok.body.dump();
    EXPECT_EQ(ok.body["user"]["email"], "admin@example.com");
    // The code is taken from the next step, so it is not a repeated one. The message shows that
    // the spent challenge token is what fails.
    EXPECT_EQ(api.post("/auth/2fa/challenge", {{"challenge_token", token}, {"code", code_for(secret, *shop.now + 30)}})
                  .body["message"],
              "The sign-in challenge has expired - sign in again.")
        << "a challenge is used once";

    // Five minutes.
    token = challenge(shop, "admin");
    // Exactly 300 seconds is already too late. The code sent is right for the moment, so only the
    // age of the challenge can cause the refusal.
    shop.advance(5 * 60);
    Reply late = api.post("/auth/2fa/challenge", {{"challenge_token", token}, {"code", code_for(secret, *shop.now)}});
    EXPECT_EQ(late.status, 422);
    EXPECT_NE(late.body["message"].get<std::string>().find("expired"), std::string::npos);

    // Five wrong codes.
    shop.advance(60);
    token = challenge(shop, "admin");
    // The first four wrong codes leave the challenge open and the fifth closes it, already saying
    // so in its own answer. A correct code afterwards no longer helps.
    for (int i = 1; i <= 5; ++i) {
        Reply wrong = api.post("/auth/2fa/challenge", {{"challenge_token", token}, {"code", "000000"}});
        EXPECT_EQ(wrong.status, 422);
        EXPECT_TRUE(wrong.body["errors"].contains("code"));
        EXPECT_EQ(wrong.body["message"].get<std::string>().find("expired") != std::string::npos, i == 5) << i;
    }
    Reply dead = api.post("/auth/2fa/challenge", {{"challenge_token", token}, {"code", code_for(secret, *shop.now)}});
    EXPECT_NE(dead.body["message"].get<std::string>().find("expired"), std::string::npos);

    // A recovery code works once, in any letter case.
    const std::string code = codes[0];
    token = challenge(shop, "admin");
    // The code is sent in its normalised form with spaces around it, so the server has to bring
    // both sides to one form before comparing.
    EXPECT_EQ(api.post("/auth/2fa/challenge", {{"challenge_token", token}, {"recovery_code", " " + crypto::normalise_recovery_code(code) + " "}}).status, 200);
    token = challenge(shop, "admin");
    Reply again = api.post("/auth/2fa/challenge", {{"challenge_token", token}, {"recovery_code", code}});
    EXPECT_EQ(again.status, 422);
    EXPECT_TRUE(again.body["errors"].contains("recovery_code"));
    // Eight codes less the one accepted leaves seven; the refused repeat took nothing more away.
    EXPECT_EQ(admin.get("/auth/2fa").body["data"]["recovery_codes_left"], 7);

    // New codes need the password; disabling needs the password and a code.
    EXPECT_EQ(admin.post("/auth/2fa/recovery-codes", {{"password", "wrong"}}).status, 422);
    Reply fresh = admin.post("/auth/2fa/recovery-codes", {{"password", shop.password}});
    ASSERT_EQ(fresh.status, 200);
    token = challenge(shop, "admin");
    // This code was never used, so its refusal can only come from the new set having replaced the
    // old one.
    EXPECT_EQ(api.post("/auth/2fa/challenge", {{"challenge_token", token}, {"recovery_code", codes[1]}}).status, 422)
        << "old codes stop working";
    shop.advance(30);
    // The password is right and only the code is wrong. The refusal must leave two-step on, or the
    // next request would have nothing to disable.
    EXPECT_EQ(admin.post("/auth/2fa/disable", {{"password", shop.password}, {"code", "123"}}).status, 422);
    EXPECT_EQ(admin.post("/auth/2fa/disable", {{"password", shop.password}, {"code", code_for(secret, *shop.now)}}).status, 200);
    EXPECT_EQ(admin.get("/auth/2fa").body["data"]["enabled"], false);
    EXPECT_TRUE(Api(shop.port()).login("admin", shop.password).body.contains("token"));
}

TEST(TwoStep, CompanyPolicyHoldsUsersAtTheSetUp) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    ASSERT_EQ(admin.put("/security-policy", {{"require_2fa", true}}).status, 200);
    Api cashier = shop.signed_in("cashier");
    EXPECT_EQ(cashier.get("/auth/me").body["security"]["must_setup_two_factor"], true);
    // The sign-in itself succeeds and yields a token, but ordinary routes are held back. The
    // user's own details and the two-step routes stay open, because the set-up needs them.
    Reply held = cashier.get("/customers");
    EXPECT_EQ(held.status, 403);
    EXPECT_EQ(held.body["code"], "TWO_FACTOR_SETUP_REQUIRED");
    EXPECT_EQ(cashier.get("/auth/sessions").body["code"], "TWO_FACTOR_SETUP_REQUIRED");
    EXPECT_EQ(cashier.get("/auth/2fa").body["data"]["required"], true);
    enable_two_step(shop, cashier);
    // The same token is released as soon as two-step is confirmed; no new sign-in is needed.
    EXPECT_EQ(cashier.get("/auth/me").body["security"]["must_setup_two_factor"], false);
    EXPECT_EQ(cashier.get("/customers").status, 200);
    EXPECT_EQ(cashier.post("/auth/logout").status, 200);
}

}  // namespace auth_test
