// Support between the shops and the platform staff: tickets on both sides, the company told of
// a staff reply, and the data copies the console downloads, repairs, closes and deletes.
#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>
#include <fstream>

#include "api_fixture.h"
#include "crypto.h"
#include "rules/support.h"

namespace support_test {

using namespace devserver;
using namespace devserver::testing;

namespace fs = std::filesystem;

// Adds a direct look into the database, for rows that the routes do not show, such as the staff
// audit log.
struct SupportShop : ConsoleShop {
    using ConsoleShop::ConsoleShop;

    // Runs a query that gives one integer. A null v means the query has no placeholder, so a SQL
    // NULL cannot be bound through it; any other value goes to the first placeholder.
    int64_t count(const std::string& sql, const SqlValue& v = nullptr) {
        return store().read([&](Db& db) {
            auto s = db.prepare(sql);
            if (!std::holds_alternative<std::nullptr_t>(v)) s.bind(1, v);
            // The step's result is not checked because COUNT(*) without GROUP BY gives one row
            // even when nothing matches. A query that could return no row does not belong here.
            s.step();
            return s.int64(0);
        });
    }
};

// Category and priority differ from the defaults, general and normal, so a test can tell that the
// sent values were stored. The spaces and the newline around the body are there to show that it is
// not trimmed.
json new_ticket(const std::string& subject = "Printer stopped") {
    return {{"subject", subject}, {"category", "bug"}, {"priority", "high"}, {"body", "  The bill printer is blank.\n"}};
}

// Posts a multipart form on the HTTP client itself, so it has to add the /api/v1 prefix and the
// sign-in headers. The content type claims a zip whatever the bytes are, which leaves the server
// to judge by the content.
Reply upload_file(Api& api, int64_t id, const std::string& bytes, const std::string& name = "fixed.zip") {
    httplib::MultipartFormDataItems items = {{"file", bytes, name, "application/zip"}};
    return Api::wrap(api.http.Post(("/api/v1/admin/support-uploads/" + std::to_string(id) + "/repaired").c_str(),
                                   api.headers(), items));
}

// For replies that are bytes rather than JSON, such as the zip download. When no response arrives
// at all, status becomes 0, which matches no HTTP status, and the body is empty.
std::string raw_get(Api& api, const std::string& path, int* status) {
    auto r = api.http.Get(("/api/v1" + path).c_str(), api.headers());
    *status = r ? r->status : 0;
    return r ? r->body : std::string();
}

TEST(SupportTickets, ShopUsersRaiseAndReadOnlyTheirOwn) {
    SupportShop shop;
    Api cashier = shop.signed_in("cashier@example.com");
    const Reply made = cashier.post("/support-tickets", new_ticket());
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const json t = made.body["data"];
    // The shop starts without tickets, so the first one gets number 1, padded to six digits.
    EXPECT_EQ(t["ticket_no"], "TKT-000001");
    EXPECT_EQ(t["status"], "open");
    EXPECT_EQ(t["category"], "bug");
    EXPECT_EQ(t["user"]["name"], "Chetan Cashier");
    ASSERT_EQ(t["messages"].size(), 1u);
    EXPECT_EQ(t["messages"][0]["body"], "  The bill printer is blank.\n") << "kept as typed";
    EXPECT_FALSE(t["messages"][0]["is_staff"].get<bool>());
    const std::string id = std::to_string(t["id"].get<int64_t>());

    const Reply mine = shop.signed_in("admin@example.com").get("/support-tickets");
    ASSERT_EQ(mine.status, 200);
    EXPECT_EQ(mine.body["total"], 1) << "every user of the company sees the company's tickets";
    EXPECT_EQ(mine.body["data"][0]["messages_count"], 1);

    // Another company's user: not found, whatever the request.
    Api twin = shop.signed_in("cashier@twin.test");
    EXPECT_EQ(twin.get("/support-tickets").body["total"], 0);
    EXPECT_EQ(twin.get("/support-tickets/" + id).status, 404);
    EXPECT_EQ(twin.post("/support-tickets/" + id + "/reply", {{"body", "me too"}}).status, 404);
    EXPECT_EQ(twin.post("/support-tickets/" + id + "/reply", {{"body", ""}}).status, 404) << "404 before the body's check";
    EXPECT_EQ(cashier.get("/support-tickets/999").status, 404);

    // Platform staff have no shop: their way in is the console.
    EXPECT_EQ(shop.signed_in("owner@quillmere.test").get("/support-tickets").status, 403);
    // Without a sign-in the answer is 401; the staff user above is known but has no shop, hence
    // 403.
    EXPECT_EQ(Api(shop.port()).get("/support-tickets").status, 401);
}

TEST(SupportTickets, RefusedTicketsNameTheirField) {
    SupportShop shop;
    Api cashier = shop.signed_in("cashier@example.com");
    // One fault laid over a valid ticket, with the field and the exact message it must be answered
    // with.
    struct Case {
        json patch;
        const char* field;
        const char* message;
    };
    // The lengths are one past their limits, 256 against 255 and 10001 against 10000. Blank text
    // counts as missing even though an accepted body is stored with its spaces.
    const Case cases[] = {
        {{{"subject", "   "}}, "subject", "The subject field is required."},
        {{{"subject", std::string(256, 'x')}}, "subject", "The subject may not be greater than 255 characters."},
        {{{"subject", 42}}, "subject", "The subject must be text."},
        {{{"body", " \n\t "}}, "body", "The body field is required."},
        {{{"body", std::string(10001, 'y')}}, "body", "The body may not be greater than 10000 characters."},
        {{{"category", "refund"}}, "category", "The selected category is invalid."},
        {{{"priority", "asap"}}, "priority", "The selected priority is invalid."},
        {{{"priority", 3}}, "priority", "The selected priority is invalid."},
    };
    for (const auto& c : cases) {
        json body = new_ticket();
        // update replaces the patched key and leaves the others valid, so the error can only come
        // from that field.
        body.update(c.patch);
        const Reply r = cashier.post("/support-tickets", body);
        EXPECT_EQ(r.status, 422) << c.patch.dump();
        EXPECT_EQ(r.body["errors"][c.field][0], c.message) << c.patch.dump();
    }
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM support_tickets"), 0) << "a refused ticket leaves nothing";

    // Characters count, not bytes; category and priority default when not sent.
    std::string devanagari;
    // One Devanagari letter is three bytes in UTF-8, so the subject is 255 characters but 765
    // bytes. A limit that counted bytes would refuse it.
    for (int i = 0; i < 255; ++i) devanagari += "\xE0\xA4\x85";
    const Reply wide = cashier.post("/support-tickets", {{"subject", devanagari}, {"body", "x"}});
    ASSERT_EQ(wide.status, 201) << wide.body.dump();
    EXPECT_EQ(wide.body["data"]["category"], "general");
    EXPECT_EQ(wide.body["data"]["priority"], "normal");
}

TEST(SupportTickets, StaffReplyNotifiesAndAShopReplyReopens) {
    SupportShop shop;
    Api cashier = shop.signed_in("cashier@example.com");
    const int64_t id = cashier.post("/support-tickets", new_ticket()).body["data"]["id"];
    const std::string path = "/admin/tickets/" + std::to_string(id);
    Api support = shop.signed_in("support@quillmere.test");

    // Both filters have to fit the ticket: it is open, and "printer" is in its text. An unknown
    // status or priority below is a 422 rather than an empty list; "waiting" is not short for
    // waiting_customer.
    const Reply listed = support.get("/admin/tickets?status=open&search=printer");
    ASSERT_EQ(listed.status, 200) << listed.body.dump();
    ASSERT_EQ(listed.body["total"], 1);
    EXPECT_EQ(listed.body["data"][0]["company"]["name"], "Demo Pharmacy");
    EXPECT_EQ(support.get("/admin/tickets?status=waiting").status, 422);
    EXPECT_EQ(support.get("/admin/tickets?priority=asap").status, 422);

    EXPECT_EQ(support.post(path + "/reply", {{"body", "  "}}).status, 422);
    EXPECT_EQ(support.post(path + "/reply", {{"body", "x"}, {"status", "done"}}).status, 422);
    // Taken just before the accepted reply, so that messages already in the log do not disturb the
    // comparison.
    const int64_t logs_before = shop.count("SELECT COUNT(*) FROM records WHERE collection = 'message_logs'");
    // The reply and the new status travel in one request; the answer carries the ticket after
    // both.
    const Reply reply = support.post(path + "/reply", {{"body", "Resolved"}, {"status", "resolved"}});
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["data"]["status"], "resolved");
    const json last = reply.body["data"]["messages"].back();
    EXPECT_TRUE(last["is_staff"].get<bool>());
    EXPECT_EQ(last["user"]["name"], "Sunita Support");

