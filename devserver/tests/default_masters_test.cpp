// Default masters on a new shop: what an import adds (and adds again), shared mode, two
// imports at once, and the backup taken first: whose records it holds and who may fetch it.
#include <gtest/gtest.h>

#include <thread>

#include "api_fixture.h"
#include "rules/default_masters.h"

namespace default_masters_test {

using namespace devserver;
using namespace devserver::testing;

// The tests import the default categories, manufacturers, suppliers and items into an empty shop
// through the HTTP routes and compare the counts the server reports. Each shop test builds its own
// shop, and import posts the chosen parts and hands back the data of the answer. The backup test
// downloads a zip and opens it with unzip_stored, which finds its way by the byte offsets that
// le32 and le16 read, so no zip library is needed. The last test puts one known entry through
// stored_zip and the same reader.
std::unique_ptr<DemoShop> new_shop(const std::string& mode = {}) {
    return std::make_unique<DemoShop>([mode](Options& o) {
        o.empty_shop = true;
        o.items_mode = mode;
    });
}

// Builds the number from the highest byte down, so the bytes 50 4b 05 06 give 0x06054b50. The cast
// to unsigned char stops a byte above 0x7f from being sign-extended. The caller must make sure
// that four bytes exist at the offset.
uint32_t le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}
uint32_t le16(const std::string& s, size_t at) { return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8); }

// The entries of a zip of stored entries, read through its central directory.
std::map<std::string, std::string> unzip_stored(const std::string& zip) {
    std::map<std::string, std::string> out;
    // 22 bytes is the size of the end record of a zip without a comment; anything shorter cannot
    // be a zip and gives an empty map.
    if (zip.size() < 22) return out;
    // Taking the last 22 bytes works only when the archive has no trailing comment; the signature
    // check fails otherwise.
    const size_t end = zip.size() - 22;
    EXPECT_EQ(le32(zip, end), 0x06054b50u);
    // The end record holds the start of the central directory at offset 16 and the number of
    // entries at offset 10.
    size_t at = le32(zip, end + 16);
    for (uint32_t i = 0, n = le16(zip, end + 10); i < n; ++i) {
        EXPECT_EQ(le32(zip, at), 0x02014b50u);
        EXPECT_EQ(le16(zip, at + 10), 0u) << "stored, not compressed";
        // Offset 20 is the compressed size, which equals the real size because the entry is
        // stored.
        const uint32_t size = le32(zip, at + 20), name_len = le16(zip, at + 28), local = le32(zip, at + 42);
        const std::string name = zip.substr(at + 46, name_len);
        // The name and extra lengths are read again from the local header, since its extra field
        // may differ from the one in the directory. With a five-letter name and no extra field,
        // the data starts 35 bytes after the local header.
        const size_t data = local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
        out[name] = zip.substr(data, size);
        // A directory entry is 46 fixed bytes followed by name, extra field and comment; leaving
        // one out would put the next signature check in the wrong place.
        at += 46 + name_len + le16(zip, at + 30) + le16(zip, at + 32);
    }
    return out;
}

// Uses EXPECT because an ASSERT cannot be used in a function that returns a value, so a failed
// import is reported and the caller goes on.
json import(Api& api, const json& parts, bool backup) {
    const Reply r = api.post("/default-masters/import", {{"parts", parts}, {"backup", backup}});
    EXPECT_EQ(r.status, 200) << r.body.dump();
    return r.body["data"];
}

const json kAll = {"categories", "manufacturers", "suppliers", "items"};

