// The item search, the master catalogue (lists with catalogue rows, adoption) and who may
// write the masters, on the demo shop over loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "api_fixture.h"

namespace lookup_test {

using namespace devserver;
using namespace devserver::testing;

// One shop serves the whole suite, because starting and seeding it for each test would repeat the
// same work. Rows made by one test therefore stay visible to those that run after it, so a new
// test should use names that no other search or total here would pick up.
class Lookup : public ::testing::Test {
protected:
    static inline std::unique_ptr<DemoShop> shop;
    // Record ids filled in by the suite setup; the expected batch lists are written in terms of
    // them.
    static inline int64_t probe = 0, late = 0, empty = 0, mid = 0, undated = 0, other_branch_batch = 0, companion = 0;
    static inline int64_t camp = 0;

    // Builds one item with batches that differ in expiry, quantity and branch, plus rows that must
    // stay hidden: an inactive item, another branch's batch and another company's item. An
    // `ASSERT` that fails here leaves the rest of the setup undone.
    static void SetUpTestSuite() {
        shop = std::make_unique<DemoShop>();
        Api admin = shop->signed_in("admin@example.com");
        const Reply made = admin.post("/items", {{"name", "Probe Tablet"}, {"code", "PRB-1"}, {"barcode", "PRB-BAR"},
                                                 {"gst_rate", 12}, {"composition", "Probium 5 mg"}, {"mrp", 40}});
        ASSERT_EQ(made.status, 201) << made.body.dump();
        probe = made.body["data"]["id"];
        // This name contains the probe's code and sorts before "Probe Tablet", so plain name order
        // would put it first in a search for "prb-1".
        companion = admin.post("/items", {{"name", "Aaa prb-1 Syrup"}, {"gst_rate", 5}}).body["data"]["id"];
        admin.post("/items", {{"name", "Probe Retired"}, {"gst_rate", 5}, {"is_active", false}});
        camp = shop->add_record("branches", 1, {{"name", "Probe Camp"}, {"code", "PCMP"}});
        // Makes a batch of the probe item in branch 1 unless told otherwise, and returns its id.
        auto batch = [&](const char* no, json barcode, json expiry, double qty, int64_t branch = 1) {
            return shop->add_record("batches", 1,
                                    {{"item_id", probe}, {"batch_no", no}, {"barcode", barcode}, {"expiry_date", expiry},
                                     {"quantity", qty}, {"mrp", 40}, {"sale_rate", 38}, {"cost", 25.5}},
                                    branch);
        };
        // The batches are added out of expiry order, so a sorted result can't come from insertion
        // order. By expiry they run empty, mid, late, undated. Branch 1 holds 5 + 0 + 2 + 1 = 8
        // units.
        late = batch("PB-LATE", nullptr, "2030-05-31", 5);
        empty = batch("PB-EMPTY", "PB-EMPTY-BC", "2029-01-31", 0);
        mid = batch("Pb-Mid", "8909999999991", "2029-06-30", 2);
        undated = batch("PB-NODATE", nullptr, nullptr, 1);
        // Its 9 units and early expiry would show up in the stock or at the head of the list if
        // branches were mixed.
        other_branch_batch = batch("PB-OTHER", nullptr, "2028-01-31", 9, camp);
        const int64_t other = shop->add_company("other");
        shop->add_record("items", other, {{"name", "Probe Foreign"}, {"code", "PRB-F"}, {"gst_rate", 5}});
        // A user without any rights, for the 403 checks.
        shop->add_user("nobody@example.com", {});
    }
    static void TearDownTestSuite() { shop.reset(); }