    // The company hears of it in its own message log, addressed to whoever opened the ticket.
    const Reply log = shop.signed_in("admin@example.com").get("/message-logs");
    ASSERT_EQ(log.status, 200) << log.body.dump();
    // The total over all companies grows by one, and the next query finds that message in company
    // 1, so no other shop was told.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM records WHERE collection = 'message_logs'"), logs_before + 1);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM records WHERE collection = 'message_logs' AND company_id = 1 AND "
                         "json_extract(body, '$.to') = 'cashier@example.com' AND "
                         "json_extract(body, '$.subject') = 'Reply to your ticket TKT-000001'"),
              1);
    // Staff actions are audited under company 0, not under the shop's own number. A count of one
    // also shows that the two refused replies left no audit row.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM audit_logs WHERE company_id = 0 AND event = 'replied' AND "
                         "auditable_id = ?",
                         id),
              1);

    // A shop reply opens a finished ticket again; an open conversation keeps its status.
    struct Case {
        // Status set by the staff before the shop writes.
        const char* before;
        // Status expected once the shop's reply is in.
        const char* after;
    };
    // The same ticket goes through all four cases, so its messages pile up and back() is the one
    // just sent.
    for (const auto& c : {Case{"resolved", "open"}, Case{"closed", "open"}, Case{"waiting_customer", "waiting_customer"},
                          Case{"in_progress", "in_progress"}}) {
        // ASSERT, because the comparison after the reply means nothing if the starting status was
        // not set.
        ASSERT_EQ(support.put(path, {{"status", c.before}}).status, 200) << c.before;
        const Reply r = cashier.post("/support-tickets/" + std::to_string(id) + "/reply", {{"body", " thanks "}});
        ASSERT_EQ(r.status, 200) << r.body.dump();
        EXPECT_EQ(r.body["data"]["status"], c.after) << c.before;
        EXPECT_EQ(r.body["data"]["messages"].back()["body"], " thanks ");
    }
    EXPECT_EQ(cashier.post("/support-tickets/" + std::to_string(id) + "/reply", {{"body", "\n"}}).status, 422);
}

