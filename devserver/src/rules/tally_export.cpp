/*
 * Answers a period's vouchers as one XML text, built by appending strings in a single read of the
 * store. The route checks its parameters, then export_xml loads the company's accounts into a map
 * from id to ledger and uses it both for the optional ledger masters and for the voucher entries.
 * Both must spell a ledger the same way, because the entries refer to ledgers by name alone.
 * Stored texts pass through xml_escaped on their way into the XML, and amounts stay in integer
 * paise until they are written.
 */
#include "rules/tally_export.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "rules/accounts.h"
#include "rules/books_input.h"
#include "rules/documents.h"
#include "rules/input_checks.h"

namespace devserver {

namespace {

// Several stored types may share one Tally type, as payment and expense do. A type without an
// entry here is exported as "Journal".
const std::map<std::string, std::string> kVoucherTypeNames = {
    {"receipt", "Receipt"}, {"payment", "Payment"},   {"expense", "Payment"},        {"journal", "Journal"},
    {"contra", "Contra"},   {"sale", "Sales"},        {"purchase", "Purchase"},      {"sale_return", "Credit Note"},
    {"purchase_return", "Debit Note"}};

struct TallyExportLedger {
    std::string name;  // unique in the file
    std::string group;
    int64_t opening = 0;  // paise, Dr positive
};

// Every account of the company under the name Tally will know it by: its own name, or with
// its code when another account shares the name.
std::map<int64_t, TallyExportLedger> ledgers_of(Db& db, int64_t company) {
    // Counts how many accounts bear a name. The count is complete only after the last row, which
    // is why the rows are collected first and named in a second pass.
    std::map<std::string, int> names;
    struct Row {
        int64_t id;
        std::string code, name, group;
        int64_t opening;
    };
    std::vector<Row> rows;
    // The left join keeps accounts without a parent, and COALESCE turns missing keys into empty
    // text, which matches no key in tally_group. Group accounts are left out.
    auto s = db.prepare(
        "SELECT a.id, a.code, a.name, COALESCE(a.system_key, ''), COALESCE(p.system_key, ''), COALESCE(a.party_type, ''), "
        "a.type, a.opening_balance FROM accounts a LEFT JOIN accounts p ON p.id = a.parent_id "
        "WHERE a.company_id = ? AND a.is_group = 0 ORDER BY a.id");
    s.bind(1, company);
    while (s.step()) {
        rows.push_back({s.int64(0), s.text(1), s.text(2), tally_group(s.text(3), s.text(4), s.text(5), s.text(6)), s.int64(7)});
        ++names[rows.back().name];
    }
    std::map<int64_t, TallyExportLedger> out;
    // Two accounts called "Rent" with the codes 401 and 402 become "Rent (401)" and "Rent (402)",
    // while a name used once stays bare. Both get the code, not just the second.
    for (const Row& r : rows)
        out[r.id] = {names[r.name] > 1 ? r.name + " (" + r.code + ")" : r.name, r.group, r.opening};
    return out;
}

// Paise as Tally's amount text: rupees with two decimals.
std::string amount_text(int64_t paise) { return paise_text(paise); }

// Writes the envelope, then the masters if asked for, then the vouchers. Masters come first so
// that a ledger is defined before an entry names it.
std::string export_xml(Db& db, int64_t company, const std::string& from, const std::string& to, bool masters) {
    std::string company_name;
    {
        auto c = db.prepare("SELECT name FROM companies WHERE id = ?");
        c.bind(1, company);
        if (c.step()) company_name = c.text(0);
    }
    const std::map<int64_t, TallyExportLedger> ledgers = ledgers_of(db, company);
    // An id outside the map, such as a group account's, still yields a name like "Account 57", so
    // the entry is written rather than dropped.
    auto name_of = [&](int64_t id) {
        auto it = ledgers.find(id);
        return it == ledgers.end() ? std::string("Account ") + std::to_string(id) : it->second.name;
    };

    std::string out;
    out.reserve(4096);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ENVELOPE>\n <HEADER>\n  <TALLYREQUEST>Import Data</TALLYREQUEST>\n </HEADER>\n";
    out += " <BODY>\n  <IMPORTDATA>\n   <REQUESTDESC>\n    <REPORTNAME>Vouchers</REPORTNAME>\n    <STATICVARIABLES>\n     <SVCURRENTCOMPANY>";
    out += xml_escaped(company_name);
    out += "</SVCURRENTCOMPANY>\n    </STATICVARIABLES>\n   </REQUESTDESC>\n   <REQUESTDATA>\n";

    if (masters) {
        // Collects the accounts the period's vouchers use; the ordered set writes the masters by
        // ascending account id, so the same data gives the same file.
        std::set<int64_t> used;
        auto u = db.prepare(
            "SELECT DISTINCT l.account_id FROM voucher_lines l JOIN vouchers v ON v.id = l.voucher_id "
            "WHERE v.company_id = ? AND v.entry_date >= ? AND v.entry_date <= ?");
        u.bind(1, company).bind(2, from).bind(3, to);
        while (u.step()) used.insert(u.int64(0));
        for (int64_t id : used) {
            auto it = ledgers.find(id);
            // Without a ledger in the map there is no group or opening balance to write, so no
            // master is made.
            if (it == ledgers.end()) continue;
            // The opening balance is held debit positive and Tally wants debits negative, hence
            // the minus sign: a debit opening of 500000 paise is written as -5000.00.
            const TallyExportLedger& l = it->second;
            const std::string name = xml_escaped(l.name);
            out += "    <TALLYMESSAGE>\n     <LEDGER NAME=\"" + name + "\" ACTION=\"Create\">\n      <NAME.LIST>\n       <NAME>" + name +
                   "</NAME>\n      </NAME.LIST>\n      <PARENT>" + xml_escaped(l.group) + "</PARENT>\n      <OPENINGBALANCE>" +
                   amount_text(-l.opening) + "</OPENINGBALANCE>\n     </LEDGER>\n    </TALLYMESSAGE>\n";
        }
    }

    // The loop below relies on this order: the lines of one voucher must follow each other, or the
    // voucher would be opened more than once. The inner join leaves out vouchers without lines.
    auto s = db.prepare(
        "SELECT v.id, v.voucher_type, v.voucher_no, v.entry_date, COALESCE(v.narration, ''), l.account_id, l.debit, l.credit "
        "FROM vouchers v JOIN voucher_lines l ON l.voucher_id = v.id "
        "WHERE v.company_id = ? AND v.entry_date >= ? AND v.entry_date <= ? ORDER BY v.entry_date, v.id, l.id");
    s.bind(1, company).bind(2, from).bind(3, to);
    // The id of the voucher whose element is still open; 0 means none has been opened yet.
    int64_t open = 0;
    auto close = [&] {
        if (open) out += "     </VOUCHER>\n    </TALLYMESSAGE>\n";
    };
    while (s.step()) {
        const int64_t id = s.int64(0);
        // A changed id marks the first line of the next voucher: the previous element is closed
        // and the new header written once. Further lines of that voucher add just their entry.
        if (id != open) {
            close();
            open = id;
            auto type = kVoucherTypeNames.find(s.text(1));
            const std::string type_name = xml_escaped(type == kVoucherTypeNames.end() ? "Journal" : type->second);
            // Tally takes dates without separators, so 2024-04-01 becomes 20240401.
            std::string date = s.text(3);
            date.erase(std::remove(date.begin(), date.end(), '-'), date.end());
            out += "    <TALLYMESSAGE>\n     <VOUCHER VCHTYPE=\"" + type_name + "\" ACTION=\"Create\">\n      <DATE>" + date +
                   "</DATE>\n      <VOUCHERTYPENAME>" + type_name + "</VOUCHERTYPENAME>\n      <VOUCHERNUMBER>" +
                   xml_escaped(s.text(2)) + "</VOUCHERNUMBER>\n      <NARRATION>" + xml_escaped(s.text(4)) + "</NARRATION>\n";
        }
        // The debit decides the side: a debit of 2500 paise gives "Yes" and -25.00, a credit of
        // 2500 gives "No" and 25.00.
        const int64_t debit = s.int64(6), credit = s.int64(7);
        // Tally's sign: a debit is a negative amount deemed positive.
        out += "      <ALLLEDGERENTRIES.LIST>\n       <LEDGERNAME>" + xml_escaped(name_of(s.int64(5))) +
               "</LEDGERNAME>\n       <ISDEEMEDPOSITIVE>" + (debit > 0 ? "Yes" : "No") + "</ISDEEMEDPOSITIVE>\n       <AMOUNT>" +
               amount_text(debit > 0 ? -debit : credit) + "</AMOUNT>\n      </ALLLEDGERENTRIES.LIST>\n";
    }
    // The loop closes a voucher when the next one starts, so the last one is closed here; with no
    // vouchers this adds nothing.
    close();
    out += "   </REQUESTDATA>\n  </IMPORTDATA>\n </BODY>\n</ENVELOPE>\n";
    return out;
}

}  // namespace

// Works byte by byte and replaces each special character once, so text that is already escaped
// would be escaped again; pass it raw text.
std::string xml_escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // The cast matters where char is signed: the bytes of a UTF-8 letter would be
                // negative there, count as below 0x20 and be lost.
                if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') break;
                out += ch;
        }
    }
    return out;
}