TEST(DefaultMasters, ANewShopImportsOnceAndAgainAddsNothing) {
    auto shop = new_shop();
    Api admin = shop->signed_in("admin@example.com");
    const Reply before = admin.get("/default-masters");
    ASSERT_EQ(before.status, 200) << before.body.dump();
    EXPECT_EQ(before.body["data"]["items_mode"], "own");
    EXPECT_EQ(before.body["data"]["shop"], json({{"categories", 0}, {"items", 0}, {"manufacturers", 0}, {"suppliers", 0}}));
    EXPECT_EQ(before.body["data"]["available"], json({{"categories", 2}, {"items", 3}, {"manufacturers", 2}, {"suppliers", 2}}));
    EXPECT_EQ(before.body["data"]["catalogue_items"], 5);

    const json first = import(admin, kAll, false);
    // Three manufacturers are added although two are on offer, because an imported item brings its
    // own company.
    EXPECT_EQ(first["added"], json({{"categories", 2}, {"items", 3}, {"manufacturers", 3}, {"suppliers", 2}}))
        << "a medicine's company comes with it";
    EXPECT_FALSE(first.contains("backup"));
    EXPECT_EQ(import(admin, kAll, false)["added"], json({{"categories", 0}, {"items", 0}, {"manufacturers", 0}, {"suppliers", 0}}));

    const json after = admin.get("/default-masters").body["data"];
    EXPECT_EQ(after["imported_items"], 3);
    EXPECT_EQ(after["shop"]["items"], 3);
    // Imported medicines count as adopted: no catalogue twin beside them.
    const Reply list = admin.get("/items?with_catalog=1&per_page=100");
    std::map<std::string, int> names;
    for (const auto& row : list.body["data"]) ++names[row["name"].get<std::string>()];
    // The map has as many names as the list has rows only if no name appears twice.
    EXPECT_EQ(names.size(), list.body["data"].size()) << list.body.dump();
    EXPECT_EQ(names.count("Domizen 10 Tablet"), 1u);
    // The total stays at the catalogue's 5: three imported items take the place of their twins and
    // two are left as they were. Counting both would give 8.
    EXPECT_EQ(list.body["total"], 5);
}

TEST(DefaultMasters, RefusalsAndSharedMode) {
    auto shop = new_shop("shared");
    Api admin = shop->signed_in("admin@example.com");
    EXPECT_EQ(admin.get("/default-masters").body["data"]["items_mode"], "shared");
    // In shared mode items may not be imported, alone or beside another part. The other bodies
    // have an empty list, a part list of the wrong type, an unknown part, a backup flag that is
    // not a boolean, or no parts at all.
    for (const json& body : {json{{"parts", {"items"}}}, json{{"parts", {"categories", "items"}}}, json{{"parts", json::array()}},
                             json{{"parts", "categories"}}, json{{"parts", {1}}}, json{{"parts", {"users"}}},
                             json{{"parts", {"categories"}}, {"backup", "yes"}}, json::object()}) {
        const Reply r = admin.post("/default-masters/import", body);
        EXPECT_EQ(r.status, 422) << body.dump();
    }
    // One refused body also named categories, which is a valid part, so a total of 0 shows that
    // such a request is refused as a whole.
    EXPECT_EQ(admin.get("/categories").body["total"], 0) << "a refused import adds nothing";
    EXPECT_EQ(import(admin, {"categories", "suppliers"}, false)["added"]["categories"], 2);
    EXPECT_EQ(shop->signed_in("cashier@example.com").get("/default-masters").status, 403);
}

TEST(DefaultMasters, TwoImportsAtOnceAddEachRowOnce) {
    auto shop = new_shop();
    // Each thread gets its own signed-in client, so the two share nothing but the server.
    Api a = shop->signed_in("admin@example.com");
    Api b = shop->signed_in("admin@example.com");
    json first, second;
    std::thread t1([&] { first = import(a, kAll, false); });
    std::thread t2([&] { second = import(b, kAll, false); });
    t1.join();
    t2.join();
    // Which import adds which row depends on timing, so only the sum is fixed: 3 in all, where two
    // full imports would make 6.
    EXPECT_EQ(first["added"]["items"].get<int>() + second["added"]["items"].get<int>(), 3);
    EXPECT_EQ(first["added"]["manufacturers"].get<int>() + second["added"]["manufacturers"].get<int>(), 3);
    EXPECT_EQ(a.get("/items").body["total"], 3);
    EXPECT_EQ(a.get("/manufacturers").body["total"], 3);
}