TEST(SupportTickets, StaffSetStatusAndPriorityAudited) {
    SupportShop shop;
    const int64_t id = shop.signed_in("cashier@example.com").post("/support-tickets", new_ticket()).body["data"]["id"];
    const std::string path = "/admin/tickets/" + std::to_string(id);
    Api support = shop.signed_in("support@quillmere.test");
    struct Case {
        json body;
        int status;
    };
    // The refused bodies come first: an empty one changes nothing and is an error, and "low " with
    // its space is not trimmed into a valid value. The two accepted ones each send a single field.
    const Case cases[] = {
        {json::object(), 422},           {{{"status", "paused"}}, 422}, {{{"priority", "low "}}, 422},
        {{{"priority", "urgent"}}, 200}, {{{"status", "in_progress"}}, 200},
    };
    for (const auto& c : cases) EXPECT_EQ(support.put(path, c.body).status, c.status) << c.body.dump();
    // Both values hold at the end, so setting the status did not reset the priority sent before
    // it.
    const json t = support.get(path).body["data"];
    EXPECT_EQ(t["priority"], "urgent");
    EXPECT_EQ(t["status"], "in_progress");
    EXPECT_EQ(support.put("/admin/tickets/999", {{"status", "open"}}).status, 404);
    // Old and new value are matched together. The later status change cannot be counted here,
    // since the priority was already urgent by then.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM audit_logs WHERE company_id = 0 AND event = 'updated' AND "
                         "json_extract(old_values, '$.priority') = 'high' AND json_extract(new_values, '$.priority') = 'urgent'"),
              1);

    // Calls the function straight on the store, without a route. It gives the ticket's heading
    // fields but leaves the conversation out.
    const json latest = shop.store().read([&](Db& db) { return latest_company_tickets(db, 1, 5); });
    ASSERT_EQ(latest.size(), 1u);
    EXPECT_EQ(latest[0]["ticket_no"], "TKT-000001");
    EXPECT_FALSE(latest[0].contains("messages"));
}