    // Keeps the order of the reply, so comparing the result checks sorting as well as content.
    static std::vector<json> batch_ids(const json& hit) {
        std::vector<json> out;
        for (const auto& b : hit["batches"]) out.push_back(b["id"]);
        return out;
    }
    // The pointer refers into the reply's own body. With a temporary reply it is valid only until
    // the end of the full expression, so such callers must compare or copy at once. Null means
    // that no hit has that name.
    static const json* hit_named(const Reply& r, const std::string& name) {
        for (const auto& h : r.body["data"])
            if (h["name"] == name) return &h;
        return nullptr;
    }
    static std::vector<std::string> names(const json& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows) out.push_back(row["name"]);
        return out;
    }
};

TEST_F(Lookup, BatchesStockAndMatchedBatch) {
    Api cashier = shop->signed_in("cashier@example.com");
    struct Case {
        std::string query;
        std::vector<json> batches;  // of Probe Tablet, in order
        // The expected null stands for a search that found the item by something other than one of
        // its batches.
        json matched;               // matched_batch_id, or null when absent
    };
    // The batch list depends on `include_empty` alone, not on what was typed: earliest expiry
    // first, undated last. A whole batch number or batch barcode, in any letter case and with
    // outer spaces dropped, also names the matched batch. "pb-empty-bc" names the empty batch
    // although the list leaves it out, while the item's own code or barcode names none.
    const Case cases[] = {
        {"q=Probe", {mid, late, undated}, nullptr},
        {"q=probe&include_empty=1", {empty, mid, late, undated}, nullptr},
        {"q=pb-mid", {mid, late, undated}, mid},
        {"q=PB-MID", {mid, late, undated}, mid},
        {"q=8909999999991", {mid, late, undated}, mid},
        {"q=%20pb-late%20", {mid, late, undated}, late},
        {"q=pb-empty-bc", {mid, late, undated}, empty},
        {"q=PRB-bar", {mid, late, undated}, nullptr},
        {"q=prb-1", {mid, late, undated}, nullptr},
    };
    for (const auto& c : cases) {
        const Reply r = cashier.get("/items/lookup?" + c.query);
        ASSERT_EQ(r.status, 200) << c.query << r.body.dump();
        const json* hit = hit_named(r, "Probe Tablet");
        // Must hold before the pointer is used below.
        ASSERT_NE(hit, nullptr) << c.query << r.body.dump();
        EXPECT_EQ(batch_ids(*hit), c.batches) << c.query;
        EXPECT_EQ((*hit)["stock"], 8) << "all batches of this branch, empty ones included: " << c.query;
        // The default `json()` is null, so a missing member and a null one count the same.
        EXPECT_EQ(hit->value("matched_batch_id", json()), c.matched) << c.query;
    }
    // Every member the counter reads.
    const json hit = cashier.get("/items/lookup?q=pb-mid").body["data"][0];
    for (const char* m : {"id", "name", "code", "barcode", "composition", "generic_name", "generic_id", "manufacturer_id",
                          "manufacturer_name", "pack_size", "strength", "dosage_form", "schedule", "is_narcotic",
                          "prescription_required", "gst_rate", "mrp", "sale_rate", "rack", "max_discount_percent",
                          "tax_inclusive", "stock", "batches"})
        EXPECT_TRUE(hit.contains(m)) << m;
    // The mid batch comes first, as the earliest expiry with stock. Comparing the whole object
    // also fails on an extra member, so adding a field to batches means changing this line.
    const json first = hit["batches"][0];
    EXPECT_EQ(first, (json{{"id", mid}, {"batch_no", "Pb-Mid"}, {"barcode", "8909999999991"}, {"expiry_date", "2029-06-30"},
                           {"quantity", 2}, {"mrp", 40}, {"sale_rate", 38}, {"cost", 25.5}}));
    EXPECT_EQ(hit["gst_rate"], 12);
}

