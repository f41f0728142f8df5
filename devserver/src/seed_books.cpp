/*
 * Brings the demo data into the books. seed_demo_bills books the bills of the seed JSON as counter
 * sales; seed_demo_books then posts stored sales and purchases that have no voucher, books two
 * credit bills for one demo customer and enters a part payment. Bills pass through book_sale and
 * the payment through post_voucher and settle_party_voucher, the calls used for bookings and
 * entered vouchers, instead of being written as rows. Both functions call ensure_books before
 * anything is posted and act as the user that seed_user finds. Lines whose item or stock cannot be
 * found are left out without an error.
 */
#include "seed_books.h"

#include <cstdio>

#include "rules/accounts.h"
#include "rules/postings.h"
#include "rules/sale_math.h"
#include "rules/sales.h"
#include "rules/settlement.h"

namespace devserver {

// The seed acts as the shop's first user.
Principal seed_user(Db& db, int64_t company, int64_t branch) {
    Principal who;
    who.company_id = company;
    who.branch_id = branch;
    who.all_rights = true;
    // The lowest id is the user inserted first, which is the first one in the seed's user list.
    // Without a user the id keeps its default.
    auto s = db.prepare("SELECT id FROM users WHERE company_id = ? ORDER BY id LIMIT 1");
    s.bind(1, company);
    if (s.step()) who.user_id = s.int64(0);
    return who;
}

namespace {

// Every final document of `collection` that no voucher names yet, through `post`.
template <typename Post>
void post_unposted(Db& db, const Principal& who, const char* collection, const char* reference_type, Post post,
                   const std::string& now) {
    // NOT EXISTS makes a second run harmless: a document whose id and reference type already
    // appear on a voucher is not posted again.
    auto s = db.prepare(
        "SELECT r.id, r.body, r.branch_id FROM records r WHERE r.collection = ? AND r.company_id = ? AND NOT EXISTS "
        "(SELECT 1 FROM vouchers v WHERE v.company_id = r.company_id AND v.reference_type = ? AND v.reference_id = r.id) "
        "ORDER BY r.id");
    s.bind(1, std::string(collection)).bind(2, who.company_id).bind(3, std::string(reference_type));
    // The rows are read to the end before the first posting, because posting adds to the vouchers
    // table that the open query is looking at.
    std::vector<std::pair<json, int64_t>> documents;
    while (s.step()) {
        json body = json::parse(s.text(1), nullptr, false);
        // Text that does not parse gives a value that is no object, since exceptions are switched
        // off above, and is passed over. A document without a status counts as final.
        if (!body.is_object() || body.value("status", std::string("final")) != "final") continue;
        // The id lives in its own column, and `post` receives just the body, so it is added here.
        body["id"] = s.int64(0);
        documents.emplace_back(std::move(body), s.is_null(2) ? who.branch_id : s.int64(2));
    }
    for (const auto& [body, branch] : documents) {
        // A copy, so that the voucher is made for the document's own branch while `who` stays
        // unchanged for the next one.
        Principal at_branch = who;
        at_branch.branch_id = branch;
        // One refused document does not stop the rest. Errors of other types still end the
        // seeding.
        try {
            post(db, at_branch, body, now);
        } catch (const ApiError&) {
            // A seeded record the books cannot read (no date, nothing to post) stays out of them.
        }
    }
}

// Finds the batch that expires first among those able to cover the quantity alone, with its sale
// rate or, lacking that, its MRP. Stock is not combined: two batches of 6 do not answer a request
// for 10. The batch must expire after today, compared as yyyy-mm-dd text, and a batch without
// either rate gives no answer.
std::optional<std::pair<int64_t, double>> shelf(Db& db, int64_t company, int64_t branch, const std::string& item,
                                                double quantity, const std::string& today) {
    auto s = db.prepare(
        "SELECT b.id, COALESCE(json_extract(b.body, '$.sale_rate'), json_extract(b.body, '$.mrp')) FROM records b JOIN "
        "records i ON i.id = json_extract(b.body, '$.item_id') AND i.collection = 'items' WHERE b.collection = 'batches' "
        "AND b.company_id = ? AND b.branch_id = ? AND json_extract(i.body, '$.name') = ? AND "
        "json_extract(b.body, '$.quantity') >= ? AND json_extract(b.body, '$.expiry_date') > ? ORDER BY "
        "json_extract(b.body, '$.expiry_date'), b.id LIMIT 1");
    s.bind_all({company, branch, item, quantity, today});
    if (!s.step() || s.is_null(1)) return std::nullopt;
    return std::make_pair(s.int64(0), s.real(1));
}

// Matches the exact name within the company. An unknown name gives no value, and the callers then
// drop the line or the plan.
std::optional<int64_t> item_id(Db& db, int64_t company, const std::string& name) {
    auto s = db.prepare("SELECT id FROM records WHERE collection = 'items' AND company_id = ? AND json_extract(body, '$.name') = ?");
    s.bind(1, company).bind(2, name);
    if (!s.step()) return std::nullopt;
    return s.int64(0);
}

// The bill is kept as the seed stored it, without the client_uuid its booking needed: the
// browser paths tell the bills they book by theirs.
void forget_uuid(Db& db, const Booking& booked) {
    db.prepare("UPDATE records SET body = json_remove(body, '$.client_uuid') WHERE id = ?")
        .bind(1, booked.sale["id"].get<int64_t>())
        .run();
}

}  // namespace

void seed_demo_bills(Db& db, int64_t company, int64_t branch, const json& bills, const ShopTime& at) {
    ensure_books(db, company, iso_time(at.t));
    const Principal who = seed_user(db, company, branch);
    int n = 0;
    for (const json& b : bills) {
        json items = json::array();
        std::vector<sale_math::SaleLineInput> inputs;
        for (const json& l : b.value("lines", json::array())) {
            const std::string name = l.value("item", std::string());
            const double quantity = l.value("quantity", 0.0);
            const auto item = item_id(db, company, name);
            const auto batch = shelf(db, company, branch, name, quantity, at.today);
            // Drops the single line; the bill is still booked with the others.
            if (!item || !batch) continue;
            // A rate in the seed wins over the batch's own.
            const double rate = l.value("rate", batch->second);
            auto gst = db.prepare("SELECT COALESCE(json_extract(body, '$.gst_rate'), 0) FROM records WHERE id = ?");
            gst.bind(1, *item);
            gst.step();
            items.push_back({{"item_id", *item}, {"batch_id", batch->first}, {"quantity", quantity}, {"free_qty", 0},
                             {"rate", rate}, {"discount_percent", 0}});
            // Mirrors the line just added to `items`. The two lists must stay equal, because the
            // payment is computed from this one and the bill from the other.
            inputs.push_back({rate, quantity, 0, gst.real(0)});
        }
        // A bill with no line left is skipped before it uses up a number in the uuid.
        if (items.empty()) continue;
        // The total is worked out ahead of the booking, because the request has to state a payment
        // that covers the bill in full.
        const double net = sale_math::calc_sale_totals(inputs, 0).grand_total;
        char uuid[40];
        // Gives the same ids on each seeding: the first bill ends in 000000000001. The text is 36
        // characters and a terminator, which fits the buffer. The prefix differs from the one in
        // seed_demo_books, so the two sets cannot clash.
        std::snprintf(uuid, sizeof uuid, "5eedb111-0000-4000-8000-%012d", ++n);
        json body = {{"client_uuid", uuid},
                     {"document_type", "invoice"},
                     {"sale_type", "retail"},
                     {"bill_date", at.today},
                     {"items", items},
                     {"payments", {{{"mode", b.value("payment_mode", std::string("cash"))}, {"amount", net}, {"reference", nullptr}}}}};
        if (const auto customer = b.find("customer"); customer != b.end() && customer->is_string()) {
            auto s = db.prepare("SELECT id FROM records WHERE collection = 'customers' AND company_id = ? AND json_extract(body, '$.name') = ?");
            s.bind(1, company).bind(2, customer->get<std::string>());
            // An unknown customer name leaves the bill without a customer instead of stopping it.
            if (s.step()) body["customer_id"] = s.int64(0);
        }
        // The demo bill goes by its own number (its PDF and searches know it so), and the counter's
        // invoice and bill numbers start where they always did: the booking's are given back.
        const std::string number = b.value("invoice_no", std::string());
        // Takes a copy of both counters as JSON and must run before book_sale moves them. The
        // invoice counters become a list of [year, last] pairs, such as [[2025,7]], and the bill
        // series one [next, fy] pair.
        auto counters = db.prepare("SELECT (SELECT json_group_array(json_array(year, last)) FROM sale_invoice_counters "
                                   "WHERE company_id = ?1), (SELECT json_array(next, fy) FROM bill_series WHERE company_id = ?1)");
        counters.bind(1, company);
        counters.step();
        const std::string invoices = counters.is_null(0) ? "[]" : counters.text(0);
        // No value means that the company had no series row yet, which is told apart from a row to
        // restore further down.
        const std::optional<std::string> series = counters.is_null(1) ? std::nullopt : std::optional(counters.text(1));
        const Booking booked = book_sale(db, who, body, "counter", at);
        forget_uuid(db, booked);
        // A bill without a number of its own keeps the booked one, so the counters must stay moved
        // on for it.
        if (number.empty()) continue;
        db.prepare("UPDATE records SET body = json_set(body, '$.invoice_no', ?1, '$.bill_no', ?1) WHERE id = ?2")
            .bind(1, number)
            .bind(2, booked.sale["id"].get<int64_t>())
            .run();
        // Deleting first also removes a year's row that the booking may have created. An empty
        // copy, [], then inserts nothing.
        db.prepare("DELETE FROM sale_invoice_counters WHERE company_id = ?").bind(1, company).run();
        // json_each yields one row per pair, so [[2025,7]] comes back as year 2025, last 7.
        db.prepare("INSERT INTO sale_invoice_counters(company_id, year, last) SELECT ?, json_extract(value, '$[0]'), "
                   "json_extract(value, '$[1]') FROM json_each(?)")
            .bind(1, company)
            .bind(2, invoices)
            .run();
        // Puts the old values back, or removes the row if there was none before the booking.
        if (series)
            db.prepare("UPDATE bill_series SET next = json_extract(?1, '$[0]'), fy = json_extract(?1, '$[1]') WHERE company_id = ?2")
                .bind(1, *series)
                .bind(2, company)
                .run();
        else
            db.prepare("DELETE FROM bill_series WHERE company_id = ?").bind(1, company).run();
    }
}

void seed_demo_books(Db& db, int64_t company, int64_t branch, const ShopTime& at) {
    const std::string now = iso_time(at.t);
    ensure_books(db, company, now);
    const Principal who = seed_user(db, company, branch);
    // Runs before the credit bills below, so it deals with documents that other seeding steps left
    // without a voucher.
    post_unposted(db, who, "sales", kSaleReference, post_sale, now);
    post_unposted(db, who, "purchases", kPurchaseReference, post_purchase, now);

    auto customer = db.prepare("SELECT id FROM records WHERE collection = 'customers' AND company_id = ? AND "
                               "json_extract(body, '$.name') = 'Rahul Deshmukh'");
    customer.bind(1, company);
    // Without this customer the books are still posted; just the credit bills and the payment are
    // left out.
    if (!customer.step()) return;
    const int64_t rahul = customer.int64(0);
    struct Plan {
        int days_back;
        const char* item;
        double quantity;
        double cash;
    };
    // The first bill, 20 days back, is wholly on credit; the second, 8 days back, has 100 paid in
    // cash and the rest on credit.
    const Plan plans[] = {{20, "Glucomet 500 Tablet", 10, 0}, {8, "Amlopin 5 Tablet", 6, 100}};
    int n = 0;
    for (const Plan& p : plans) {
        const auto item = item_id(db, company, p.item);
        // The batch is judged by today's stock and expiry, although the bill carries an earlier
        // date.
        const auto batch = shelf(db, company, branch, p.item, p.quantity, at.today);
        if (!item || !batch) continue;
        char uuid[40];
        std::snprintf(uuid, sizeof uuid, "5eedb00c-0000-4000-8000-%012d", ++n);
        // What is not paid in cash stays on the customer's account.
        json payments = json::array();
        // A plan without cash sends an empty list, not a payment of 0.
        if (p.cash > 0) payments.push_back({{"mode", "cash"}, {"amount", p.cash}, {"reference", nullptr}});
        const json body = {{"client_uuid", uuid},
                           {"document_type", "invoice"},
                           {"sale_type", "credit"},
                           {"bill_date", add_days(at.today, -p.days_back)},
                           {"customer_id", rahul},
                           {"items", {{{"item_id", *item}, {"batch_id", batch->first}, {"quantity", p.quantity},
                                       {"free_qty", 0}, {"rate", batch->second}, {"discount_percent", 0}}}},
                           {"payments", payments}};
        forget_uuid(db, book_sale(db, who, body, "counter", at));
    }
    // He pays part of what he owes.
    const auto account = party_account(db, company, "customer", rahul);
    if (!account) return;
    // Debits less credits on the customer's account are what he owes, over whatever has been
    // posted to it so far and not just the two bills above.
    auto owed = db.prepare("SELECT COALESCE(SUM(debit - credit), 0) FROM voucher_lines WHERE account_id = ?");
    owed.bind(1, *account);
    owed.step();
    // Integer division cuts off the remainder. Owing 450.50 is 45050; half is 22525, which becomes
    // 2 and then 20000, a payment of 200 rupees.
    const int64_t part = owed.int64(0) / 2 / 10000 * 10000;  // whole hundreds of rupees
    // Below 200 rupees owed the half rounds down to 0, and no receipt is made.
    if (part <= 0) return;
    VoucherPost receipt;
    receipt.type = "receipt";
    // Later than both credit bills, which lie 20 and 8 days back, so the payment does not come
    // before the debt.
    receipt.date = add_days(at.today, -3);
    receipt.narration = "Part payment of the credit bills";
    receipt.mode = "cash";
    receipt.party_type = "customer";
    receipt.party_id = rahul;
    // Debits cash and credits the customer with the same amount, the shape post_entered_voucher
    // gives a cash receipt.
    receipt.lines = {{system_account(db, company, "cash"), part, 0, ""}, {*account, 0, part, ""}};
    // Set against his oldest bills, as a receipt entered on the voucher screen is.
    settle_party_voucher(db, who, post_voucher(db, who, receipt, now).id);
}

}  // namespace devserver
