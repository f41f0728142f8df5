// Substitutes and supplier rates of an item, over a real loopback socket, on the demo shop.
#include "rules/item_rates.h"

#include <httplib.h>

#include <thread>

#include "api_fixture.h"
#include "crypto.h"
#include "rules/auth.h"

namespace item_rates_test {

using namespace devserver;
using namespace devserver::testing;

// The demo seed's purchases: three items from three suppliers, two suppliers tied at the
// lowest effective rate of Paracip 500. Booked only when the seed has none of its own.
const char* kDemoPurchases = R"json([
  {"entry_no": "PUR-0001", "invoice_no": "PPD/4410", "invoice_in_days": -60, "supplier": "Pune Pharma Distributors",
   "items": [{"item": "Paracip 500 Tablet", "batch_no": "P5-0901", "expiry_in_days": 600, "quantity": 50, "free_qty": 0,
              "purchase_rate": 23, "discount_percent": 0, "mrp": 30, "sale_rate": 27}]},
  {"entry_no": "PUR-0002", "invoice_no": "PPD/4702", "invoice_in_days": -12, "supplier": "Pune Pharma Distributors",
   "items": [{"item": "Paracip 500 Tablet", "batch_no": "P5-1102", "expiry_in_days": 700, "quantity": 100, "free_qty": 10,
              "purchase_rate": 22, "discount_percent": 0, "mrp": 30, "sale_rate": 27},
             {"item": "Amoxil 500 Capsule", "batch_no": "AM-1120", "expiry_in_days": 500, "quantity": 20, "free_qty": 0,
              "purchase_rate": 80, "discount_percent": 5, "mrp": 120, "sale_rate": 110}]},
  {"entry_no": "PUR-0003", "invoice_no": "WMA-118", "invoice_in_days": -20, "supplier": "Western Medical Agencies",
   "items": [{"item": "Paracip 500 Tablet", "batch_no": "P5-1031", "expiry_in_days": 650, "quantity": 100, "free_qty": 0,
              "purchase_rate": 25, "discount_percent": 20, "mrp": 30, "sale_rate": 27},
             {"item": "Amoxil 500 Capsule", "batch_no": "AM-1015", "expiry_in_days": 450, "quantity": 20, "free_qty": 0,
              "purchase_rate": 78, "discount_percent": 0, "mrp": 120, "sale_rate": 110}]},
  {"entry_no": "PUR-0004", "invoice_no": "DS/2291", "invoice_in_days": -5, "supplier": "Deccan Surgicals",
   "items": [{"item": "Paracip 500 Tablet", "batch_no": "P5-1201", "expiry_in_days": 720, "quantity": 100, "free_qty": 0,
              "purchase_rate": 21, "discount_percent": 0, "mrp": 30, "sale_rate": 27},
             {"item": "Atorva 10 Tablet", "batch_no": "AT-1201", "expiry_in_days": 540, "quantity": 30, "free_qty": 3,
              "purchase_rate": 55, "discount_percent": 0, "mrp": 90, "sale_rate": 85}]}
])json";

// The rule area on its own loopback port, over the demo shop's database and sign-in key.
struct RatesServer {
    // Declared before the thread, so it is destroyed after it: members go in reverse order, and
    // the listening loop uses this object until it ends.
    httplib::Server http;
    std::thread thread;
    int port = 0;

    explicit RatesServer(DemoShop& shop) {
        Router router(http);
        // The lambda below keeps its own copy of this handle and loads the time at each call, so
        // it outlives the constructor and sign-in follows the shop's clock when that changes.
        auto clock = shop.now;
        // The key is read from the shop's own data folder and the store is the shop's too. That is
        // what lets a token issued by the shop's server be accepted on this port.
        register_auth(router, shop.store(),
                      AuthConfig{crypto::load_or_create_key((shop.dir.path / "data" / "secret.key").string()),
                                 [clock] { return clock->load(); }});
        register_item_rates(router, shop.store());
        // The system picks a free port, so parallel runs do not collide. A failed bind gives -1
        // and throws before the thread exists, so there is nothing to join, although the
        // destructor does not run for a half-built object.
        port = http.bind_to_any_port("127.0.0.1");
        if (port <= 0) throw std::runtime_error("cannot bind the rates server");
        // The socket listens from the bind on, so early requests wait in its backlog.
        thread = std::thread([this] { http.listen_after_bind(); });
        // Stopping before the loop runs would be lost and leave the thread listening.
        while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~RatesServer() {
        // Stopping makes the listening call return, which the join waits for. Without the join,
        // destroying a thread that is still joinable would end the whole process.
        http.stop();
        thread.join();
    }
};

// Looks through the items of every company and takes the first row, so the name has to be unique
// in the shop. A missing name throws here, which keeps a misspelt item from showing up later as a
// puzzling 404.
int64_t item_id(DemoShop& shop, const std::string& name) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT id FROM records WHERE collection = 'items' AND json_extract(body, '$.name') = ?");
        s.bind(1, name);
        if (!s.step()) throw std::runtime_error("no item " + name);
        return s.int64(0);
    });
}