TEST_F(Lookup, WhatMatchesAndInWhichOrder) {
    Api cashier = shop->signed_in("cashier@example.com");
    struct Case {
        std::string query;
        // Compared with the head of the result only; further hits may follow. `absent` is searched
        // for in the whole result.
        std::vector<std::string> first;  // the first hits, in order
        std::vector<std::string> absent;
    };
    // The rows cover the ways an item can be found: code, barcode, composition and generic name,
    // in any letter case. "pb" begins the probe's batch numbers, yet it must not find the item,
    // since a batch number has to be typed in full. A blank query is answered with 200 but does
    // not bring up the probe.
    const Case cases[] = {
        // An exact code comes before a name that merely contains the text.
        {"q=prb-1", {"Probe Tablet", "Aaa prb-1 Syrup"}, {}},
        {"q=PRB-BAR", {"Probe Tablet"}, {}},
        {"q=probium", {"Probe Tablet"}, {}},                           // composition
        {"q=AMOXICILLIN", {"Amoxil 250 Capsule", "Amoxil 500 Capsule"}, {}},  // generic name
        {"q=rabeprazole", {"Rabecure 20 Tablet"}, {}},
        {"q=povidone", {"Povidone Iodine Ointment 15g"}, {}},      // no batch at all: still a hit
        {"q=pb", {}, {"Probe Tablet"}},                                // batch numbers match only whole
        {"q=PB-OTHER", {}, {"Probe Tablet"}},                          // a batch of another branch
        {"q=probe", {"Probe Tablet"}, {"Probe Retired", "Probe Foreign"}},  // inactive, other company
        {"q=prb-f", {}, {"Probe Foreign"}},
        {"q=", {}, {"Probe Tablet"}},
        {"q=%20%20", {}, {"Probe Tablet"}},
    };
    for (const auto& c : cases) {
        const Reply r = cashier.get("/items/lookup?" + c.query);
        ASSERT_EQ(r.status, 200) << c.query;
        const auto got = names(r.body["data"]);
        // The range built below takes `first.size()` elements, and running past the end would be
        // undefined, so a short result stops the test here.
        ASSERT_GE(got.size(), c.first.size()) << c.query << r.body.dump();
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + static_cast<long>(c.first.size())), c.first) << c.query;
        for (const auto& a : c.absent) EXPECT_EQ(std::count(got.begin(), got.end(), a), 0) << c.query << " " << a;
    }
    // Copied within the same statement, because the reply that the pointer refers into is a
    // temporary.
    const json zero = *hit_named(cashier.get("/items/lookup?q=ondasafe"), "Ondasafe 4 Tablet");
    EXPECT_EQ(zero["stock"], 0);
    EXPECT_TRUE(zero["batches"].empty()) << "its only batch is empty";
    // The empty batch comes back with the flag, which shows that it was hidden and not missing.
    EXPECT_EQ(hit_named(cashier.get("/items/lookup?q=ondasafe&include_empty=1"), "Ondasafe 4 Tablet")->at("batches").size(), 1u);

    EXPECT_EQ(cashier.get("/items/lookup?q=a&limit=3").body["data"].size(), 3u);
    // The limit runs from 1 to 100; values just outside it, text and negatives are refused rather
    // than clamped.
    for (const char* bad : {"0", "101", "x", "-1"}) EXPECT_EQ(cashier.get(std::string("/items/lookup?q=a&limit=") + bad).status, 422) << bad;
    Api nobody = shop->signed_in("nobody@example.com");
    EXPECT_EQ(nobody.get("/items/lookup?q=a").status, 403);
}