TEST(SupportRights, EachConsoleRouteNeedsItsAbility) {
    // The routes as registered, against the abilities they must ask for.
    TempDir dir;
    // A throwaway store and a server that never listens are enough, because registering returns
    // the list of routes and no request is sent.
    Store store((dir.path / "db.sqlite3").string());
    httplib::Server http;
    Router router(http);
    const auto routes = register_support(router, store, SupportConfig{system_clock(), dir.path.string()});
    // Compared by position, so the order must follow that of registration.
    const std::vector<AdminRoute> expected = {
        {"GET", "/admin/tickets", "tickets.view"},
        {"GET", "/admin/tickets/(\\d+)", "tickets.view"},
        {"PUT", "/admin/tickets/(\\d+)", "tickets.manage"},
        {"POST", "/admin/tickets/(\\d+)/reply", "tickets.manage"},
        {"GET", "/admin/support-uploads", "support-uploads.view"},
        {"GET", "/admin/support-uploads/(\\d+)/download", "support-uploads.manage"},
        {"POST", "/admin/support-uploads/(\\d+)/repaired", "support-uploads.manage"},
        {"POST", "/admin/support-uploads/(\\d+)/close", "support-uploads.manage"},
        {"DELETE", "/admin/support-uploads/(\\d+)", "support-uploads.manage"},
    };
    // Stops before the loop when the counts differ, which keeps expected[i] in range and makes a
    // newly registered route fail until it is listed here with its ability.
    ASSERT_EQ(routes.size(), expected.size());
    for (size_t i = 0; i < routes.size(); ++i) {
        EXPECT_EQ(routes[i].method, expected[i].method) << i;
        EXPECT_EQ(routes[i].pattern, expected[i].pattern) << i;
        EXPECT_EQ(routes[i].ability, expected[i].ability) << routes[i].pattern;
    }

    // Who gets through on the running server: support reads and answers tickets and lists
    // data copies; only "*" touches a whole shop's data; operations and shop users get none.
    SupportShop shop;
    // The two flags say whether that role gets past the ability check, not whether its request
    // succeeds.
    struct Row {
        const char* method;
        const char* path;
        bool support, operations;
    };
    // No ticket or copy has id 999, so even the owner's DELETE finds nothing to change, and the
    // rows can be tried in any order by each user.
    const Row rows[] = {
        {"GET", "/admin/tickets", true, false},
        {"GET", "/admin/tickets/999", true, false},
        {"PUT", "/admin/tickets/999", true, false},
        {"POST", "/admin/tickets/999/reply", true, false},
        {"GET", "/admin/support-uploads", true, false},
        {"GET", "/admin/support-uploads/999/download", false, false},
        {"POST", "/admin/support-uploads/999/repaired", false, false},
        {"POST", "/admin/support-uploads/999/close", false, false},
        {"DELETE", "/admin/support-uploads/999", false, false},
    };
    Api owner = shop.signed_in("owner@quillmere.test");
    Api support = shop.signed_in("support@quillmere.test");
    Api operations = shop.signed_in("operations@quillmere.test");
    Api shop_admin = shop.signed_in("admin@example.com");
    for (const auto& r : rows) {
        // Everything but 403 counts as getting through, a 404 or 422 included, because the ability
        // check was passed by then. A 401 would count as well, so it is ruled out separately.
        auto passes = [&](Api& api) {
            const int s = api.send(r.method, r.path, "{}").status;
            EXPECT_NE(s, 401) << r.method << ' ' << r.path;
            return s != 403;
        };
        EXPECT_TRUE(passes(owner)) << r.method << ' ' << r.path;
        EXPECT_EQ(passes(support), r.support) << r.method << ' ' << r.path;
        EXPECT_EQ(passes(operations), r.operations) << r.method << ' ' << r.path;
        EXPECT_FALSE(passes(shop_admin)) << r.method << ' ' << r.path;
    }
}

