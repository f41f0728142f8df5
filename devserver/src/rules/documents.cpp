/*
 * Prepares and logs messages about bills and party statements, and prints a bill as PDF. The
 * send-defaults routes look up the document and its contact inside one store read, fill the shop's
 * message templates and return suggestions. The POST routes first confirm in a read that the
 * document belongs to the caller's company, then log_message checks the request and adds a row in
 * a separate write. Helpers turn loosely typed JSON members into plain text, so a missing member
 * becomes an empty string.
 */
#include "rules/documents.h"

#include "pdf.h"
#include "rules/messaging.h"

#include <httplib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace devserver {

namespace {

const char* const kLogDriver = "log";

std::string trimmed(const std::string& s) {
    // Blank text has to return here: substr with npos as its start would throw.
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Numbers come back as their JSON text, so a phone stored as 98765 reads "98765"; null, booleans,
// arrays and objects read as empty.
std::string member_text(const json& body, const char* key) {
    if (!body.is_object() || !body.contains(key)) return {};
    const json& v = body[key];
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return v.dump();
    return {};
}

// Takes a number or numeric text: 12.5 and "12.5" both give "12.50". Text that does not start with
// a number, and other JSON types, give "0.00".
std::string documents_money(const json& v) {
    double amount = 0;
    if (v.is_number()) amount = v.get<double>();
    else if (v.is_string()) amount = std::strtod(v.get<std::string>().c_str(), nullptr);
    char out[64];
    std::snprintf(out, sizeof out, "%.2f", amount);
    return out;
}

// A record of the caller's company, or nothing.
std::optional<json> company_record(Db& db, const std::string& collection, int64_t company, int64_t id) {
    auto s = db.prepare("SELECT body FROM records WHERE collection = ? AND company_id = ? AND id = ?");
    s.bind(1, collection).bind(2, company).bind(3, id);
    if (!s.step()) return std::nullopt;
    // With exceptions off, unreadable JSON comes back as a discarded value, which is not an
    // object, so the record is still returned with just its id.
    json body = json::parse(s.text(0), nullptr, false);
    if (!body.is_object()) body = json::object();
    body["id"] = id;
    return body;
}

std::string documents_company_name(Db& db, int64_t company) {
    auto s = db.prepare("SELECT name FROM companies WHERE id = ?");
    s.bind(1, company);
    return s.step() ? s.text(0) : std::string();
}

// invoice_no is filled even for a sale without one, and total is already formatted text, not a
// number.
struct Sale {
    json body;
    std::string invoice_no;
    std::string total;
};

// Throws 404 for a sale of another company as for an unknown id. The send route calls it for that
// check alone.
Sale find_sale(Db& db, const Principal& who, int64_t id) {
    auto body = company_record(db, "sales", who.company_id, id);
    if (!body) throw ApiError(404, "Not found.");
    // Counter sales carry their total as net_amount; bills seeded before them as grand_total.
    const char* total = body->contains("net_amount") ? "net_amount" : "grand_total";
    Sale sale{*body, member_text(*body, "invoice_no"), documents_money(body->value(total, json(0)))};
    // A sale with id 57 and no invoice number is called "#57".
    if (sale.invoice_no.empty()) sale.invoice_no = "#" + std::to_string(id);
    return sale;
}

// The sale's customer: the record it names, else the names kept on the bill.
json sale_contact(Db& db, const Principal& who, const json& sale) {
    json contact = {{"name", member_text(sale, "customer_name")},
                    {"phone", member_text(sale, "customer_phone")},
                    {"email", member_text(sale, "customer_email")}};
    if (sale.contains("customer_id") && sale["customer_id"].is_number_integer()) {
        if (auto c = company_record(db, "customers", who.company_id, sale["customer_id"].get<int64_t>())) {
            // Each field is filled by itself and only where the bill left it empty: a bill with a
            // phone but no email keeps its phone and takes the customer's email.
            for (const char* key : {"name", "phone", "email"})
                if (contact[key].get<std::string>().empty()) contact[key] = member_text(*c, key);
        }
    }
    return contact;
}

// The parameter is a string, so the contact's members must hold text; a null there would throw on
// conversion.
json or_null(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

json send_defaults(const json& contact, const std::string& subject, const std::string& short_text,
                   const std::string& mail_text) {
    // WhatsApp and SMS share the short text; email gets the long one.
    return {{"data",
             {{"phone", or_null(contact["phone"])},
              {"email", or_null(contact["email"])},
              {"subject", subject},
              {"messages", {{"whatsapp", short_text}, {"sms", short_text}, {"email", mail_text}}},
              {"drivers", {{"whatsapp", kLogDriver}, {"sms", kLogDriver}, {"email", kLogDriver}}}}}};
}

// The party's ledger balance in rupees, as the statement shows it (0 without an account).
std::string party_balance(Db& db, int64_t company, const std::string& type, int64_t id) {
    // The movements are summed in a subquery of their own, since joining the lines to the accounts
    // directly would count an opening balance once per line. COALESCE turns a sum over no rows
    // into 0.
    auto s = db.prepare("SELECT COALESCE(SUM(a.opening_balance), 0) + COALESCE((SELECT SUM(l.debit - l.credit) FROM "
                        "voucher_lines l JOIN accounts x ON x.id = l.account_id WHERE x.company_id = ? AND x.party_type = ? "
                        "AND x.party_id = ?), 0) FROM accounts a WHERE a.company_id = ? AND a.party_type = ? AND a.party_id = ?");
    s.bind(1, company).bind(2, type).bind(3, id).bind(4, company).bind(5, type).bind(6, id);
    const int64_t paise = s.step() ? s.int64(0) : 0;
    // The sign is dropped, so -12550 and 12550 paise both read "125.50".
    return documents_money(json(static_cast<double>(paise < 0 ? -paise : paise) / 100.0));
}

// Everything but "customer" means suppliers; the route patterns let through just these two words.
std::string party_collection(const std::string& type) { return type == "customer" ? "customers" : "suppliers"; }

json find_party(Db& db, const Principal& who, const std::string& type, int64_t id) {
    auto party = company_record(db, party_collection(type), who.company_id, id);
    if (!party) throw ApiError(404, "Not found.");
    return {{"name", member_text(*party, "name")}, {"phone", member_text(*party, "phone")}, {"email", member_text(*party, "email")}};
}

// Checks a send request and keeps it in the message log.
json log_message(Store& store, const Principal& who, const json& body, const std::string& document, json params,
                 const std::string& now) {
    // The checks stop at the first bad field, and the write starts after the last of them, so a
    // refused request leaves no row.
    const std::string channel = member_text(body, "channel");
    if (channel != "whatsapp" && channel != "sms" && channel != "email")
        throw invalid("channel", "The selected channel is invalid.");
    const std::string to = trimmed(member_text(body, "to"));
    if (to.empty()) throw invalid("to", "The to field is required.");
    if (to.size() > 500) throw invalid("to", "The to field must not be greater than 500 characters.");
    const std::string message = member_text(body, "message");
    if (message.size() > 10000) throw invalid("message", "The message must not be greater than 10000 characters.");
    json entry = {{"channel", channel},  {"to", to},        {"message", message}, {"document", document},
                  {"params", params},    {"driver", kLogDriver}, {"status", "logged"}, {"user_id", who.user_id}};
    // cc and subject exist just in email entries; code that reads the log must expect them to be
    // absent otherwise.
    if (channel == "email") {
        entry["cc"] = trimmed(member_text(body, "cc"));
        entry["subject"] = member_text(body, "subject");
    }
    // The id is taken inside the same write as the insert, so it belongs to this row. A branch_id
    // of 0 is stored as NULL.
    const int64_t id = store.write([&](Db& db) {
        db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
                   "VALUES ('message_logs', ?, ?, ?, ?, ?)")
            .bind(1, who.company_id)
            .bind(2, who.branch_id ? SqlValue(who.branch_id) : SqlValue(nullptr))
            .bind(3, entry.dump())
            .bind(4, now)
            .bind(5, now)
            .run();
        return db.last_insert_id();
    });
    return {{"data", {{"id", id}, {"status", "logged"}, {"driver", kLogDriver}}}, {"message", "Queued."}};
}

}  // namespace

std::string text_pdf(const std::vector<std::string>& lines) { return render_pdf(PdfDocument{lines, {}, {}}); }

// Works byte by byte: "INV/12.pdf" gives "INV_12.pdf" as the plain name and "INV%2F12.pdf" as the
// encoded one. A two-byte UTF-8 letter becomes two underscores in the first and two %XX groups in
// the second.
std::string content_disposition(const std::string& file_name, bool inline_view) {
    static const char* hex = "0123456789ABCDEF";
    std::string ascii, encoded;
    // unsigned char matters: isalnum is undefined for negative values, and the shift by 4 must
    // give an index from 0 to 15.
    for (unsigned char ch : file_name) {
        const bool plain = std::isalnum(ch) != 0 || ch == '.' || ch == '-' || ch == '_';
        ascii += plain && ch < 0x80 ? static_cast<char>(ch) : '_';
        // The limit of 0x80 holds even in a locale where isalnum accepts higher bytes.
        if (plain && ch < 0x80) {
            encoded += static_cast<char>(ch);
        } else {
            encoded += '%';
            encoded += hex[ch >> 4];
            encoded += hex[ch & 15];
        }
    }
    return std::string(inline_view ? "inline" : "attachment") + "; filename=\"" + ascii + "\"; filename*=UTF-8''" +
           encoded;
}

// The handlers keep a reference to store and their own copy of clock, so store must outlive the
// router.
void register_documents(Router& router, Store& store, Clock clock) {
    const Access sender = Access::rights({"documents.send"});

    router.get("/sales/(\\d+)/send-defaults", sender, [&store](Call& c) {
        return store.read([&](Db& db) {
            const Sale sale = find_sale(db, c.user(), c.id());
            const json contact = sale_contact(db, c.user(), sale.body);
            const int64_t company = c.user().company_id;
            const std::string name = contact["name"];
            // The shop's own templates, else the defaults; {{link}} is filled when sent.
            const std::map<std::string, std::string> values = {{"customer", name.empty() ? "customer" : name},
                                                               {"invoice_no", sale.invoice_no},
                                                               {"amount", sale.total},
                                                               {"shop", documents_company_name(db, company)}};
            auto text = [&](const char* key) { return fill_message(message_template(db, company, key), values); };
            return send_defaults(contact, text("bill_subject"), text("bill"), text("bill_email"));
        });
    });

    router.get("/party-ledger/(customer|supplier)/(\\d+)/send-defaults", sender, [&store](Call& c) {
        // The first group is the party type, so the id is the second one, read with c.id(2).
        const std::string type = c.req.matches[1];
        const std::string from = c.req.get_param_value("from_date");
        const std::string to = c.req.get_param_value("to_date");
        return store.read([&](Db& db) {
            const json party = find_party(db, c.user(), type, c.id(2));
            const int64_t company = c.user().company_id;
            const std::string shop = documents_company_name(db, company);
            // Starts with a space so that it can follow a word directly, and is empty without
            // dates: "statement of account from 2027-04-01 to 2027-04-30".
            std::string period = from.empty() && to.empty() ? std::string() : " from " + from + " to " + to;
            const std::string name = party["name"];
            const std::map<std::string, std::string> values = {{"customer", name.empty() ? "sir or madam" : name},
                                                               {"amount", party_balance(db, company, type, c.id(2))},
                                                               {"shop", shop},
                                                               {"period", period}};
            auto text = [&](const char* key) { return fill_message(message_template(db, company, key), values); };
            // The payment reminder is a customer's; a supplier gets the statement in plain words.
            const std::string short_text =
                type == "customer" ? text("payment_reminder")
                                   : "Dear " + values.at("customer") + ", your statement of account" + period + " from " +
                                         shop + ": {{link}}";
            return send_defaults(party, text("statement_subject"), short_text, text("statement_email"));
        });
    });

    router.post("/sales/(\\d+)/send", sender, [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        // Ends with 404 before the request is checked or logged; the sale itself is not used.
        store.read([&](Db& db) { find_sale(db, c.user(), id); });
        const json params = {{"kind", member_text(body, "kind")}, {"copy", member_text(body, "copy")}};
        return log_message(store, c.user(), body, "/sales/" + std::to_string(id), params, iso_time(clock()));
    });

    router.post("/party-ledger/(customer|supplier)/(\\d+)/send", sender, [&store, clock](Call& c) {
        const std::string type = c.req.matches[1];
        const int64_t id = c.id(2);
        const json body = c.body();
        store.read([&](Db& db) { find_party(db, c.user(), type, id); });
        const json params = {{"from_date", member_text(body, "from_date")}, {"to_date", member_text(body, "to_date")}};
        return log_message(store, c.user(), body, "/party-ledger/" + type + "/" + std::to_string(id), params,
                           iso_time(clock()));
    });

    router.get("/sales/(\\d+)/pdf", Access::rights({"sales.view"}), [&store](Call& c) {
        // Both values are copied out of the read, so the PDF is drawn after it has ended.
        const auto [sale, shop] = store.read([&](Db& db) {
            return std::make_pair(find_sale(db, c.user(), c.id()), documents_company_name(db, c.user().company_id));
        });
        // The shop name comes first because the first line is the page heading.
        std::vector<std::string> lines = {shop, "Bill " + sale.invoice_no};
        // A printed date set on the bill replaces its booking date on paper.
        std::string date = member_text(sale.body, "print_date");
        if (date.empty()) date = member_text(sale.body, "bill_date");
        if (!date.empty()) lines.push_back("Date " + date);
        if (const std::string name = member_text(sale.body, "customer_name"); !name.empty())
            lines.push_back("Customer " + name);
        lines.push_back("Total Rs. " + sale.total);
        c.res.set_header("Content-Disposition", content_disposition(sale.invoice_no + ".pdf", c.req.get_param_value("inline") == "1"));
        c.res.set_content(text_pdf(lines), "application/pdf");
        // The body is already on the response, so the json returned below carries nothing.
        c.raw = true;
        return json();
    });
}

}  // namespace devserver
