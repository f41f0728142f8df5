/*
 * Books money that reaches the shop outside a bill and picks the ledger accounts for it. The
 * receipt function turns one payment into a two-line voucher and leaves the posting to
 * post_voucher, while the two lookups return account ids that can serve as its credit side. They
 * work on the Db handed in and open no transaction of their own.
 */
#include "rules/order_books.h"

namespace devserver {

PostedVoucher post_customer_receipt(Db& tx, const Principal& who, const CustomerReceipt& r, const std::string& now) {
    VoucherPost v;
    v.type = "receipt";
    v.date = r.date;
    v.narration = r.narration;
    v.mode = r.mode;
    v.reference_type = r.reference_type;
    v.reference_id = r.reference_id;
    if (r.customer_id.is_number_integer()) {
        v.party_type = "customer";
        v.party_id = r.customer_id.get<int64_t>();
    }
    // Both lines carry the same paise, so the voucher balances: 50000 is debited to the mode's
    // account and credited to credit_account.
    v.lines = {{mode_account(tx, who.company_id, r.mode), r.paise, 0, ""}, {r.credit_account, 0, r.paise, ""}};
    return post_voucher(tx, who, v, now);
}

int64_t customer_advances_account(Db& tx, int64_t company, const std::string& now) {
    {
        // The system_key identifies the account, so one with another name or code is still found.
        auto s = tx.prepare("SELECT id FROM accounts WHERE company_id = ? AND system_key = 'customer_advances'");
        s.bind(1, company);
        if (s.step()) return s.int64(0);
    }
    std::string code = "2300";
    // The first free code wins: with 2300 and 2300-1 taken, the account gets 2300-2.
    for (int n = 1;; ++n) {
        auto s = tx.prepare("SELECT 1 FROM accounts WHERE company_id = ? AND code = ? COLLATE NOCASE");
        s.bind(1, company).bind(2, code);
        if (!s.step()) break;
        code = "2300-" + std::to_string(n);
    }
    tx.prepare("INSERT INTO accounts(company_id, code, name, type, parent_id, opening_balance, is_group, is_active, "
               "party_type, party_id, system_key, created_at, updated_at) VALUES (?, ?, 'Customer Advances', 'liability', "
               "NULL, 0, 0, 1, NULL, NULL, 'customer_advances', ?, ?)")
        .bind_all({company, code, now, now})
        .run();
    return tx.last_insert_id();
}

int64_t customer_or_cash_account(Db& tx, int64_t company, const json& customer_id) {
    // A customer without an account of their own falls through to cash, like a null id.
    if (customer_id.is_number_integer())
        if (auto account = party_account(tx, company, "customer", customer_id.get<int64_t>())) return *account;
    return system_account(tx, company, "cash");
}

}  // namespace devserver