TEST(SupportUploads, CopyDownloadedRepairedFetchedAndDeletedWithProof) {
    SupportShop shop;
    Api admin = shop.signed_in("admin@example.com");
    ASSERT_EQ(admin.post("/support-data", {{"reason", "Stock figures wrong"}, {"ticket_ref", "TKT-000001"}, {"confirm", true}})
                  .status,
              200);
    // The shop's routes name a copy by its uuid, the console's by a number; the test needs both
    // for the same copy.
    const std::string uuid = admin.get("/support-data").body["data"]["uploads"][0]["uuid"];

    Api owner = shop.signed_in("owner@quillmere.test");
    const Reply list = owner.get("/admin/support-uploads");
    ASSERT_EQ(list.status, 200) << list.body.dump();
    ASSERT_EQ(list.body["total"], 1);
    const json row = list.body["data"][0];
    EXPECT_EQ(row["uuid"], uuid);
    EXPECT_EQ(row["shop_name"], "Demo Pharmacy");
    EXPECT_EQ(row["uploaded_by"], "Asha Admin");
    EXPECT_EQ(row["status"], "sent");
    EXPECT_GT(row["size"].get<int64_t>(), 0);
    const int64_t id = row["id"];
    const std::string base = "/admin/support-uploads/" + std::to_string(id);

    // The whole shop's records, as a zip, audited.
    int status = 0;
    const std::string copy = raw_get(owner, base + "/download", &status);
    ASSERT_EQ(status, 200);
    // A zip archive with entries starts with these four bytes. The length is given so that all
    // four are compared.
    EXPECT_EQ(copy.compare(0, 4, std::string("PK\x03\x04", 4)), 0);
    EXPECT_NE(copy.find("quillmere-shop-backup"), std::string::npos);
    // The size in the list is that of the archive as sent, not of the records inside it.
    EXPECT_EQ(static_cast<int64_t>(copy.size()), row["size"].get<int64_t>());
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM audit_logs WHERE company_id = 0 AND event = 'downloaded' AND auditable_id = ?", id), 1);
    // Downloading is a GET, yet it moves the copy from sent to downloaded.
    EXPECT_EQ(owner.get("/admin/support-uploads").body["data"][0]["status"], "downloaded");

    // A repaired copy: a zip of bounded size, kept under the server's own name.
    struct Refused {
        std::string bytes;
        const char* message;
    };
    // One case for each check. An empty file counts as none chosen. The second has a .zip name but
    // the wrong first bytes. The third starts correctly and is four bytes over the limit, so size
    // is all that can refuse it.
    const Refused refused[] = {
        {"", "Choose the repaired .zip file."},
        {"MZ not a zip", "The repaired copy must be a .zip file."},
        {std::string("PK\x03\x04", 4) + std::string(kRepairedCopyLimit, 'z'), "The repaired copy may not be larger than 24 MB."},
    };
    for (const auto& r : refused) {
        const Reply sent = upload_file(owner, id, r.bytes);
        EXPECT_EQ(sent.status, 422) << r.message;
        EXPECT_EQ(sent.body["errors"]["file"][0], r.message);
    }
    EXPECT_EQ(admin.post("/support-data/" + uuid + "/repaired").status, 422) << "nothing repaired yet";
    // The right first four bytes are enough for the upload, so the test needs no real archive.
    const std::string fixed = std::string("PK\x03\x04", 4) + "repaired bytes";
    // The sent name climbs out of its directory. The checks on the kept path below show that it
    // decides neither the folder nor the file's name.
    const Reply sent = upload_file(owner, id, fixed, "../../../etc/passwd.zip");
    ASSERT_EQ(sent.status, 200) << sent.body.dump();
    // The hash covers the uploaded bytes exactly, so staff can compare it with the file they sent.
    EXPECT_EQ(sent.body["data"]["sha256"], crypto::sha256_hex(fixed));

    const Reply fetched = admin.post("/support-data/" + uuid + "/repaired");
    ASSERT_EQ(fetched.status, 200) << fetched.body.dump();
    const fs::path kept = fetched.body["data"]["path"].get<std::string>();
    // The answer gives an absolute path, while the test's own directory may be relative, hence
    // fs::absolute.
    EXPECT_EQ(kept.parent_path(), fs::absolute(shop.dir.path / "data" / "support-data"));
    EXPECT_EQ(kept.filename().string().rfind("repaired-", 0), 0u);
    std::ifstream in(kept, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), fixed);
    // The mask picks out the permission bits of group and others; none may be set, as the file
    // holds a shop's data.
    EXPECT_EQ(fs::status(kept).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    EXPECT_TRUE(admin.get("/support-data").body["data"]["uploads"][0]["repaired"].get<bool>());

    // Delete: the data goes, the proof stays.
    Api support = shop.signed_in("support@quillmere.test");
    // Support staff may list copies but not delete them, and this refusal must leave the copy in
    // place for the owner's request.
    EXPECT_EQ(support.del(base).status, 403);
    const Reply gone = owner.del(base);
    ASSERT_EQ(gone.status, 200) << gone.body.dump();
    const std::string proof = gone.body["data"]["deletion_proof"];
    EXPECT_NE(proof.find("Platform Owner <owner@quillmere.test>"), std::string::npos) << proof;
    // The proof carries the hash of the shop's own copy as downloaded, not of the repaired file,
    // so it can be matched with a download made earlier.
    EXPECT_NE(proof.find("SHA-256 " + crypto::sha256_hex(copy)), std::string::npos) << proof;
    // Deleting in the console also removes the repaired file that the shop was given a path to.
    EXPECT_FALSE(fs::exists(kept));
    // The row stays and its archive is emptied, which is why the list below can still show the
    // status and the proof.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM support_copies WHERE archive IS NOT NULL"), 0);
    const json after = support.get("/admin/support-uploads").body["data"][0];
    EXPECT_EQ(after["status"], "deleted");
    EXPECT_EQ(after["deletion_proof"], proof);
    // Only the status matters here, so the returned body is dropped. The download is 404 because
    // its data is gone; the requests that would change the copy are 422, since its row is still
    // known.
    raw_get(owner, base + "/download", &status);
    EXPECT_EQ(status, 404);
    EXPECT_EQ(owner.del(base).status, 422);
    EXPECT_EQ(upload_file(owner, id, fixed).status, 422);
    EXPECT_EQ(owner.post(base + "/close").status, 422);
    EXPECT_EQ(admin.get("/support-data").body["data"]["uploads"][0]["status"], "deleted");
    EXPECT_EQ(admin.post("/support-data/" + uuid + "/repaired").status, 422);
}

