/*
 * Fills the first company of a shop with generated items, one to three batches for each, and
 * opening stock where the computed quantity is above zero. Names, prices and quantities follow
 * from the loop index, while expiry dates also depend on the clock's day. Inside one store.write
 * call it looks up the company and branch, takes the search trigger away, inserts through one
 * reused statement, posts stock through the ledger, then fills the search index and puts the
 * trigger back.
 */
#include "bulk_items.h"

#include "seed.h"

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "router.h"
#include "rules/stock.h"

namespace devserver {

namespace {

// The seeding loop uses the array sizes as plain numbers (24, 576, 6 and 4), so a change to a size
// must be made there too.
constexpr std::array<const char*, 24> kHeads = {"Cal", "Dor", "Fen", "Gal", "Hex", "Jor", "Kel", "Lum",
                                                "Mor", "Nex", "Orv", "Pax", "Quin", "Rab", "Sol", "Tev",
                                                "Ulm", "Vex", "Wyn", "Xal", "Yor", "Zan", "Bri", "Cyr"};
constexpr std::array<const char*, 24> kTails = {"vex",  "dol",  "mox", "zin",  "tra", "pan",  "cet", "lor",
                                                "max",  "fen",  "rix", "sol",  "nac", "dip",  "gen", "vir",
                                                "bex",  "tal",  "mid", "quor", "sar", "lium", "tor", "nol"};
constexpr std::array<const char*, 6> kForms = {"Tablet", "Capsule", "Syrup", "Injection", "Drops", "Ointment"};
// Same order as kForms: one index picks from both.
constexpr std::array<const char*, 6> kDosage = {"tablet", "capsule", "syrup", "injection", "drops", "ointment"};
constexpr std::array<int, 6> kStrengths = {5, 10, 25, 250, 500, 650};
constexpr std::array<int, 4> kGst = {5, 12, 12, 18};

// A reused prepared statement (the store's Stmt is made once per use).
class Insert {
public:
    Insert(Db& db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db.raw(), sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(db.raw()));
    }
    ~Insert() { sqlite3_finalize(stmt_); }
    Insert(const Insert&) = delete;
    Insert& operator=(const Insert&) = delete;
    // The parameters are not in the order of the SQL placeholders. The answer is the new row's id,
    // read before another insert on the connection can replace it.
    int64_t run(int64_t company, std::optional<int64_t> branch, const std::string& body, const std::string& collection,
                const std::string& now) {
        // SQLite refuses new bindings on a stepped statement until it is reset. A reset keeps the
        // old bindings, so a missing branch must be bound as null or an item would inherit the
        // previous batch's branch.
        sqlite3_reset(stmt_);
        // SQLITE_TRANSIENT makes SQLite copy the text, as the bindings outlive the caller's
        // strings.
        sqlite3_bind_text(stmt_, 1, collection.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt_, 2, company);
        if (branch)
            sqlite3_bind_int64(stmt_, 3, *branch);
        else
            sqlite3_bind_null(stmt_, 3);
        sqlite3_bind_text(stmt_, 4, body.c_str(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt_, 5, now.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt_, 6, now.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(stmt_) != SQLITE_DONE) throw std::runtime_error(std::string("insert: ") + sqlite3_errmsg(db_.raw()));
        return sqlite3_last_insert_rowid(db_.raw());
    }

private:
    Db& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Twelve digits and the EAN-13 check digit.
std::string ean13(const std::string& twelve) {
    int sum = 0;
    // Weights 1 and 3 alternate from the left. For 210000000001 the sum is 2 + 3 + 3 = 8, so the
    // check digit is 2; the outer % 10 below turns a result of 10 into 0.
    for (size_t i = 0; i < 12; ++i) sum += (twelve[i] - '0') * (i % 2 ? 3 : 1);
    return twelve + static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::string digits(int64_t v, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
    return buf;
}

std::vector<std::pair<int64_t, std::string>> named_ids(Db& db, const char* collection, int64_t company) {
    auto s = db.prepare("SELECT id, COALESCE(json_extract(body, '$.name'), '') FROM records WHERE collection = ? AND "
                        "company_id = ? ORDER BY id");
    s.bind(1, std::string(collection)).bind(2, company);
    std::vector<std::pair<int64_t, std::string>> out;
    while (s.step()) out.push_back({s.int64(0), s.text(1)});
    return out;
}

}  // namespace

void seed_bulk_items(Store& store, int64_t count, const Clock& clock) {
    if (count <= 0) return;
    const ShopTime at = clock.now();
    const std::string now = iso_time(at.t);
    store.write([&](Db& db) {
        auto c = db.prepare("SELECT id FROM companies ORDER BY id LIMIT 1");
        if (!c.step()) throw std::runtime_error("--seed-items needs a company (use it with --seed demo)");
        const int64_t company = c.int64(0);
        auto b = db.prepare("SELECT id FROM records WHERE collection = 'branches' AND company_id = ? ORDER BY id LIMIT 1");
        b.bind(1, company);
        if (!b.step()) throw std::runtime_error("--seed-items needs a branch");
        const int64_t branch = b.int64(0);
        const auto makers = named_ids(db, "manufacturers", company);
        const auto generics = named_ids(db, "generics", company);

        // A larger page cache while the transaction runs (fewer spills to the log); put back
        // afterwards, since the connection goes back to the pool.
        db.exec("PRAGMA cache_size = -16384");
        // Negative sizes are in KiB: 16 MiB during the load, then 2000 KiB, SQLite's default. The
        // destructor also runs when an insert throws, and uses the raw call, whose error code is
        // ignored, so nothing is thrown while unwinding.
        struct Restore {
            Db& db;
            ~Restore() { sqlite3_exec(db.raw(), "PRAGMA cache_size = -2000", nullptr, nullptr, nullptr); }
        } restore{db};
        // The trigram index flushes its pending terms at every statement; one statement at
        // the end fills it for all the new items instead. The trigger is put back as it was.
        std::string fts_trigger;
        {
            auto t = db.prepare("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = 'item_search_ai'");
            if (t.step()) fts_trigger = t.text(0);
        }
        // Taken before the first insert; the final fill uses it to index only the new rows and not
        // add older ones twice. COALESCE makes it 1 for an empty table.
        int64_t first_new = 0;
        {
            auto m = db.prepare("SELECT COALESCE(MAX(id), 0) + 1 FROM records");
            m.step();
            first_new = m.int64(0);
        }
        if (!fts_trigger.empty()) db.exec("DROP TRIGGER item_search_ai");
        Insert insert(db,
                      "INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
                      "VALUES (?, ?, ?, ?, ?, ?)");
        const std::string items = "items", batches = "batches";
        StockLedger ledger(db);
        for (int64_t i = 0; i < count; ++i) {
            const size_t form = static_cast<size_t>(i / 576 % 6);
            const int strength = kStrengths[static_cast<size_t>((i / 7) % 6)];
            // Heads change with every item, tails every 24, strengths every 7 and forms every 576
            // (24 x 24). Item 600 has head 0, tail 1, strength 1 and form 1: Caldol 10 Capsule.
            const std::string name = std::string(kHeads[static_cast<size_t>(i % 24)]) + kTails[static_cast<size_t>(i / 24 % 24)] +
                                     " " + std::to_string(strength) + " " + kForms[form];
            // Runs from 20 to 499.75: item 13 gives 481 % 480 = 1, so 21, plus one quarter, 21.25.
            const double mrp = static_cast<double>(20 + (i * 37) % 480) + ((i % 4) * 0.25);
            const int gst = kGst[static_cast<size_t>(i % 4)];
            json item = {{"name", name},
                         {"code", "SI" + digits(i + 1, 6)},
                         {"barcode", ean13("21" + digits(i + 1, 10))},
                         {"dosage_form", kDosage[form]},
                         {"pack_size", form < 2 ? "10" : "100 ml"},
                         {"mrp", mrp},
                         {"sale_rate", mrp},
                         {"purchase_rate", mrp * 0.7},
                         {"gst_rate", gst},
                         {"hsn_code", "3004"},
                         {"schedule", i % 9 == 0 ? "H" : "OTC"},
                         {"prescription_required", i % 9 == 0},
                         {"is_narcotic", false},
                         {"rack", "S" + std::to_string(i % 40 + 1)},
                         {"unit", "NOS"},
                         {"conversion_factor", 1},
                         {"max_discount_percent", 100},
                         {"tax_inclusive", true},
                         {"expiry_alert_days", 90},
                         {"batch_tracking", true},
                         {"expiry_tracking", true},
                         {"is_active", true}};
            // Generics and makers are dealt out in turn; when the company has none, the fields
            // stay off the item.
            if (!generics.empty()) {
                const auto& g = generics[static_cast<size_t>(i) % generics.size()];
                item["generic_id"] = g.first;
                item["composition"] = g.second + " " + std::to_string(strength) + " mg";
            }
            if (!makers.empty()) item["manufacturer_id"] = makers[static_cast<size_t>(i) % makers.size()].first;
            const int64_t item_id = insert.run(company, std::nullopt, to_text(item), items, now);
            const int64_t batch_count = 1 + i % 3;
            for (int64_t j = 0; j < batch_count; ++j) {
                const double rate = mrp;
                // Barcodes set three numbers aside per item, as many as it can have batches: item
                // 1 uses 4 and 5, item 2 uses 7 to 9. The 29 prefix keeps them apart from the
                // items' 21. The quantity is written as 0 because opening stock goes through the
                // ledger below.
                json batch = {{"item_id", item_id},
                              {"batch_no", "SB" + digits(i + 1, 6) + static_cast<char>('A' + j)},
                              {"barcode", ean13("29" + digits(i * 3 + j + 1, 10))},
                              {"expiry_date", expiry_from(at.today, (i * 37 + j * 101) % 900 - 30)},
                              {"quantity", 0},
                              {"mrp", rate},
                              {"sale_rate", rate},
                              {"purchase_rate", rate * 0.7},
                              {"cost", rate * 0.7},
                              {"effective_rate", rate * 0.7},
                              {"gst_rate", gst}};
                const int64_t batch_id = insert.run(company, branch, to_text(batch), batches, now);
                // Multiples of 11 are left without stock: item 11's first batch gives 77, so 0,
                // while item 1's first gives 7. The remainder by 120 can be 0 too, and then no
                // movement is posted either.
                const int64_t quantity = (i * 7 + j * 13) % 11 == 0 ? 0 : (i * 7 + j * 13) % 120;
                if (quantity > 0) ledger.move(opening_stock(company, batch_id, static_cast<double>(quantity), rate * 0.7), now);
            }
        }
        if (!fts_trigger.empty()) {
            db.prepare("INSERT INTO item_search_fts(rowid, haystack) SELECT id, haystack FROM item_search WHERE id >= ?")
                .bind(1, first_new)
                .run();
            // The saved text is the CREATE TRIGGER statement itself, so running it is enough to
            // bring the trigger back.
            db.exec(fts_trigger);
        }
    });
}

}  // namespace devserver
