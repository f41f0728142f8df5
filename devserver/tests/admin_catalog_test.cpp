// The shared catalogue in the console: what shops add waits for approval, what other shops
// see of it, entries added and removed by staff, and the prune of unused copies.
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "rules/admin_catalog.h"

namespace admin_catalog_test {

using namespace devserver;
using namespace devserver::testing;

// Runs the server on the console seed, so platform staff, the demo shop and the twin shop can all
// sign in to one database. The helpers turn replies into values a test can compare in one line;
// they check the status with EXPECT, so a failed request is reported and the test goes on.
struct CatalogShops : DemoShop {
    CatalogShops() : DemoShop([](Options& o) { o.seed = "console"; }) {}

    // The names a shop's list shows with the catalogue merged in, and whether each is the catalogue's.
    std::vector<std::pair<std::string, bool>> shop_list(Api& shop, const std::string& path, const std::string& search) {
        // The search word goes into the address as it stands, without escaping, so callers pass a
        // single word such as Newco.
        const Reply r = shop.get(path + "?with_catalog=1&search=" + search);
        EXPECT_EQ(r.status, 200) << r.body.dump();
        std::vector<std::pair<std::string, bool>> out;
        // A row without a source key yields a null json here, which is not equal to "catalog", so
        // the shop's own rows come out as false.
        for (const auto& row : r.body["data"]) out.emplace_back(row["name"], row.value("source", json()) == "catalog");
        return out;
    }
    // Searches by the first word, because a space would have to be escaped in the address, then
    // picks the row whose full name matches: "Newco Cough Syrup" searches for Newco. A name
    // without a space is searched whole, as find gives npos. Without a status the query leaves
    // that filter out.
    json entry(Api& owner, const std::string& kind, const std::string& name, const std::string& status = "") {
        const std::string word = name.substr(0, name.find(' '));
        const Reply r = owner.get("/admin/catalog/" + kind + "?search=" + word + (status.empty() ? "" : "&status=" + status));
        EXPECT_EQ(r.status, 200) << r.body.dump();
        for (const auto& row : r.body["data"])
            if (row["name"] == name) return row;
        // Becomes a json null, so a caller that is not sure of the entry tests is_object() before
        // it reads fields.
        return nullptr;
    }
    // Takes the first match, so the search word must single out one company. With no match the id
    // is null and get throws, which fails the test at once.
    int64_t company_id(Api& owner, const std::string& search) {
        return owner.get("/admin/companies?search=" + search).body["data"][0]["id"].get<int64_t>();
    }
};

using Pair = std::pair<std::string, bool>;

TEST(CatalogApproval, AShopsNewMastersWaitAndOtherShopsSeeThemOnlyOnceApproved) {
    CatalogShops shops;
    Api owner = shops.signed_in("owner@quillmere.test");
    Api demo = shops.signed_in("admin@example.com");
    Api twin = shops.signed_in("admin@twin.test");

    // The shop's route and the console's kind are separate columns because they differ:
    // /manufacturers is manufacturer, while /items stays items.
    struct Case {
        const char *path, *kind, *name;
        json extra;
    };
    // Each name starts with Newco, so one search word covers every kind. Two fields are there for
    // later checks: max_discount_percent, which the catalogue shows under another key, and
    // purchase_rate, which must not reach it.
    const Case cases[] = {
        {"/manufacturers", "manufacturer", "Newco Labs", {{"code", "NEW"}}},
        {"/suppliers", "supplier", "Newco Distributors", {{"phone", "9800000001"}, {"gstin", "27ABCDE1234F1Z5"}}},
        {"/categories", "category", "Newco Drops", {{"code", "NDR"}, {"max_discount_percent", 12}}},
        {"/items", "items", "Newco Cough Syrup", {{"gst_rate", 12}, {"mrp", 95}, {"composition", "Dextromethorphan"}, {"purchase_rate", 40}}},
    };
    for (const auto& c : cases) {
        json body = c.extra;
        body["name"] = c.name;
        const Reply made = demo.post(c.path, body);
        ASSERT_EQ(made.status, 201) << c.path << ": " << made.body.dump();
        const json pending = shops.entry(owner, c.kind, c.name, "pending");
        ASSERT_TRUE(pending.is_object()) << c.kind;
        EXPECT_EQ(pending["source"], "shop");
        EXPECT_EQ(pending["submitted_company"]["name"], "Demo Pharmacy");
        EXPECT_TRUE(pending["created_at"].is_string());
        // The same search must give 0 rows to the twin shop and 1 to the demo shop. A count of 2
        // for the demo shop would mean its own row and the pending entry were both listed.
        EXPECT_EQ(shops.shop_list(twin, c.path, "Newco").size(), 0u) << c.kind << ": pending is not the catalogue's yet";
        EXPECT_EQ(shops.shop_list(demo, c.path, "Newco").size(), 1u) << c.kind;
    }
    // Read while still pending; the id in this copy is used further down to reject and approve the
    // syrup.
    const json item = shops.entry(owner, "items", "Newco Cough Syrup");
    EXPECT_EQ(item["mrp"], 95);
    EXPECT_EQ(item["composition"], "Dextromethorphan");
    const json supplier = shops.entry(owner, "supplier", "Newco Distributors");
    EXPECT_EQ(supplier["data"]["phone"], "9800000001");
    // The shop sent max_discount_percent 12; the catalogue holds it as max_discount inside the
    // entry's data object.
    EXPECT_EQ(shops.entry(owner, "category", "Newco Drops")["data"]["max_discount"], 12);
    // Searches the text of the whole reply, so the key is found at any depth, not just at the top
    // of a row.
    const Reply raw = owner.get("/admin/catalog/items?search=Newco");
    EXPECT_EQ(raw.body.dump().find("purchase_rate"), std::string::npos) << "a shop's rates stay with the shop";

    const Reply stats = owner.get("/admin/catalog/stats");
    ASSERT_EQ(stats.status, 200);
    // One entry per kind was added above and none is decided yet, so exactly 1 also requires that
    // the seed brings no pending entries of its own.
    for (const char* kind : {"items", "manufacturer", "supplier", "category"}) EXPECT_EQ(stats.body["data"][kind]["pending"], 1) << kind;

    // Not adoptable while pending, found and adopted by another shop once approved.
    const int64_t maker = shops.entry(owner, "manufacturer", "Newco Labs")["id"];
    // Has to run before the approval below, as the same request is answered 201 afterwards.
    EXPECT_EQ(twin.post("/default-masters/adopt", {{"catalog_id", maker}}).status, 422);
    const Reply approved = owner.post("/admin/catalog/manufacturer/" + std::to_string(maker) + "/approve");
    ASSERT_EQ(approved.status, 200) << approved.body.dump();
    EXPECT_EQ(approved.body["data"]["status"], "approved");
    EXPECT_EQ(shops.shop_list(twin, "/manufacturers", "Newco"), (std::vector<Pair>{{"Newco Labs", true}}));
    // The approved entry and the demo shop's own row share a name, so the merged list shows one
    // row, marked false for the shop's own.
    EXPECT_EQ(shops.shop_list(demo, "/manufacturers", "Newco"), (std::vector<Pair>{{"Newco Labs", false}}))
        << "the shop that added it keeps just its own";
    EXPECT_EQ(twin.post("/default-masters/adopt", {{"catalog_id", maker}}).status, 201);

    // A rejected entry stays with its shop; rejecting twice or approving twice is refused.
    const int64_t syrup = item["id"];
    const std::string at = "/admin/catalog/items/" + std::to_string(syrup);
    // The syrup goes from pending to rejected to approved. Repeating the state it is already in
    // gives 422, but a rejection is not final: the approve after it succeeds and the twin shop
    // then finds the syrup.
    ASSERT_EQ(owner.post(at + "/reject").status, 200);
    EXPECT_EQ(owner.post(at + "/reject").status, 422);
    EXPECT_EQ(shops.shop_list(twin, "/items", "Newco").size(), 0u);
    ASSERT_EQ(owner.post(at + "/approve").status, 200);
    EXPECT_EQ(owner.post(at + "/approve").status, 422);
    EXPECT_EQ(shops.shop_list(twin, "/items", "Newco"), (std::vector<Pair>{{"Newco Cough Syrup", true}}));
    EXPECT_EQ(owner.post("/admin/catalog/supplier/" + std::to_string(syrup) + "/approve").status, 404) << "ids are per kind";

    // A name the catalogue has already is no second entry; a refused create none at all.
    const int64_t makers = owner.get("/admin/catalog/stats").body["data"]["manufacturer"]["total"];
    // The shop's own create still succeeds with 201; it is the catalogue's total that must not
    // move.
    ASSERT_EQ(twin.post("/manufacturers", {{"name", "KAVERI BIOTECH"}}).status, 201);
    EXPECT_EQ(demo.post("/manufacturers", {{"name", ""}}).status, 422);
    // Compares the whole object, so a changed total, a leftover pending entry or an extra key
    // would each fail.
    EXPECT_EQ(owner.get("/admin/catalog/stats").body["data"]["manufacturer"], json({{"total", makers}, {"pending", 0}}));
}

TEST(CatalogConsole, AddListRemove) {
    CatalogShops shops;
    Api owner = shops.signed_in("owner@quillmere.test");
    Api demo = shops.signed_in("admin@example.com");

    // The field is the key the error must be filed under, so a refusal for some other reason does
    // not pass.
    struct Refusal {
        const char* kind;
        json body;
        const char* field;
    };
    // Each row has a single fault. Blanks alone do not count as a name, 101 is just past a full
    // discount, and a bad max_discount is reported under its own key although it was sent inside
    // data.
    const Refusal refusals[] = {
        {"items", {{"name", "  "}}, "name"},
        {"items", {{"name", "Bad Rate"}, {"mrp", "abc"}}, "mrp"},
        {"items", {{"name", "Bad Gst"}, {"gst_rate", 140}}, "gst_rate"},
        {"category", {{"name", "Bad Disc"}, {"data", {{"max_discount", 101}}}}, "max_discount"},
        {"supplier", {{"name", "Bad Data"}, {"data", "x"}}, "data"},
        {"manufacturer", {{"name", "Zenlife Remedies"}}, "name"},
    };
    for (const auto& r : refusals) {
        const Reply reply = owner.post(std::string("/admin/catalog/") + r.kind, r.body);
        EXPECT_EQ(reply.status, 422) << r.body.dump();
        EXPECT_TRUE(reply.body["errors"].contains(r.field)) << r.body.dump() << " -> " << reply.body.dump();
    }
    EXPECT_EQ(owner.post("/admin/catalog/generic", {{"name", "Nope"}}).status, 404) << "not a console kind";

    // What staff add is approved at once, with no pending step. A null max_discount is accepted
    // and comes back as null.
    const Reply drops = owner.post("/admin/catalog/category", {{"name", "Eye Drops"}, {"code", "EYE"}, {"data", {{"max_discount", nullptr}}}});
    ASSERT_EQ(drops.status, 201) << drops.body.dump();
    EXPECT_EQ(drops.body["data"]["status"], "approved");
    EXPECT_EQ(drops.body["data"]["source"], "console");
    EXPECT_TRUE(drops.body["data"]["data"]["max_discount"].is_null());
    const Reply tab = owner.post("/admin/catalog/items", {{"name", "Console Tab"}, {"manufacturer", "Zenlife Remedies"}, {"pack", "10"}, {"mrp", 20.5}, {"gst_rate", 12}, {"hsn_code", "3004"}});
    ASSERT_EQ(tab.status, 201) << tab.body.dump();
    EXPECT_EQ(tab.body["data"]["manufacturer"], "Zenlife Remedies");
    EXPECT_EQ(tab.body["data"]["is_default"], false);

    EXPECT_EQ(owner.get("/admin/catalog/category?status=approved&search=Eye").body["total"], 1);
    EXPECT_EQ(owner.get("/admin/catalog/category?status=pending&search=Eye").body["total"], 0);
    // An unknown status is refused instead of giving an empty list, which would look like a filter
    // without matches.
    EXPECT_EQ(owner.get("/admin/catalog/category?status=gone").status, 422);

    // A shop takes the medicine; removed from the catalogue, the shop's copy stays, unlinked.
    const int64_t tab_id = tab.body["data"]["id"];
    const Reply adopted = demo.post("/items/adopt", {{"catalog_id", tab_id}});
    ASSERT_EQ(adopted.status, 201) << adopted.body.dump();
    // The id of the shop's own item, which is what /items/ takes; the catalogue's id is tab_id.
    const int64_t copy = adopted.body["data"]["id"];
    ASSERT_EQ(owner.del("/admin/catalog/items/" + std::to_string(tab_id)).status, 200);
    EXPECT_EQ(owner.del("/admin/catalog/items/" + std::to_string(tab_id)).status, 404);
    const Reply kept = demo.get("/items/" + std::to_string(copy));
    ASSERT_EQ(kept.status, 200);
    EXPECT_EQ(kept.body["data"]["name"], "Console Tab");
    // The key itself must be gone; a catalog_id present with a null value would fail here.
    EXPECT_FALSE(kept.body["data"].contains("catalog_id"));
}

TEST(CatalogPrune, CountsThenRemovesOnlyUnusedCopiesOfCloudShops) {
    CatalogShops shops;
    Api owner = shops.signed_in("owner@quillmere.test");
    Api demo = shops.signed_in("admin@example.com");
    Api twin = shops.signed_in("admin@twin.test");
    const int64_t twin_company = shops.company_id(owner, "Twin");
    // Written straight to the database to set the stage: the twin shop becomes a cloud shop and
    // the demo shop is left as it is, so the prune has one of each to tell apart.
    shops.store().write([&](Db& db) { db.prepare("UPDATE companies SET deployment = 'cloud' WHERE id = ?").bind(1, twin_company).run(); });

    // Two catalogue medicines taken by the cloud shop, one of them used; one by the local shop.
    std::vector<int64_t> medicines;
    // Three different medicines keep the cases apart: 0 and 1 go to the twin shop, 2 to the demo
    // shop.
    const Reply first = owner.get("/admin/catalog/items?per_page=3");
    for (const auto& row : first.body["data"]) medicines.push_back(row["id"]);
    ASSERT_EQ(medicines.size(), 3u);
    std::vector<int64_t> copies;
    for (int i = 0; i < 2; ++i) {
        const Reply r = twin.post("/items/adopt", {{"catalog_id", medicines[i]}});
        ASSERT_EQ(r.status, 201) << r.body.dump();
        copies.push_back(r.body["data"]["id"]);
    }
    const Reply local = demo.post("/items/adopt", {{"catalog_id", medicines[2]}});
    // Either answer will do, since all that matters is that the demo shop holds a copy the prune
    // has to leave alone.
    ASSERT_TRUE(local.status == 200 || local.status == 201) << local.body.dump();
    // A short book line that points at the second copy is what makes it used.
    shops.add_record("short_book", twin_company, {{"item_id", copies[1]}, {"quantity", 5}});
    // A shop's own item is never a copy.
    ASSERT_EQ(twin.post("/items", {{"name", "Twin Own Balm"}, {"gst_rate", 12}}).status, 201);

    auto count = [&](const json& body) {
        const Reply r = owner.post("/admin/catalog/prune", body);
        EXPECT_EQ(r.status, 200) << r.body.dump();
        return r.body["data"]["count"].get<int64_t>();
    };
    // The twin shop took two copies and one is in its short book, which leaves 1. The demo shop's
    // copy and Twin Own Balm must not add to it.
    EXPECT_EQ(count({{"dry_run", true}}), 1);
    EXPECT_EQ(twin.get("/items/" + std::to_string(copies[0])).status, 200) << "a dry run removes nothing";
    // Anything but a boolean is refused, and nothing is removed on the way: the real run below
    // still finds its 1 copy.
    EXPECT_EQ(owner.post("/admin/catalog/prune", {{"dry_run", "yes"}}).status, 422);
    // Without dry_run the prune really removes, and it reports the same count the dry run gave.
    EXPECT_EQ(count(json::object()), 1);
    EXPECT_EQ(twin.get("/items/" + std::to_string(copies[0])).status, 404);
    EXPECT_EQ(twin.get("/items/" + std::to_string(copies[1])).status, 200);
    EXPECT_EQ(count({{"dry_run", true}}), 0);
    // It comes back from the catalogue when the shop needs it again.
    EXPECT_EQ(twin.post("/items/adopt", {{"catalog_id", medicines[0]}}).status, 201);
}

}  // namespace admin_catalog_test