// Follows one item through create, rename, change of generic and delete. After each rename both
// the old and the new word are searched, since a stale entry and a missing one are separate
// failures.
TEST_F(Lookup, EditsThroughTheCollectionsKeepTheSearchCurrent) {
    Api admin = shop->signed_in("admin@example.com");
    const int64_t item = admin.post("/items", {{"name", "Quartz Balm"}, {"gst_rate", 12}}).body["data"]["id"];
    EXPECT_NE(hit_named(admin.get("/items/lookup?q=quartz"), "Quartz Balm"), nullptr);
    ASSERT_EQ(admin.put("/items/" + std::to_string(item), {{"name", "Garnet Balm"}}).status, 200);
    EXPECT_EQ(hit_named(admin.get("/items/lookup?q=quartz"), "Quartz Balm"), nullptr);
    EXPECT_NE(hit_named(admin.get("/items/lookup?q=garnet"), "Garnet Balm"), nullptr);

    const int64_t generic = admin.post("/generics", {{"name", "Opalinol"}}).body["data"]["id"];
    // Only `generic_id` is sent; the item must keep its name, which the next lookup relies on.
    ASSERT_EQ(admin.put("/items/" + std::to_string(item), {{"generic_id", generic}}).status, 200);
    EXPECT_NE(hit_named(admin.get("/items/lookup?q=opalinol"), "Garnet Balm"), nullptr);
    // The item itself isn't touched here. Its search text must still follow, because it is found
    // through the name of its generic.
    ASSERT_EQ(admin.put("/generics/" + std::to_string(generic), {{"name", "Topazine"}}).status, 200);
    EXPECT_EQ(hit_named(admin.get("/items/lookup?q=opalinol"), "Garnet Balm"), nullptr);
    EXPECT_NE(hit_named(admin.get("/items/lookup?q=topazine"), "Garnet Balm"), nullptr);

    ASSERT_EQ(admin.del("/items/" + std::to_string(item)).status, 200);
    // A deleted item must leave the search too, not only the list.
    EXPECT_EQ(hit_named(admin.get("/items/lookup?q=garnet"), "Garnet Balm"), nullptr);
}

TEST_F(Lookup, CatalogueMedicinesAreAdoptedOnce) {
    Api cashier = shop->signed_in("cashier@example.com");
    Reply before = cashier.get("/items/lookup?q=kavicold");
    ASSERT_EQ(before.body["catalog"].size(), 1u) << before.body.dump();
    const json hit = before.body["catalog"][0];
    // The id is copied from the hit itself, so the comparison checks the other values and the
    // exact set of members without fixing the id.
    EXPECT_EQ(hit, (json{{"catalog_id", hit["catalog_id"]}, {"name", "Kavicold Syrup 100ml"},
                         {"composition", "Chlorpheniramine 2 mg + Phenylephrine 5 mg"}, {"manufacturer", "Kaveri Biotech"},
                         {"pack", "100 ml"}, {"gst_rate", 12}, {"mrp", 95.0}}));
    EXPECT_TRUE(before.body["data"].empty());

    // Two tills pick it at the same moment.
    std::vector<Reply> replies(2);
    {
        // The inner scope ends the threads' life before the replies are used. Each thread writes
        // to its own element and the vector isn't resized meanwhile, so no lock is needed.
        std::vector<std::thread> tills;
        for (auto& reply : replies)
            tills.emplace_back([&reply, &hit] {
                // Each till signs in for itself, so the threads share no `Api` object.
                Api till = shop->signed_in("cashier@example.com");
                reply = till.post("/items/adopt", {{"catalog_id", hit["catalog_id"]}});
            });
        // A thread that is still joinable when destroyed ends the program, and the replies may be
        // read only after the join.
        for (auto& t : tills) t.join();
    }
    // Either till may win the race. Sorting by status puts the 200 first and the 201 second, so
    // the checks don't depend on who was faster.
    std::sort(replies.begin(), replies.end(), [](const Reply& a, const Reply& b) { return a.status < b.status; });
    EXPECT_EQ(replies[0].status, 200);
    EXPECT_EQ(replies[1].status, 201);
    const json item = replies[1].body["data"];
    // Both tills get the same item: the later one is handed what the earlier one made, not a copy.
    EXPECT_EQ(replies[0].body["data"]["id"], item["id"]);
    // Catalogue rows in the lists carry negative ids, so a positive one marks a record of the
    // shop.
    EXPECT_GT(item["id"].get<int64_t>(), 0);
    EXPECT_EQ(item["catalog_id"], hit["catalog_id"]);
    EXPECT_EQ(item["manufacturer"]["name"], "Kaveri Biotech") << "its maker comes along from the catalogue";
    EXPECT_EQ(item["tax"]["name"], "GST 12%");
    EXPECT_EQ(item["sale_rate"], 95.0);
    EXPECT_EQ(item.value("source", ""), "") << "a shop item now";

    Reply after = cashier.get("/items/lookup?q=kavicold");
    // Adoption moves the medicine from `catalog` to `data`; showing it in both would offer it
    // twice.
    EXPECT_TRUE(after.body["catalog"].empty());
    ASSERT_EQ(after.body["data"].size(), 1u);
    EXPECT_EQ(after.body["data"][0]["id"], item["id"]);
    Api admin = shop->signed_in("admin@example.com");
    EXPECT_EQ(admin.get("/items?search=kavicold").body["total"], 1);
    // The other adoption route finds the same item, so the two must agree on what has been
    // adopted.
    EXPECT_EQ(admin.post("/default-masters/adopt", {{"catalog_id", hit["catalog_id"]}}).body["data"]["id"], item["id"]);
    // The maker was adopted along with the medicine, so its catalogue row must no longer be listed
    // beside it.
    EXPECT_EQ(admin.get("/manufacturers?search=kaveri&with_catalog=1").body["total"], 1) << "the adopted maker only";
}

