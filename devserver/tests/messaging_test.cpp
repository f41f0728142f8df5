// Messaging settings and the message log over a real loopback socket: provider secrets are
// sealed and never answered, tests and retries through the channel's driver, and rights.
#include <httplib.h>

#include <fstream>
#include <sstream>

#include "api_fixture.h"
#include "rules/messaging.h"

namespace messaging_test {

using namespace devserver;
using namespace devserver::testing;

// Long and distinctive, so finding it in an answer or in stored text can only mean that the key
// leaked.
const std::string kKey = "sk-live-4f1d2c9e8b7a";

// Returns a copy, so the settings outlive the reply they were taken from.
json settings_of(Api& api) { return api.get("/messaging/settings").body["data"]; }

// Joins the bodies of all records, whatever their collection or company, so that a search does not
// depend on where the settings are kept.
std::string all_stored_text(DemoShop& shop) {
    return shop.store().read([&](Db& db) {
        std::string out;
        auto s = db.prepare("SELECT body FROM records");
        while (s.step()) out += s.text(0);
        return out;
    });
}

// A saved key is answered only as a mask, and what the page sends back decides whether it is kept,
// cleared or replaced. Afterwards the database and the log files are searched for the clear text.
TEST(Messaging, ProviderKeysAreMaskedKeptClearedAndReplaced) {
    DemoShop shop;
    Api admin = shop.signed_in("admin@example.com");
    json s = settings_of(admin);
    EXPECT_EQ(s["whatsapp_driver"], "log");
    EXPECT_EQ(s["default_templates"].size(), 7u);
    // Empty text means no key is set; the mask stands for one that is. The page can tell the two
    // apart without seeing the key.
    EXPECT_EQ(s["whatsapp_config"]["api_key"], "");

    Reply r = admin.put("/messaging/settings", {{"whatsapp_driver", "generic_http"},
                                                {"whatsapp_config", {{"url", "https://gw.example/send"}, {"api_key", kKey}}}});
    ASSERT_EQ(r.status, 200) << r.body.dump();
    EXPECT_EQ(r.body["data"]["whatsapp_config"]["api_key"], kSecretMask);
    EXPECT_EQ(r.body["data"]["whatsapp_config"]["url"], "https://gw.example/send");

    struct Step {
        const char* what;
        json config;  // what the page sends for the channel, or null for no member at all
        const char* answered;
    };
    // The order matters, as each step starts from what the one before left. The first three need
    // the key saved above, the fourth clears it, and the fifth sets a new one on the cleared
    // channel.
    const Step steps[] = {
        {"the mask keeps it", {{"api_key", kSecretMask}}, kSecretMask},
        {"no member keeps it", {{"url", "https://gw.example/v2"}}, kSecretMask},
        {"no config keeps it", nullptr, kSecretMask},
        {"empty clears it", {{"api_key", ""}}, ""},
        {"new text replaces it", {{"api_key", "second-key-77"}}, kSecretMask},
    };
    for (const auto& step : steps) {
        // One harmless member is always sent, so the step without a channel config is still a real
        // change of settings.
        json body = {{"email_from_name", "Shop"}};
        if (!step.config.is_null()) body["whatsapp_config"] = step.config;
        r = admin.put("/messaging/settings", body);
        ASSERT_EQ(r.status, 200) << step.what << ": " << r.body.dump();
        EXPECT_EQ(r.body["data"]["whatsapp_config"]["api_key"], step.answered) << step.what;
        // Read again with a new request, so a right answer to the PUT cannot hide a wrong stored
        // value.
        EXPECT_EQ(settings_of(admin)["whatsapp_config"]["api_key"], step.answered) << step.what;
        EXPECT_EQ(r.body.dump().find(kKey), std::string::npos) << step.what;
        // Checked at this step alone, since a sealed key is rightly stored before and after it.
        // The name becomes a std::string so that the texts are compared and not the pointers.
        if (std::string(step.what) == "empty clears it") {
            EXPECT_EQ(all_stored_text(shop).find("api_key_sealed"), std::string::npos);
        }
    }
    // Nowhere in the database, nor in the log lines, is a key in clear.
    const std::string stored = all_stored_text(shop);
    EXPECT_EQ(stored.find(kKey), std::string::npos);
    EXPECT_EQ(stored.find("second-key-77"), std::string::npos);
    // Guards the two searches above: the sealed member must be found, so their empty result does
    // not come from looking at text without the settings.
    EXPECT_NE(stored.find("api_key_sealed"), std::string::npos);
    std::ostringstream logs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(shop.dir.path))
        if (entry.is_regular_file() && entry.path().extension() == ".log") logs << std::ifstream(entry.path()).rdbuf();
    EXPECT_EQ(logs.str().find("second-key-77"), std::string::npos);
}

