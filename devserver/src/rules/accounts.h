#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The books of the shop: accounts, vouchers and their lines, every amount in whole paise
// (debit positive in balances).
//
// Other rule files post through the two functions below, inside their own write
// transaction, so that a bill and its voucher are stored together or not at all:
//
//   VoucherPost v;
//   v.type = "sale";  v.date = bill_date;  v.narration = "Invoice INV-1";
//   v.reference_type = kSaleReference;  v.reference_id = sale_id;
//   v.lines = {{cash, to_paise(120), 0}, {system_account(db, company, "sales"), 0, to_paise(120)}};
//   post_voucher(db, who, v, now);
//
// post_voucher refuses (ApiError 422, nothing written) unless:
//   - the type is one of kVoucherTypes and the date a real yyyy-mm-dd;
//   - there are two lines at least (`lines`);
//   - each line has exactly one side above 0 and neither below 0 (`lines.{i}.debit`);
//   - each account is a non-group account of the caller's company (`lines.{i}.account_id`);
//     a contra only touches accounts under "Cash and Bank";
//   - the debits equal the credits exactly and are above 0 (`lines`).
// It numbers the voucher per type and company, consecutively, inside the transaction
// ("RV-00001", …), and answers its id, number and total.
//
// reverse_voucher marks a voucher `is_reversed` and posts its mirror (every debit a credit)
// of the same type, dated `date`, narrated "Reversal of {no}"; a voucher already reversed,
// or itself a reversal, is refused (422 `id`).
//
// Amounts reach the books through to_paise(): rupees to whole paise, halves upward.

extern const char* const kSaleReference;      // "App\Models\Sale"
extern const char* const kPurchaseReference;  // "App\Models\Purchase"
extern const char* const kSaleReturnReference;  // "App\Models\SaleReturn"

extern const std::vector<std::string> kVoucherTypes;

struct PostingLine {
    int64_t account_id = 0;
    int64_t debit = 0;   // paise
    int64_t credit = 0;  // paise
    std::string narration;
};

struct VoucherPost {
    std::string type;
    std::string date;
    std::string narration;
    std::vector<PostingLine> lines;
    std::string reference_type;  // the document the posting came from, empty for none
    int64_t reference_id = 0;
    std::string reference;  // cheque / UTR / transaction number
    std::string mode;       // cash, bank, upi, card, cheque
    std::string party_type;
    int64_t party_id = 0;
};

struct PostedVoucher {
    int64_t id = 0;
    std::string voucher_no;
    std::string voucher_type;
    int64_t total = 0;  // paise
};

PostedVoucher post_voucher(Db& tx, const Principal& who, const VoucherPost& voucher, const std::string& now);
PostedVoucher reverse_voucher(Db& tx, const Principal& who, int64_t voucher_id, const std::string& date,
                              const std::string& now);
// Reverses every voucher posted for the document that is not reversed yet (a cancelled bill).
void reverse_vouchers_of(Db& tx, const Principal& who, const std::string& reference_type, int64_t reference_id,
                         const std::string& date, const std::string& now);

// Rupees to whole paise, halves upward (after 2^-52, as the page rounds).
int64_t to_paise(double rupees);
double rupees(int64_t paise);
// "1234.50", "-0.05": paise as rupees with two decimals.
std::string paise_text(int64_t paise);

// The company's account kept under `key` (cash, bank, sales, purchase, gst_input, gst_output,
// round_off, stock_loss, discount, sundry_debtors, sundry_creditors, tds_payable, expenses, rent, salary, electricity,
// opening_adjustment, cash_bank), made with the other system accounts when missing.
int64_t system_account(Db& tx, int64_t company, const std::string& key);
// The ledger account of a customer or supplier, made when missing (nullopt when the party is
// not the company's).
std::optional<int64_t> party_account(Db& tx, int64_t company, const std::string& party_type, int64_t party_id);
// Cash-in-hand for cash, Bank for every other mode.
int64_t mode_account(Db& tx, int64_t company, const std::string& mode);

// Makes the company's missing system accounts and the accounts of its parties that have none.
void ensure_books(Db& tx, int64_t company, const std::string& now);
// Keeps a customer's or supplier's account in step with the party record just stored (name,
// opening balance, active): the `after_write` of the party collections.
void sync_party_account(Db& tx, int64_t company, const std::string& party_type, int64_t party_id, const json& party,
                        const std::string& now);

// Before a customer or supplier is deleted: its account goes with it while nothing is posted
// to it; with postings the delete is refused (422), so no entry loses its account's party.
void drop_party_account(Db& tx, int64_t company, const std::string& party_type, int64_t party_id);

std::vector<Migration> accounts_migrations();

// GET/POST /accounts, GET /accounts/{id}/ledger, GET /party-ledger/{customer|supplier}/{id}
// and its /pdf, GET/POST /vouchers, GET /vouchers/{id}. At start the books of every company
// are completed (system accounts, party accounts).
void register_accounts(Router& router, Store& store, Clock clock);

}  // namespace devserver