// Signs in at the shop's server and carries only the token over to a client of the rates port.
Api signed_in(DemoShop& shop, const RatesServer& rates, const std::string& who = "admin@example.com") {
    Api login = shop.signed_in(who);
    Api api(rates.port);
    api.token = login.token;
    return api;
}

// Keeps the order of the rows, so callers check the sorting as well as the content. The member
// must be a string in every row: a null or a number throws.
std::vector<std::string> names(const json& rows, const char* member) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row[member].get<std::string>());
    return out;
}

// One demo shop for the suite: seeding it (password hashing) is the slow part. Each test
// adds only records that the others do not look at.
class ItemRates : public ::testing::Test {
protected:
    static inline std::unique_ptr<DemoShop> shop_;
    static inline std::unique_ptr<RatesServer> rates_;

    static void SetUpTestSuite() {
        shop_ = std::make_unique<DemoShop>();
        rates_ = std::make_unique<RatesServer>(*shop_);
        // Invoice dates are given in days relative to the shop's today, so -12 is booked as twelve
        // days ago on whatever date the suite runs.
        shop_->store().write([](Db& db) { seed_demo_purchases(db, 1, 1, json::parse(kDemoPurchases), shop_->shop_now()); });
    }
    static void TearDownTestSuite() {
        // The server goes first because its handlers read the shop's store: its thread must have
        // ended before the store is destroyed.
        rates_.reset();
        shop_.reset();
    }

    // A new fixture object is built for each test, after the suite's set-up has filled the
    // pointers, so these references are bound to live objects.
    DemoShop& shop = *shop_;
    RatesServer& rates = *rates_;
};

TEST_F(ItemRates, SupplierRatesCheapestFirstWithTheTieIntact) {
    Api api = signed_in(shop, rates);
    Reply r = api.get("/items/" + std::to_string(item_id(shop, "Paracip 500 Tablet")) + "/supplier-rates");
    ASSERT_EQ(r.status, 200) << r.body.dump();
    const json& rows = r.body["data"];
    // The list is compared in order, so the tie is pinned too: at 20 each, Pune Pharma, last
    // bought from 12 days ago, stands before Western Medical, 20 days ago.
    EXPECT_EQ(names(rows, "supplier_name"),
              (std::vector<std::string>{"Pune Pharma Distributors", "Western Medical Agencies", "Deccan Surgicals"}));
    // Free goods lower the rate: 100 paid at 22 bring 110 pieces, and 2200 / 110 = 20.
    EXPECT_EQ(rows[0]["effective_rate"], 20);
    // The discount lowers the rate: 25 less 20 percent is 20. Deccan Surgicals has neither, so its
    // 21 stays as it is.
    EXPECT_EQ(rows[1]["effective_rate"], 20);
    EXPECT_EQ(rows[2]["effective_rate"], 21);
    // The last of two purchases from one supplier stands for it, and both are counted.
    EXPECT_EQ(rows[0]["purchase_rate"], 22);
    EXPECT_EQ(rows[0]["purchases"], 2);
    // Built from the quantity and free quantity of the last purchase. Without free goods the
    // member is null, as for the second row below, and not "100+0".
    EXPECT_EQ(rows[0]["free_scheme"], "100+10");
    EXPECT_EQ(rows[0]["last_date"], add_days(shop.shop_now().today, -12));
    EXPECT_EQ(rows[1]["discount_percent"], 20);
    EXPECT_TRUE(rows[1]["free_scheme"].is_null());
    EXPECT_EQ(rows[2]["purchases"], 1);
    // Checks only that these members are present, whatever their value, since clients may read
    // them.
    for (const char* member : {"supplier_id", "mrp", "gst_rate", "credit_days"}) EXPECT_TRUE(rows[0].contains(member)) << member;
}

TEST_F(ItemRates, SupplierRatesOfAnItemNeverBoughtAndOfUnknownItems) {
    Api api = signed_in(shop, rates);
    Reply none = api.get("/items/" + std::to_string(item_id(shop, "Cotton Roll 100g")) + "/supplier-rates");
    ASSERT_EQ(none.status, 200);
    // An item without purchases is a success with an empty list. A null here would fail the
    // comparison, and a 404 is kept for items that are unknown.
    EXPECT_EQ(none.body["data"], json::array());
    EXPECT_EQ(api.get("/items/999999/supplier-rates").status, 404);
    EXPECT_EQ(api.get("/items/999999/alternatives").status, 404);
    // Another company's item is unknown here.
    const int64_t other = shop.add_company("other");
    const int64_t foreign = shop.add_record("items", other, {{"name", "Foreign"}, {"generic_id", 1}});
    EXPECT_EQ(api.get("/items/" + std::to_string(foreign) + "/alternatives").status, 404);
}