// The first match wins, so the order is part of the rule. Party accounts go by party type whatever
// their keys, and "cash" is tested before the parent "cash_bank", so a cash account under that
// parent stays "Cash-in-Hand". A type not listed ends as "Current Assets".
std::string tally_group(const std::string& system_key, const std::string& parent_key, const std::string& party_type,
                        const std::string& type) {
    if (party_type == "customer") return "Sundry Debtors";
    if (party_type == "supplier") return "Sundry Creditors";
    if (system_key == "gst_input" || system_key == "gst_output" || system_key == "tds_payable") return "Duties & Taxes";
    if (system_key == "sales") return "Sales Accounts";
    if (system_key == "purchase") return "Purchase Accounts";
    if (system_key == "cash") return "Cash-in-Hand";
    if (system_key == "bank" || parent_key == "cash_bank") return "Bank Accounts";
    if (parent_key == "sundry_debtors") return "Sundry Debtors";
    if (parent_key == "sundry_creditors") return "Sundry Creditors";
    if (type == "income") return "Indirect Incomes";
    if (type == "expense") return "Indirect Expenses";
    if (type == "liability") return "Current Liabilities";
    if (type == "equity") return "Capital Account";
    return "Current Assets";
}

void register_tally_export(Router& router, Store& store) {
    router.get("/tally-export", Access::rights(books::kReaders), [&store](Call& c) {
        const std::string from = c.req.get_param_value("from"), to = c.req.get_param_value("to");
        json errors = json::object();
        if (!real_date(from)) books::add_error(errors, "from", "The from date must be a date (yyyy-mm-dd).");
        if (!real_date(to)) books::add_error(errors, "to", "The to date must be a date (yyyy-mm-dd).");
        // Text comparison orders yyyy-mm-dd dates correctly, but only once both are known to be
        // real dates. Equal dates pass and export one day.
        if (errors.empty() && from > to) books::add_error(errors, "to", "The to date cannot be before the from date.");
        const std::string masters = c.req.get_param_value("masters");
        // A missing value counts as 0, so no masters are written.
        if (!masters.empty() && masters != "0" && masters != "1") books::add_error(errors, "masters", "Send 1 or 0.");
        if (!errors.empty()) books::refuse(errors);
        const std::string xml = store.read([&](Db& db) { return export_xml(db, c.user().company_id, from, to, masters == "1"); });
        // Both dates have passed the check by now, so they add only a plain date to the file name.
        c.res.set_header("Content-Disposition", content_disposition("tally-" + from + "-to-" + to + ".xml", false));
        c.res.set_content(xml, "application/xml; charset=utf-8");
        // The XML is already set as the response content, so the handler has no JSON of its own to
        // answer and returns an empty value.
        c.raw = true;
        return json();
    });
}

}  // namespace devserver