TEST_F(Lookup, DefaultMastersAdoptionAndRefusals) {
    Api admin = shop->signed_in("admin@example.com");
    Reply r = admin.get("/categories?with_catalog=1&search=ointments");
    ASSERT_EQ(r.body["total"], 1);
    const json row = r.body["data"][0];
    EXPECT_EQ(row["source"], "catalog");
    const json catalog_id = row["catalog_id"];

    // The first adoption creates a record and answers 201. A repeat answers 200 with the same id,
    // so sending it again does no harm.
    Reply first = admin.post("/default-masters/adopt", {{"catalog_id", catalog_id}});
    ASSERT_EQ(first.status, 201) << first.body.dump();
    Reply again = admin.post("/default-masters/adopt", {{"catalog_id", catalog_id}});
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body["data"]["id"], first.body["data"]["id"]);
    Reply listed = admin.get("/categories?with_catalog=1&search=ointments");
    // The total stays 1, because the adopted record takes the place of the catalogue row instead
    // of joining it.
    ASSERT_EQ(listed.body["total"], 1);
    EXPECT_EQ(listed.body["data"][0]["id"], first.body["data"]["id"]);
    EXPECT_FALSE(listed.body["data"][0].contains("source"));

    // A catalogue row is listed under its negated `catalog_id`, so negating the id gives the value
    // to adopt by. It is read before the cases run, because the last one adopts this manufacturer.
    const int64_t manufacturer_row = -admin.get("/manufacturers?with_catalog=1&search=orbit").body["data"][0]["id"].get<int64_t>();
    struct Case {
        std::string who, path;
        json body;
        int status;
    };
    // The 422 rows cover a missing id, a number sent as text, an unknown number and a row of the
    // wrong kind. The cashier may adopt medicines, as the test before shows, but not other
    // masters. The accepted adoption stands last and must be the first for its row, since a repeat
    // would answer 200 and not 201.
    const Case cases[] = {
        {"admin@example.com", "/default-masters/adopt", json::object(), 422},
        {"admin@example.com", "/default-masters/adopt", {{"catalog_id", "900101"}}, 422},
        {"admin@example.com", "/default-masters/adopt", {{"catalog_id", 123}}, 422},
        {"admin@example.com", "/items/adopt", {{"catalog_id", manufacturer_row}}, 422},  // not a medicine
        {"cashier@example.com", "/default-masters/adopt", {{"catalog_id", manufacturer_row}}, 403},
        {"nobody@example.com", "/items/adopt", {{"catalog_id", 900505}}, 403},
        {"store@example.com", "/default-masters/adopt", {{"catalog_id", manufacturer_row}}, 201},
    };
    for (const auto& c : cases) {
        Api api = shop->signed_in(c.who);
        const Reply reply = api.post(c.path, c.body);
        EXPECT_EQ(reply.status, c.status) << c.who << " " << c.path << " " << c.body.dump() << reply.body.dump();
        // Only validation failures name a field; the 403 and 201 replies are checked by status
        // alone.
        if (c.status == 422) {
            EXPECT_TRUE(reply.body["errors"].contains("catalog_id"));
        }
    }
}