TEST(DefaultMasters, TheBackupHoldsOnlyTheShopsRecordsAndOnlyBackupHoldersFetchIt) {
    auto shop = new_shop();
    const int64_t other = shop->add_company("OTHER");
    shop->add_record("customers", other, {{"name", "Other Shop Patient"}, {"medical_notes", "secret"}});
    // Holds every right, but in the other company, so the 404 further down comes from the company
    // and not from a missing right.
    shop->add_user("boss@other.example", {"*"}, other, 1);
    shop->add_user("importer@example.com", {"masters.manage"});
    Api admin = shop->signed_in("admin@example.com");

    const json done = import(admin, {"categories"}, true);
    ASSERT_TRUE(done.contains("backup")) << done.dump();
    const std::string id = done["backup"]["id"];
    EXPECT_TRUE(std::regex_match(id, std::regex("^[0-9a-f]{32}$"))) << id;
    const json listed = admin.get("/default-masters").body["data"]["backups"];
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], id);
    EXPECT_GT(listed[0]["size"].get<int64_t>(), 100);

    // The body is a zip and not JSON, so the request goes through the HTTP client directly, with
    // the full path and the session's headers.
    auto raw = admin.http.Get(("/api/v1/default-masters/backups/" + id).c_str(), admin.headers());
    ASSERT_TRUE(raw);
    ASSERT_EQ(raw->status, 200);
    EXPECT_EQ(raw->get_header_value("Content-Type"), "application/zip");
    EXPECT_NE(raw->get_header_value("Content-Disposition").find(".zip"), std::string::npos);
    const auto entries = unzip_stored(raw->body);
    ASSERT_TRUE(entries.count("manifest.json"));
    const json manifest = json::parse(entries.at("manifest.json"));
    EXPECT_EQ(manifest["company"]["name"], "Demo Pharmacy");
    ASSERT_TRUE(entries.count("records/customers.jsonl"));
    // The shop had no categories before this import, so a file for them would mean the backup was
    // taken too late.
    EXPECT_FALSE(entries.count("records/categories.jsonl")) << "taken before the import";
    for (const auto& [name, text] : entries) {
        EXPECT_EQ(text.find("Other Shop Patient"), std::string::npos) << name;
        EXPECT_EQ(text.find("password"), std::string::npos) << name;
    }

    // Masters rights alone: the import still takes the backup, but no link or download.
    Api importer = shop->signed_in("importer@example.com");
    const json quiet = import(importer, {"suppliers"}, true);
    EXPECT_FALSE(quiet.contains("backup"));
    EXPECT_TRUE(importer.get("/default-masters").body["data"]["backups"].empty());
    EXPECT_EQ(importer.get("/default-masters/backups/" + id).status, 403);
    // The importer's backup was made even though its answer did not mention it: the admin now sees
    // two.
    EXPECT_EQ(admin.get("/default-masters").body["data"]["backups"].size(), 2u);

    Api boss = shop->signed_in("boss@other.example");
    // Another company's backup is answered like one that does not exist, and so are an unknown id
    // and one of the wrong length.
    EXPECT_EQ(boss.get("/default-masters/backups/" + id).status, 404);
    EXPECT_EQ(admin.get("/default-masters/backups/" + std::string(32, '0')).status, 404);
    EXPECT_EQ(admin.get("/default-masters/backups/12").status, 404);
}

TEST(StoredZip, CrcAndLayoutOfAKnownEntry) {
    const std::string zip = stored_zip({{"a.txt", "hello"}});
    // In a zip's local header the CRC stands at offset 14, and the first entry's header starts at
    // byte 0.
    EXPECT_EQ(le32(zip, 14), 0x3610a686u) << "CRC-32 of hello";
    EXPECT_EQ(unzip_stored(zip).at("a.txt"), "hello");
}

}  // namespace default_masters_test