TEST(SupportUploads, ClosedCopiesStayUntilTheyExpire) {
    SupportShop shop;
    Api admin = shop.signed_in("admin@example.com");
    // An empty ticket reference is accepted, so a copy need not belong to a ticket.
    ASSERT_EQ(admin.post("/support-data", {{"reason", "Ledger totals"}, {"ticket_ref", ""}, {"confirm", true}}).status, 200);
    Api owner = shop.signed_in("owner@quillmere.test");
    const int64_t id = owner.get("/admin/support-uploads").body["data"][0]["id"];
    const std::string base = "/admin/support-uploads/" + std::to_string(id);
    ASSERT_EQ(owner.post(base + "/close").status, 200);
    EXPECT_EQ(owner.get("/admin/support-uploads").body["data"][0]["status"], "closed");
    // This upload also gives the expiry a file to remove, without which the folder check at the
    // end would prove little.
    ASSERT_EQ(upload_file(owner, id, std::string("PK\x03\x04", 4) + "x").status, 200) << "a closed copy may still be repaired";
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM audit_logs WHERE company_id = 0 AND event = 'closed'"), 1);

    // 14 days are 1209600 seconds, and the extra one takes the clock just past them.
    shop.advance(14 * 86400 + 1);
    Api later = shop.signed_in("owner@quillmere.test");  // tokens end long before copies do
    const json row = later.get("/admin/support-uploads").body["data"][0];
    // No delete request was sent; the copy is gone by the time the list is read.
    EXPECT_EQ(row["status"], "deleted");
    // rfind from position 0 tests the beginning of the text. A proof made by expiry opens with
    // these words, with no staff member's request behind it.
    EXPECT_EQ(std::string(row["deletion_proof"]).rfind("Deleted on expiry ", 0), 0u) << row.dump();
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM support_copies WHERE archive IS NOT NULL"), 0);
    // is_empty throws when the folder is missing, so this also requires that the folder itself
    // remains.
    EXPECT_TRUE(fs::is_empty(shop.dir.path / "data" / "support-data")) << "the repaired copy went with it";
}

}  // namespace support_test
