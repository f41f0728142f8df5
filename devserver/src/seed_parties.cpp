/*
 * Seeds suppliers, customers and the money that passes between them and the shop. A voucher is
 * posted to the books first and then settled by its id, so the party, its account and its bills
 * must be there before the payment. The demo part also settles vouchers already in the books and
 * adds a role with one user. The bulk part makes many customers with a receipt for each that has
 * an account, in one store write for company 1 and branch 1. Both find the collection's entry in
 * the master list and insert the party through it.
 */
#include "seed_parties.h"

#include <cstdio>
#include <vector>

#include "collections.h"
#include "rules/accounts.h"
#include "rules/masters.h"
#include "rules/postings.h"
#include "rules/settlement.h"
#include "rules/stock_docs.h"
#include "seed_books.h"

namespace devserver {

void seed_demo_parties(Db& db, int64_t company, int64_t branch, const std::string& password_hash, const ShopTime& at) {
    const std::string now = iso_time(at.t);
    const Principal who = seed_user(db, company, branch);

    // Receipts and payments seeded straight into the books settle what they would have.
    auto unsettled = db.prepare(
        "SELECT v.id FROM vouchers v WHERE v.company_id = ? AND v.voucher_type IN ('receipt', 'payment') AND v.party_id IS "
        "NOT NULL AND v.is_reversed = 0 AND v.reversal_of IS NULL AND NOT EXISTS (SELECT 1 FROM voucher_allocations a "
        "WHERE a.voucher_id = v.id) ORDER BY v.entry_date, v.id");
    // Only vouchers with a party, not reversed, not reversals themselves and without any
    // allocation are picked, so one that is already settled is not settled twice.
    unsettled.bind(1, company);
    // The query tests voucher_allocations, so the ids are read out in full before settling starts
    // to change the books. The oldest voucher comes first.
    std::vector<int64_t> vouchers;
    while (unsettled.step()) vouchers.push_back(unsettled.int64(0));
    for (int64_t v : vouchers) settle_party_voucher(db, who, v);

    // A supplier paid by cheque for two bills, with something on account.
    Entry suppliers;
    for (const Entry& e : master_entries())
        if (e.collection == "suppliers") suppliers = e;
    const int64_t supplier = insert_row(db, suppliers, who,
                                        {{"name", "Godavari Pharma"}, {"code", "S-GOD"}, {"phone", "9822000077"}, {"city", "Pune"},
                                         {"state_code", "27"}, {"credit_days", 30}, {"lead_time_days", 2}},
                                        now);
    // One row of the bill table below; the amount is quantity times rate, so B1 comes to 50 × 20 =
    // 1000 and B2 to 10 × 75 = 750.
    struct Bill {
        const char* no;
        int days_back;
        const char* item;
        double quantity, rate;
    };
    const Bill bills[] = {{"B1", 30, "Surgical Gauze Roll", 50, 20}, {"B2", 15, "Cotton Bandage 10 cm", 10, 75}};
    int n = 0;
    for (const Bill& b : bills) {
        // Goods outside the item master (no item id): the bills stay out of the items' own
        // purchase histories and supplier rates.
        const double amount = b.quantity * b.rate;
        json line = {{"item_id", nullptr},
                     {"item", {{"name", b.item}, {"pack_size", json()}}},
                     {"batch_no", std::string("GOD-") + b.no},
                     {"quantity", b.quantity},
                     {"free_qty", 0},
                     {"purchase_rate", b.rate},
                     {"discount_percent", 0},
                     {"gst_rate", 0},
                     {"taxable_amount", amount},
                     {"tax_amount", 0},
                     {"amount", amount}};
        // Nothing is paid yet and the balance equals the net amount, which leaves both bills open
        // for the cheque. With no tax, discount or rounding, gross, taxable and net are the same
        // figure.
        json bill = {{"entry_no", "PUR-GOD-" + std::to_string(++n)},
                     {"invoice_no", b.no},
                     {"invoice_date", add_days(at.today, -b.days_back)},
                     {"received_date", add_days(at.today, -b.days_back)},
                     {"supplier_id", supplier},
                     {"status", "final"},
                     {"source", "purchase_entry"},
                     {"is_interstate", false},
                     {"gross_amount", amount},
                     {"discount_amount", 0},
                     {"taxable_amount", amount},
                     {"cgst", 0},
                     {"sgst", 0},
                     {"igst", 0},
                     {"other_charges", 0},
                     {"round_off", 0},
                     {"net_amount", amount},
                     {"paid_amount", 0},
                     {"balance", amount},
                     {"user_id", who.user_id},
                     {"created_at", now},
                     {"items", json::array({line})},
                     {"returns", json::array()}};
        // The id exists only after the insert and is put into the body in memory, so that the
        // posting gets a bill that carries it.
        bill["id"] = insert_branch_record(db, "purchases", company, branch, bill, now);
        post_purchase(db, who, bill, now);
    }
    // Without an account for the supplier there is nothing to post against: the payment is left
    // out and both bills stay unpaid.
    const auto account = party_account(db, company, "supplier", supplier);
    if (account) {
        // Covers both bills and 250 rupees more, 2000 in all; the extra is what remains on
        // account.
        const int64_t paid = to_paise(1000 + 750 + 250);
        VoucherPost payment;
        payment.type = "payment";
        payment.date = add_days(at.today, -7);
        payment.narration = "Cheque for bills B1 and B2";
        payment.mode = "bank";
        payment.reference = "CHQ 445566";
        payment.party_type = "supplier";
        payment.party_id = supplier;
        // Both lines carry the same amount on opposite sides, the supplier against the bank, so
        // the voucher balances.
        payment.lines = {{*account, paid, 0, ""}, {system_account(db, company, "bank"), 0, paid, ""}};
        settle_party_voucher(db, who, post_voucher(db, who, payment, now).id);
    }

    // The counter's pharmacist keeps patients but may not read their medical details.
    db.prepare("INSERT INTO roles(company_id, name, permissions, is_system) VALUES (?, 'Counter Pharmacist', ?, 0)")
        .bind(1, company)
        .bind(2, to_text(json::array({"patients.view", "masters.manage"})))
        .run();
    // Kept in a variable because the insert of the user below replaces the last insert id.
    const int64_t role = db.last_insert_id();
    db.prepare("INSERT INTO users(company_id, name, email, username, phone, branch_id, password_hash, created_at) "
               "VALUES (?, 'Pooja Pharmacist', 'pharmacist@example.com', 'pharmacist', '9000000021', ?, ?, ?)")
        .bind(1, company)
        .bind(2, branch)
        .bind(3, password_hash)
        .bind(4, now)
        .run();
    // The last insert id is read while the values are bound, before this statement runs, so it is
    // still the user's.
    db.prepare("INSERT INTO user_roles(user_id, role_id) VALUES (?, ?)").bind(1, db.last_insert_id()).bind(2, role).run();
}

void seed_bulk_parties(Store& store, int64_t count, const Clock& clock) {
    const ShopTime at = clock.now();
    const std::string now = iso_time(at.t);
    store.write([&](Db& db) {
        const Principal who = seed_user(db, 1, 1);
        Entry customers;
        for (const Entry& e : master_entries())
            if (e.collection == "customers") customers = e;
        // The cash account and the customers' entry are the same for all the receipts, so they are
        // looked up once before the loop.
        const int64_t cash = system_account(db, 1, "cash");
        char name[40], code[40];
        for (int64_t i = 1; i <= count; ++i) {
            // Six digits is the least width, not a limit: from 1000000 on the name just gets
            // longer, and the buffer has room for the largest count.
            std::snprintf(name, sizeof name, "Party %06lld", static_cast<long long>(i));
            std::snprintf(code, sizeof code, "P%06lld", static_cast<long long>(i));
            const int64_t id = insert_row(db, customers, who, {{"name", name}, {"code", code}, {"type", "credit"}}, now);
            const auto account = party_account(db, 1, "customer", id);
            // The customer stays without a receipt when no account is found for him.
            if (!account) continue;
            // Amounts run from 100 to 999 rupees: party 1 pays 101, party 899 pays 999 and party
            // 900 starts again at 100.
            const int64_t paise = to_paise(100 + static_cast<double>(i % 900));
            VoucherPost receipt;
            receipt.type = "receipt";
            // The remainder is 0 to 27, so party 28 pays today and party 27 paid 27 days ago.
            receipt.date = add_days(at.today, -(i % 28));
            receipt.mode = "cash";
            receipt.party_type = "customer";
            receipt.party_id = id;
            // The receipt mirrors the supplier's payment: the money comes into cash and the
            // customer's account stands on the other side.
            receipt.lines = {{cash, paise, 0, ""}, {*account, 0, paise, ""}};
            settle_party_voucher(db, who, post_voucher(db, who, receipt, now).id);
        }
    });
}

}  // namespace devserver