// Bad values are refused and reported on their own field, then templates are set and cleared
// through partial changes.
TEST(Messaging, SettingsAreChecked) {
    DemoShop shop;
    Api admin = shop.signed_in("admin@example.com");
    struct Case {
        json body;
        const char* field;
    };
    // link_days is tried at 0 and 91, while 30 is accepted below. An unknown template name is
    // reported on templates as a whole, and a channel config must be an object, not text.
    const Case cases[] = {
        {{{"link_days", 0}}, "link_days"},
        {{{"link_days", 91}}, "link_days"},
        {{{"link_days", "x"}}, "link_days"},
        {{{"sms_driver", "pigeon"}}, "sms_driver"},
        {{{"templates", {{"nonsense", "x"}}}}, "templates"},
        {{{"whatsapp_config", "url"}}, "whatsapp_config"},
        {{{"email_reply_to", "not-an-address"}}, "email_reply_to"},
    };
    for (const auto& c : cases) {
        const Reply r = admin.put("/messaging/settings", c.body);
        EXPECT_EQ(r.status, 422) << c.body.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << r.body.dump();
    }
    // A cleared template is kept as an empty text: the default applies.
    Reply r = admin.put("/messaging/settings", {{"templates", {{"bill", "Own {{link}}"}}}, {"link_days", 30}});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body["data"]["templates"]["bill"], "Own {{link}}");
    r = admin.put("/messaging/settings", {{"templates", {{"bill", ""}}}});
    EXPECT_EQ(r.body["data"]["templates"]["bill"], "");
    // The second PUT sent only the template, so the 30 days from the first must survive: members
    // left out keep their values.
    EXPECT_EQ(r.body["data"]["link_days"], 30);
    // Asks the rule itself which text would be used. The shop's own text, "Own {{link}}", had no
    // {{invoice_no}}, so finding that placeholder means the default is back in force.
    EXPECT_EQ(shop.store().read([](Db& db) { return message_template(db, 1, "bill"); }).find("{{invoice_no}}") != std::string::npos, true);
}

// One message is sent through the log driver and one fails on a provider, which gives a row of
// each status. These rows then serve the filters, the rights and the retries.
TEST(Messaging, TestsAndRetriesGoThroughTheChannelsDriver) {
    DemoShop shop;
    // The two users split the rights: the auditor may read the log but not retry, and the sender
    // may retry but not see the settings.
    shop.add_user("auditor@example.com", {"audit.view"});
    shop.add_user("sender@example.com", {"documents.send"});
    Api admin = shop.signed_in("admin@example.com");
    Reply r = admin.post("/messaging/test", {{"channel", "whatsapp"}, {"to", "9800000001"}});
    EXPECT_EQ(r.status, 200) << r.body.dump();
    // Choosing a provider is a valid setting; it is the sending that is refused afterwards.
    ASSERT_EQ(admin.put("/messaging/settings", {{"whatsapp_driver", "twilio"}}).status, 200);
    r = admin.post("/messaging/test", {{"channel", "whatsapp"}, {"to", "9800000002"}});
    EXPECT_EQ(r.status, 422);
    EXPECT_EQ(r.body["message"], "The development server does not send to providers");
    EXPECT_EQ(admin.post("/messaging/test", {{"channel", "fax"}, {"to", "1"}}).status, 422);

    json rows = admin.get("/message-logs").body["data"];
    // Two rows for three requests: the failed send is logged, but the unknown channel "fax" is
    // refused without leaving a row.
    ASSERT_EQ(rows.size(), 2u);
    // The newest row comes first, so row 0 is the twilio failure and row 1 the earlier message
    // that went out.
    EXPECT_EQ(rows[0]["status"], "failed");
    EXPECT_EQ(rows[0]["provider"], "twilio");
    EXPECT_EQ(rows[1]["status"], "sent");
    const std::string failed = "/message-logs/" + std::to_string(rows[0]["id"].get<int64_t>()) + "/retry";
    const std::string sent = "/message-logs/" + std::to_string(rows[1]["id"].get<int64_t>()) + "/retry";
    EXPECT_EQ(admin.get("/message-logs?status=failed").body["data"].size(), 1u);
    EXPECT_EQ(admin.get("/message-logs?channel=sms").body["data"].size(), 0u);
    // Matches the end of 9800000002 but not of 9800000001.
    EXPECT_EQ(admin.get("/message-logs?search=0002").body["data"].size(), 1u);
    EXPECT_EQ(admin.get("/message-logs?from=2001-13-01").status, 422);

    Api auditor = shop.signed_in("auditor@example.com");
    Api sender = shop.signed_in("sender@example.com");
    EXPECT_EQ(auditor.get("/message-logs").status, 200);
    EXPECT_EQ(auditor.post(failed).status, 403);
    EXPECT_EQ(sender.get("/messaging/settings").status, 403);
    EXPECT_EQ(sender.post(sent).status, 422);            // only failed rows
    EXPECT_EQ(sender.post(failed).status, 422);          // still a provider
    // A retry uses the driver set now, not the one the row failed with, so switching back to log
    // lets the same row go through.
    ASSERT_EQ(admin.put("/messaging/settings", {{"whatsapp_driver", "log"}}).status, 200);
    r = sender.post(failed);
    EXPECT_EQ(r.status, 200) << r.body.dump();
    EXPECT_EQ(admin.get("/message-logs").body["data"][0]["status"], "sent");
    // The row now counts as sent, so it cannot be retried a second time.
    EXPECT_EQ(sender.post(failed).status, 422);
}

}  // namespace messaging_test