TEST_F(Lookup, CatalogueRowsJoinTheListsPagesAndTotals) {
    Api store = shop->signed_in("store@example.com");
    // Without the flag only the shop's own suppliers count: 5. Two catalogue rows bring the total
    // to 7 below.
    EXPECT_EQ(store.get("/suppliers").body["total"], 5);
    // The two kinds of row are merged by name, not appended one after the other.
    const std::vector<std::string> all = {"Deccan Surgicals", "Godavari Pharma", "Konkan Pharma Traders", "Mysuru Medico Distributors",
                                          "Pune Pharma Distributors", "Sahyadri Medical Distributors",
                                          "Western Medical Agencies"};
    std::vector<std::string> paged;
    // Seven rows at two a page make pages of 2, 2, 2 and 1. Joining the pages and comparing with
    // `all` shows that no row is lost or repeated where the two sources meet.
    for (int page = 1; page <= 4; ++page) {
        const Reply r = store.get("/suppliers?with_catalog=1&per_page=2&page=" + std::to_string(page));
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.body["total"], 7);
        EXPECT_EQ(r.body["last_page"], 4);
        for (const auto& row : r.body["data"]) {
            paged.push_back(row["name"]);
            const bool catalogue = row.value("source", "") == "catalog";
            EXPECT_EQ(catalogue, row["name"] == "Konkan Pharma Traders" || row["name"] == "Sahyadri Medical Distributors");
            if (catalogue) {
                // The negative id keeps a catalogue row from being taken for a shop record with
                // the same number.
                EXPECT_EQ(row["id"], -row["catalog_id"].get<int64_t>());
            }
        }
    }
    EXPECT_EQ(paged, all);
    // Descending order with one row a page shows that sorting happens before the page is cut.
    const Reply desc = store.get("/suppliers?with_catalog=1&sort=name&dir=desc&per_page=1");
    EXPECT_EQ(desc.body["data"][0]["name"], "Western Medical Agencies");
    // The search filters both sources: two own suppliers and one catalogue row match, and the
    // total counts just these three.
    const Reply search = store.get("/suppliers?with_catalog=1&search=pharma");
    EXPECT_EQ(names(search.body["data"]), (std::vector<std::string>{"Godavari Pharma", "Konkan Pharma Traders", "Pune Pharma Distributors"}));
    EXPECT_EQ(search.body["total"], 3);
    // Lists outside the catalogue take the flag and show only their own rows.
    EXPECT_EQ(store.get("/doctors?with_catalog=1").body["total"], 3);
}

TEST_F(Lookup, OnlyMasterWritersChangeMasters) {
    Api admin = shop->signed_in("admin@example.com");
    Api cashier = shop->signed_in("cashier@example.com");
    for (const char* path : {"/manufacturers", "/generics", "/categories", "/items", "/suppliers", "/customers", "/doctors",
                             "/taxes"}) {
        // The admin picks an existing row for each path, so the cashier's refusal is about rights
        // and not about a missing record.
        const Reply list = admin.get(std::string(path) + "?per_page=1");
        ASSERT_EQ(list.status, 200) << path;
        // `dump()` on a number gives its bare digits, ready for the path.
        const std::string one = std::string(path) + "/" + list.body["data"][0]["id"].dump();
        EXPECT_EQ(cashier.put(one, {{"name", "Renamed by the till"}}).status, 403) << path;
        EXPECT_EQ(cashier.send("DELETE", one, "").status, 403) << path;
        // One body serves the whole list: `gst_rate` is there for items and `rate` for taxes.
        EXPECT_EQ(cashier.post(path, {{"name", "Made by the till"}, {"gst_rate", 5}, {"rate", 5}}).status, 403) << path;
        // Reads the row back, because a 403 alone doesn't prove that nothing was written.
        EXPECT_NE(admin.get(one).body["data"]["name"], "Renamed by the till");
    }
}