// None of these items has a generic, so the composition alone must match them. Case and outer
// spaces do not count, but the whole text does: "Ibuprofen gel" is no match for "Ibuprofen". The
// inactive item is left out despite its equal composition.
TEST_F(ItemRates, AlternativesBySameGenericOrComposition) {
    const int64_t base = shop.add_record("items", 1,
                                         {{"name", "Ibucalm 200"}, {"composition", "Ibuprofen"}, {"strength", "200 mg"},
                                          {"dosage_form", "tablet"}, {"is_active", true}, {"mrp", 20}, {"sale_rate", 18}});
    shop.add_record("items", 1, {{"name", "Ibucalm 400"}, {"composition", " ibuprofen "}, {"strength", "400 mg"},
                                 {"dosage_form", "tablet"}, {"is_active", true}});
    const int64_t twin = shop.add_record("items", 1, {{"name", "Brufix 200"}, {"composition", "IBUPROFEN"},
                                                      {"strength", "200 MG"}, {"dosage_form", "tablet"}, {"is_active", true}});
    shop.add_record("items", 1, {{"name", "Ibucalm Old"}, {"composition", "Ibuprofen"}, {"is_active", false}});
    shop.add_record("items", 1, {{"name", "Ibucalm Gel"}, {"composition", "Ibuprofen gel"}, {"is_active", true}});
    // Booked with the later expiry first, so that the order in the reply cannot come from the
    // order of booking.
    shop.add_record("batches", 1, {{"item_id", twin}, {"batch_no", "LATE"}, {"expiry_date", "2029-06-30"}, {"quantity", 5}}, 1);
    shop.add_record("batches", 1, {{"item_id", twin}, {"batch_no", "SOON"}, {"expiry_date", "2028-01-31"}, {"quantity", 7}}, 1);
    // The earliest expiry of the three but nothing left, so it would head the list if empty
    // batches were not dropped.
    shop.add_record("batches", 1, {{"item_id", twin}, {"batch_no", "EMPTY"}, {"expiry_date", "2027-01-31"}, {"quantity", 0}}, 1);

    Api api = signed_in(shop, rates);
    Reply r = api.get("/items/" + std::to_string(base) + "/alternatives");
    ASSERT_EQ(r.status, 200) << r.body.dump();
    const json& rows = r.body["data"];
    // Ibucalm 400 was added before Brufix 200, so plain order of adding would fail. The assertion
    // ends the test on a shorter list, before the rows are read by index.
    ASSERT_EQ(names(rows, "name"), (std::vector<std::string>{"Brufix 200", "Ibucalm 400"}));
    // "200 MG" equals "200 mg", so case is ignored in the strength as well.
    EXPECT_EQ(rows[0]["same_strength"], true);
    EXPECT_EQ(rows[1]["same_strength"], false);
    // The sum of the batches, 5 + 7 + 0 = 12.
    EXPECT_EQ(rows[0]["stock"], 12);
    EXPECT_EQ(names(rows[0]["batches"], "batch_no"), (std::vector<std::string>{"SOON", "LATE"}));
    for (const char* member : {"id", "name", "composition", "generic_name", "manufacturer_name", "pack_size", "gst_rate",
                               "mrp", "sale_rate", "schedule", "prescription_required", "batches", "stock"})
        EXPECT_TRUE(rows[0].contains(member)) << member;
}

TEST_F(ItemRates, AlternativesOfASeededGenericLeaveTheItemOut) {
    Api api = signed_in(shop, rates);
    Reply r = api.get("/items/" + std::to_string(item_id(shop, "Paracip 500 Tablet")) + "/alternatives");
    ASSERT_EQ(r.status, 200) << r.body.dump();
    const json& rows = r.body["data"];
    // The full list is compared, so a test that adds an active item of this generic to the same
    // company would break this one.
    EXPECT_EQ(names(rows, "name"), (std::vector<std::string>{"Feverex Syrup 60ml", "Paracip 650 Tablet"}));
    EXPECT_EQ(rows[0]["same_strength"], false);  // another dosage form
    EXPECT_EQ(rows[0]["generic_name"], "Paracetamol");
    // The seed decides the exact stock, so only a positive amount is required.
    EXPECT_GT(rows[1]["stock"].get<double>(), 0);
}

// No token gives 401, while a valid sign-in without the needed right gives 403. Both routes are
// tried because each could lose its check separately.
TEST_F(ItemRates, NeedsAUserWhoMayReadThem) {
    Api anonymous(rates.port);
    EXPECT_EQ(anonymous.get("/items/1/supplier-rates").status, 401);
    shop.add_user("hr@example.com", {"hr.view"});
    Api hr = signed_in(shop, rates, "hr@example.com");
    EXPECT_EQ(hr.get("/items/1/supplier-rates").status, 403);
    EXPECT_EQ(hr.get("/items/1/alternatives").status, 403);
}

// The suite's set-up has already made this same call, so the shop has purchases whether they came
// from there or from the seed, and a repeat must book none.
TEST_F(ItemRates, DemoPurchasesAreBookedOnce) {
    const int again =
        shop.store().write([&](Db& db) { return seed_demo_purchases(db, 1, 1, json::parse(kDemoPurchases), shop.shop_now()); });
    EXPECT_EQ(again, 0);
}

}  // namespace item_rates_test