// The benchmark's made-up shop: the same items every time, found like any other.
TEST(BulkItems, SeededItemsAreDeterministicAndSearchable) {
    TempDir dir;
    const std::string password = random_password();
    // Each name gets its own data folder, so the second server seeds from nothing instead of
    // opening the first one's data. The other options and the fixed function passed in are the
    // same, which leaves the seeding as the one thing that could differ.
    auto start = [&](const std::string& name) {
        Options o;
        o.data_dir = (dir.path / name).string();
        o.web_root = (dir.path / "web").string();
        o.seed = "demo";
        o.admin_password = password;
        o.seed_items = 40;
        return std::make_unique<RunningServer>(o, [] { return int64_t{1800000000}; });
    };
    // Starts as null, which marks the first pass: that pass stores its batches and the second
    // compares with them.
    json first_batches;
    for (const char* name : {"one", "two"}) {
        // The server is owned by the loop body, so the first one is stopped before the second
        // starts.
        auto server = start(name);
        Api admin(server->server.port());
        ASSERT_EQ(admin.login("admin@example.com", password).status, 200);
        const Reply listed = admin.get("/items?search=SI0000&per_page=100&sort=code");
        // The seeded codes share this prefix, and a page of 100 has room for the 40 items.
        ASSERT_EQ(listed.body["total"], 40);
        // A whole batch number finds its item. `include_empty` is needed so that the batch count
        // below doesn't depend on how much stock was seeded.
        const Reply scan = admin.get("/items/lookup?q=SB000002B&include_empty=1");
        ASSERT_EQ(scan.body["data"].size(), 1u) << scan.body.dump();
        const json hit = scan.body["data"][0];
        EXPECT_EQ(hit["code"], "SI000002");
        ASSERT_EQ(hit["batches"].size(), 2u) << "item i has 1 + i mod 3 batches";
        for (const auto& b : hit["batches"]) {
            const std::string code = b["barcode"];
            EXPECT_EQ(code.size(), 13u);
            EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
            // Scanning a seeded barcode must lead to one item and name the very batch it was read
            // from, so barcodes may not repeat across the made-up items.
            const Reply by_barcode = admin.get("/items/lookup?q=" + code + "&include_empty=1");
            ASSERT_EQ(by_barcode.body["data"].size(), 1u) << code;
            EXPECT_EQ(by_barcode.body["data"][0]["matched_batch_id"], b["id"]);
        }
        if (first_batches.is_null()) {
            first_batches = hit["batches"];
        } else {
            EXPECT_EQ(hit["batches"], first_batches) << "the same count gives the same shop";
        }
        // Found by name through the trigram index, which still follows new items afterwards.
        const std::string stem = hit["name"].get<std::string>().substr(0, 6);
        // Other seeded items may share these six letters, so the check asks for some hit and not
        // for an exact count.
        EXPECT_FALSE(admin.get("/items/lookup?q=" + stem).body["data"].empty()) << stem;
        // Added after the comparison, and each server has its own data, so this item can't disturb
        // what the two passes compare.
        ASSERT_EQ(admin.post("/items", {{"name", "Zircon Tonic"}, {"gst_rate", 12}}).status, 201);
        EXPECT_EQ(admin.get("/items/lookup?q=zircon").body["data"].size(), 1u);
    }
}

}  // namespace lookup_test
