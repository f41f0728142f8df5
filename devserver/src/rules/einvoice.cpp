/*
 * Keeps the e-invoice and e-way bill state of a sale and serves the routes that read, change,
 * export and cancel it. load builds a SaleView from the sale, the company, the customer and item
 * records and the provider setting; is_b2b, problems and status_of judge that view, and the gst
 * builders turn it into documents. Routes that change state pass through attempt, which loads,
 * acts and saves inside one store write. A provider's refusal is saved with the sale, while
 * another exception skips the save. The list and export routes judge the same views for a whole
 * period.
 */
#include "rules/einvoice.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <regex>

#include "rules/documents.h"
#include "rules/input_checks.h"
#include "rules/sale_math.h"

namespace devserver {

namespace {

const std::vector<std::string> kEinvoiceReaders = {"sales.view", "einvoice.manage"};
const std::vector<std::string> kEinvoiceManagers = {"einvoice.manage"};
// Seconds. The comparison is a strict less-than: an IRN acknowledged at 10:00 can be cancelled
// until 09:59:59 the next day, not at 10:00.
constexpr int64_t kCancelWindow = 24 * 3600;
constexpr double kEwayFrom = 50000;
const std::regex kIrn("^[0-9a-fA-F]{64}$");
const std::regex kAckNo("^[0-9]{1,20}$");
const std::regex kEwayNo("^[0-9]{12}$");
const std::regex kVehicle("^[A-Za-z0-9]{1,15}$");
// Nine digits at most keeps the later stoll within its range.
const std::regex kWhole("^[0-9]{1,9}$");
// "yyyy-mm-dd hh:mm", with seconds or a "T", optionally ending in Z or an offset.
const std::regex kAckDate(
    "^(\\d{4})-(\\d{2})-(\\d{2})[ T](\\d{2}):(\\d{2})(?::(\\d{2}))?(?:\\.\\d+)?(Z|[+-]\\d{2}:?\\d{2})?$");

// Codes 2 and 3 have swapped meanings between the two lists, so each cancellation must use its
// own.
const json kIrnReasons = {{"1", "Duplicate"}, {"2", "Data entry mistake"}, {"3", "Order cancelled"}, {"4", "Others"}};
const json kEwayReasons = {{"1", "Duplicate"}, {"2", "Order cancelled"}, {"3", "Data entry mistake"}, {"4", "Others"}};

// Only text counts: a number, null or a missing member reads as empty, so a pincode stored as the
// number 560001 is treated as absent.
std::string einvoice_text_of(const json& object, const char* name) {
    if (!object.is_object()) return {};
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string einvoice_trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string upper(std::string text) {
    for (char& ch : text)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return text;
}

std::string einvoice_lower(std::string text) {
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

// Everything one request needs of a sale.
struct SaleView {
    int64_t id = 0;
    // A working copy: load may add HSN codes to its lines, so it can differ from the stored body
    // and must not be written back whole.
    json sale;
    json state;  // the stored `einvoice` member (an object)
    gst::Parties parties;
    bool api = false;
};

std::optional<json> record_of(Db& db, const char* collection, int64_t company, int64_t id) {
    auto s = db.prepare("SELECT body FROM records WHERE collection = ? AND company_id = ? AND id = ?");
    s.bind(1, std::string(collection)).bind(2, company).bind(3, id);
    if (!s.step()) return std::nullopt;
    json body = json::parse(s.text(0), nullptr, false);
    return body.is_object() ? std::optional<json>(body) : std::nullopt;
}

// The setting with the lowest id decides. No row, a null or another provider name all mean manual
// mode.
bool api_mode(Db& db, int64_t company) {
    auto s = db.prepare(
        "SELECT json_extract(body, '$.provider') FROM records WHERE collection = 'einvoice_settings' AND company_id = ? "
        "ORDER BY id LIMIT 1");
    s.bind(1, company);
    return s.step() && !s.is_null(0) && s.text(0) == "gsp_http";
}

// Needs the sale to be in the caller's branch as well as the company, else 404. It runs inside the
// caller's read or write and fills the view alone; the database is not changed.
SaleView load(Db& db, const Principal& who, int64_t id) {
    auto s = db.prepare("SELECT body FROM records WHERE collection = 'sales' AND id = ? AND company_id = ? AND branch_id = ?");
    s.bind(1, id).bind(2, who.company_id).bind(3, who.branch_id);
    if (!s.step()) throw ApiError(404, "Not found.");
    SaleView v;
    v.id = id;
    v.sale = json::parse(s.text(0), nullptr, false);
    if (!v.sale.is_object()) v.sale = json::object();
    v.state = v.sale.value("einvoice", json::object());
    if (!v.state.is_object()) v.state = json::object();
    // Makes sure the eway key exists: later code reads v.state["eway"] on a const view, where []
    // with a missing key is undefined.
    if (!v.state["eway"].is_object()) v.state["eway"] = json::object();
    auto c = db.prepare("SELECT name, profile FROM companies WHERE id = ?");
    c.bind(1, who.company_id);
    if (c.step()) {
        v.parties.seller = json::parse(c.text(1), nullptr, false);
        if (!v.parties.seller.is_object()) v.parties.seller = json::object();
        if (einvoice_text_of(v.parties.seller, "name").empty()) v.parties.seller["name"] = c.text(0);
    }
    // The buyer as the customer master says now, else as the bill recorded it.
    v.parties.buyer = v.sale.value("customer", json::object());
    if (!v.parties.buyer.is_object()) v.parties.buyer = json::object();
    // The customer record replaces the buyer as a whole, so GSTIN, state and pincode come from one
    // source and are not mixed with the bill's.
    if (auto cid = v.sale.value("customer_id", json()); cid.is_number_integer())
        if (auto customer = record_of(db, "customers", who.company_id, cid.get<int64_t>())) v.parties.buyer = *customer;
    if (einvoice_text_of(v.parties.buyer, "name").empty()) v.parties.buyer["name"] = einvoice_text_of(v.sale, "customer_name");
    // The lines' HSN codes as the item master says now, where the line has none.
    if (v.sale["items"].is_array())
        for (json& line : v.sale["items"]) {
            if (!line.is_object() || !einvoice_text_of(line, "hsn_code").empty()) continue;
            if (auto item_id = line.value("item_id", json()); item_id.is_number_integer())
                if (auto item = record_of(db, "items", who.company_id, item_id.get<int64_t>()))
                    line["hsn_code"] = einvoice_text_of(*item, "hsn_code");
        }
    v.api = api_mode(db, who.company_id);
    return v;
}

// A sale without a document type counts as an invoice; a cancelled one does not, whatever its
// type.
bool is_live_invoice(const json& sale) {
    const std::string type = einvoice_text_of(sale, "document_type");
    return (type.empty() || type == "invoice" || type == "sale") && einvoice_text_of(sale, "status") != "cancelled";
}

// Asks for a GSTIN on both sides, not for a valid one. An invoice with a mistyped buyer GSTIN
// therefore stays in the B2B list, and problems reports it.
bool is_b2b(const SaleView& v) {
    return is_live_invoice(v.sale) && !einvoice_trimmed(einvoice_text_of(v.parties.seller, "gstin")).empty() &&
           !einvoice_trimmed(einvoice_text_of(v.parties.buyer, "gstin")).empty();
}

// Order matters: require_b2b_open uses the first entry as its message. Each line without a code
// adds an entry, so two such lines give two.
std::vector<std::string> problems(const SaleView& v) {
    std::vector<std::string> out;
    if (!gst::gstin_valid(upper(einvoice_trimmed(einvoice_text_of(v.parties.buyer, "gstin"))))) out.push_back("Customer GSTIN is invalid");
    // load has looked up "items" on the non-const sale, which creates the key as null when absent,
    // so this const access finds it.
    if (v.sale["items"].is_array())
        for (const json& line : v.sale["items"])
            if (einvoice_trimmed(einvoice_text_of(line, "hsn_code")).empty()) out.push_back("HSN code missing for " + einvoice_text_of(line, "item_name"));
    if (einvoice_trimmed(einvoice_text_of(v.parties.buyer, "state")).empty() || einvoice_trimmed(einvoice_text_of(v.parties.buyer, "pincode")).empty())
        out.push_back("Customer state or pincode missing");
    return out;
}

int64_t stored_time(const json& state, const char* name) {
    auto it = state.find(name);
    return it != state.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

// "2024-05-01T15:30:00+05:30": the instant in the shop's zone, with its offset.
std::string local_iso(const Clock& clock, int64_t t) {
    const int64_t offset = clock.zone().offset_at(t);
    const int64_t local = t + offset;
    // C++ division rounds toward zero, so times before 1970 are shifted to round down: local -1
    // gives day -1, 1969-12-31, and the next line gives second 86399, 23:59:59.
    const std::string day = add_days("1970-01-01", local >= 0 ? local / 86400 : (local - 86399) / 86400);
    const int64_t second = ((local % 86400) + 86400) % 86400;
    // The sign is printed by itself, so the hours and minutes come from the absolute offset:
    // -12600 gives "-03:30".
    const int64_t off = offset < 0 ? -offset : offset;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%sT%02lld:%02lld:%02lld%c%02lld:%02lld", day.c_str(), static_cast<long long>(second / 3600),
                  static_cast<long long>(second / 60 % 60), static_cast<long long>(second % 60), offset < 0 ? '-' : '+',
                  static_cast<long long>(off / 3600), static_cast<long long>(off / 60 % 60));
    return buf;
}

// A stored "generated" outranks errors, so later changes to the customer record do not undo it.
// Errors in turn outrank "cancelled": a cancelled invoice whose buyer has lost the pincode reads
// "not_ready".
std::string status_of(const SaleView& v, const std::vector<std::string>& errors) {
    const std::string stored = einvoice_text_of(v.state, "status");
    if (stored == "generated") return "generated";
    if (!errors.empty()) return "not_ready";
    return stored == "cancelled" ? "cancelled" : "pending";
}

// Also the gate for cancelling: the cancel routes read can_cancel from this answer, so what the
// client is shown and what is enforced come from one rule.
json status_json(const SaleView& v, const Clock& clock) {
    const int64_t now = clock();
    const bool b2b = is_b2b(v);
    // A sale that is not B2B gets no errors, so without a stored state its status reads "pending";
    // b2b tells the two apart.
    const std::vector<std::string> errors = b2b ? problems(v) : std::vector<std::string>();
    const std::string status = status_of(v, errors);
    const json& eway = v.state["eway"];
    const int64_t ack_time = stored_time(v.state, "ack_time");
    const int64_t eway_time = stored_time(eway, "time");
    const std::string eway_no = einvoice_text_of(eway, "eway_bill_no");
    const bool live = is_live_invoice(v.sale);
    return {{"b2b", b2b},
            {"status", status},
            {"irn", einvoice_text_of(v.state, "irn").empty() ? json() : json(einvoice_text_of(v.state, "irn"))},
            {"ack_no", einvoice_text_of(v.state, "ack_no")},
            {"ack_date", ack_time ? json(local_iso(clock, ack_time)) : json()},
            {"api", v.api},
            {"can_cancel", live && status == "generated" && ack_time && now - ack_time < kCancelWindow},
            {"irn_cancel_reasons", kIrnReasons},
            {"eway_cancel_reasons", kEwayReasons},
            {"errors", errors},
            {"last_error", einvoice_text_of(v.state, "last_error").empty() ? json() : json(einvoice_text_of(v.state, "last_error"))},
            {"eway",
             {{"eway_bill_no", eway_no.empty() ? json() : json(eway_no)},
              {"status", einvoice_text_of(eway, "status").empty() ? json() : json(einvoice_text_of(eway, "status"))},
              {"can_cancel", live && !eway_no.empty() && einvoice_text_of(eway, "status") == "generated" && eway_time &&
                                 now - eway_time < kCancelWindow},
              {"recommended", live && sale_math::read_number(v.sale.value("net_amount", json())) >= kEwayFrom}}}};
}

// Reads the stored body again and replaces its einvoice member. It has to run in the same write as
// load: a state saved between the two would be overwritten by the older copy in v.
void save_state(Db& db, const SaleView& v, const std::string& now) {
    json sale = v.sale;
    // The lines keep what they were booked with; only the state changes.
    auto s = db.prepare("SELECT body FROM records WHERE id = ?");
    s.bind(1, v.id);
    if (s.step()) {
        sale = json::parse(s.text(0), nullptr, false);
        if (!sale.is_object()) sale = json::object();
    }
    sale["einvoice"] = v.state;
    db.prepare("UPDATE records SET body = ?, updated_at = ? WHERE id = ?").bind(1, to_text(sale)).bind(2, now).bind(3, v.id).run();
}

// A text member trimmed, or "" when absent, null or not text.
std::string einvoice_member(const json& body, const char* name) { return einvoice_trimmed(einvoice_text_of(body, name)); }

// Three checks in order: a B2B invoice, no problems, no IRN in force. A status of "cancelled"
// passes, so an invoice can get a new IRN after a cancellation.
void require_b2b_open(const SaleView& v) {
    if (!is_b2b(v)) throw invalid("sale", "This sale is not a B2B invoice.");
    const auto errors = problems(v);
    if (!errors.empty()) throw ApiError(422, errors.front(), {}, json{{"sale", errors}});
    const std::string status = einvoice_text_of(v.state, "status");
    if (status == "generated") throw invalid("sale", "This invoice already has an IRN.");
}

// Parses a typed ack date in the shop's zone (or with its own offset); nothing when unreadable.
std::optional<int64_t> read_ack_date(const std::string& text, const Clock& clock) {
    std::smatch m;
    if (!std::regex_match(text, m, kAckDate)) return std::nullopt;
    const std::string date = m[1].str() + "-" + m[2].str() + "-" + m[3].str();
    if (add_days(date, 0) != date) return std::nullopt;
    const int hour = std::stoi(m[4].str()), minute = std::stoi(m[5].str()), second = m[6].matched ? std::stoi(m[6].str()) : 0;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{std::stoi(m[1].str())}, std::chrono::month{static_cast<unsigned>(std::stoi(m[2].str()))},
                                          std::chrono::day{static_cast<unsigned>(std::stoi(m[3].str()))}};
    // The typed time counted as if it were UTC. For 2024-05-01 15:30 with +05:30, 19800 seconds
    // are taken off below, which gives 10:00 UTC.
    const int64_t wall = std::chrono::sys_days{ymd}.time_since_epoch().count() * 86400 + hour * 3600 + minute * 60 + second;
    if (m[7].matched) {
        const std::string z = m[7].str();
        if (z == "Z") return wall;
        const std::string digits = std::regex_replace(z.substr(1), std::regex(":"), "");
        const int64_t off = std::stoll(digits.substr(0, 2)) * 3600 + std::stoll(digits.substr(2, 2)) * 60;
        return z[0] == '+' ? wall - off : wall + off;
    }
    // The wall time in the shop's zone: the offset at the guessed instant, checked once more.
    int64_t t = wall - clock.zone().offset_at(wall);
    // The second pass matters near a clock change. Say the offset goes from -5 to -4 hours at
    // 07:00 UTC and 03:30 was typed: the first pass looks up 03:30 UTC and gives 08:30 UTC, the
    // second looks up 08:30 and gives 07:30 UTC, which is right.
    t = wall - clock.zone().offset_at(t);
    return t;
}

// Collects into errors and does not throw, so both fields can be reported together. The code must
// be text: "1" is found, the number 1 reads as empty and is refused.
void check_cancel(const json& body, const json& reasons, json& errors) {
    const std::string code = einvoice_member(body, "reason_code");
    if (!reasons.contains(code)) errors["reason_code"].push_back("Choose a reason code from 1 to 4.");
    const std::string remarks = einvoice_member(body, "reason");
    // Counts UTF-8 characters, not bytes: continuation bytes have the top bits 10 and are skipped,
    // so "é" counts as one.
    const size_t chars = static_cast<size_t>(std::count_if(remarks.begin(), remarks.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
    if (chars < 1 || chars > 100) errors["reason"].push_back("Give remarks of 1 to 100 characters.");
}

// Does nothing for an empty object. Otherwise each member must be a non-empty array of texts,
// because the first text of the first member becomes the message.
void refuse(const json& errors) {
    if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
}

// The transport of an e-way bill from a body or from query parameters (all as texts there).
gst::Transport read_transport(const json& given) {
    // Errors are gathered through the whole function and thrown by refuse at the end, so one
    // answer can name several bad fields.
    json errors = json::object();
    gst::Transport t;
    const json vehicle = given.value("vehicle_no", json());
    if (!vehicle.is_null()) {
        // A value that is not text becomes "?", which kVehicle rejects, so it gets the same
        // message as a bad number. Blank text means no vehicle.
        const std::string v = vehicle.is_string() ? einvoice_trimmed(vehicle.get<std::string>()) : std::string("?");
        if (!v.empty() && !std::regex_match(v, kVehicle))
            errors["vehicle_no"].push_back("The vehicle number may hold up to 15 letters and digits.");
        t.vehicle_no = upper(v);
    }
    // A missing distance is 0. 120, 120.0 and the text "120" are all read as 120; 12.5, null and
    // empty text leave ok false.
    const json distance = given.value("distance", json(0));
    bool ok = false;
    if (distance.is_number_integer()) {
        t.distance = distance.get<int64_t>();
        ok = true;
    } else if (distance.is_number_float() && distance.get<double>() == static_cast<double>(static_cast<int64_t>(distance.get<double>()))) {
        t.distance = static_cast<int64_t>(distance.get<double>());
        ok = true;
    } else if (distance.is_string() && std::regex_match(distance.get<std::string>(), kWhole)) {
        t.distance = std::stoll(distance.get<std::string>());
        ok = true;
    }
    if (!ok || t.distance < 0 || t.distance > 4000) errors["distance"].push_back("The distance must be a whole number of km from 0 to 4000.");
    const std::string mode = einvoice_member(given, "trans_mode");
    const std::string type = einvoice_member(given, "vehicle_type");
    if (!mode.empty() && mode != "1") errors["trans_mode"].push_back("Only transport by road (1) is supported.");
    if (!type.empty() && type != "R") errors["vehicle_type"].push_back("Only a regular vehicle (R) is supported.");
    refuse(errors);
    return t;
}

// A cancelled e-way bill keeps its number in the state, so the number alone does not tell; the
// status decides. The sale need not be B2B.
void require_no_eway(const SaleView& v) {
    if (!is_live_invoice(v.sale)) throw invalid("sale", "Only a live invoice takes an e-way bill.");
    const json& eway = v.state["eway"];
    if (!einvoice_text_of(eway, "eway_bill_no").empty() && einvoice_text_of(eway, "status") != "cancelled")
        throw invalid("eway_bill_no", "This sale already has an e-way bill.");
}

struct Period {
    std::string from, to;
};

// `from` and `to` (yyyy-mm-dd, from the first of the month to today when not sent), from ≤ to.
Period period_of(const httplib::Request& req, const std::string& today) {
    Period p{req.get_param_value("from"), req.get_param_value("to")};
    // to comes first because from is derived from it: with to at 2024-05-17, a missing from
    // becomes 2024-05-01, even if today is in another month.
    if (p.to.empty()) p.to = today;
    if (p.from.empty()) p.from = p.to.substr(0, 8) + "01";
    json errors = json::object();
    if (!real_date(p.from)) errors["from"].push_back("The from date must be a date (yyyy-mm-dd).");
    if (!real_date(p.to)) errors["to"].push_back("The to date must be a date (yyyy-mm-dd).");
    // Text comparison matches date order just for well-formed dates, so it waits until both have
    // passed.
    if (errors.empty() && p.from > p.to) errors["to"].push_back("The to date cannot be before the from date.");
    refuse(errors);
    return p;
}

// The branch's B2B invoices billed in the period, oldest first.
std::vector<SaleView> b2b_of_period(Db& db, const Principal& who, const Period& p) {
    auto s = db.prepare(
        "SELECT id FROM records WHERE collection = 'sales' AND company_id = ? AND branch_id = ? "
        "AND json_extract(body, '$.bill_date') >= ? AND json_extract(body, '$.bill_date') <= ? "
        "ORDER BY json_extract(body, '$.bill_date'), id");
    s.bind(1, who.company_id).bind(2, who.branch_id).bind(3, p.from).bind(4, p.to);
    std::vector<int64_t> ids;
    while (s.step()) ids.push_back(s.int64(0));
    std::vector<SaleView> out;
    for (int64_t id : ids) {
        // Whether a sale is B2B is settled after loading, since the buyer's GSTIN may come from
        // the customer record and not from the sale the query sees.
        SaleView v = load(db, who, id);
        if (is_b2b(v)) out.push_back(std::move(v));
    }
    return out;
}

double money_of(const json& sale, const char* name) {
    return sale_math::round2(sale_math::read_number(sale.value(name, json())));
}

void send_file(Call& c, const std::string& name, const json& document) {
    c.res.set_header("Content-Disposition", content_disposition(name, false));
    c.res.set_content(document.dump(2), "application/json");
    c.raw = true;
}

}  // namespace

// The handlers hold store by reference, so it must outlive the router; provider is shared and
// lives as long as a handler holds it. Every path from base has the sale id as its first group.
void register_einvoice(Router& router, Store& store, Clock clock, std::shared_ptr<gst::GstProvider> provider) {
    auto base = [](const std::string& rest) { return "/sales/(\\d+)/" + rest; };

    router.get(base("einvoice"), Access::rights(kEinvoiceReaders), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const SaleView v = store.read([&](Db& db) { return load(db, c.user(), id); });
        return json{{"data", status_json(v, clock)}};
    });

    // One provider attempt on a sale: `act` changes the state (and may call the provider); a
    // provider's refusal is kept as the last error, so the write commits and the refusal follows.
    auto attempt = [&store, clock](Call& c, const char* field, const std::function<void(SaleView&)>& act) {
        const int64_t id = c.id();
        std::string refused;
        // Loading, checking and saving share one write, so no other write can change the sale
        // between the status check and the save. The provider is called in here too, and the write
        // lasts as long as its answer takes.
        store.write([&](Db& db) {
            SaleView v = load(db, c.user(), id);
            try {
                // act must call the provider before it changes v.state: after a refusal the view
                // is saved as it stands. Checks that fail throw another type, skip the save and
                // leave the earlier last_error in place.
                act(v);
                v.state["last_error"] = nullptr;
            } catch (const gst::ProviderError& e) {
                refused = e.what();
                v.state["last_error"] = refused;
            }
            save_state(db, v, iso_time(clock()));
        });
        if (!refused.empty()) throw invalid(field, refused);
    };

    router.post(base("einvoice/generate"), Access::rights(kEinvoiceManagers), [attempt, provider](Call& c) {
        attempt(c, "irn", [&](SaleView& v) {
            // Mode first: in manual mode the answer points to the JSON file whatever state the
            // sale is in.
            if (!v.api) throw invalid("generate", "IRNs are generated by hand in manual mode: download the JSON and enter the IRN.");
            require_b2b_open(v);
            const gst::IrnAnswer a = provider->generate_irn(gst::einvoice_json(v.sale, v.parties));
            v.state["status"] = "generated";
            v.state["irn"] = a.irn;
            v.state["ack_no"] = a.ack_no;
            v.state["ack_time"] = a.ack_time;
            v.state["signed_qr"] = a.signed_qr;
            v.state["manual"] = false;
        });
        return json{{"message", "IRN generated."}};
    });

    router.get(base("einvoice/json"), Access::rights(kEinvoiceManagers), [&store](Call& c) {
        const int64_t id = c.id();
        const SaleView v = store.read([&](Db& db) { return load(db, c.user(), id); });
        // Same conditions as for generating, except the mode: the file is offered in both modes,
        // but not while the status is "generated".
        require_b2b_open(v);
        send_file(c, "einvoice-" + gst::file_part(einvoice_text_of(v.sale, "invoice_no")) + ".json", gst::einvoice_json(v.sale, v.parties));
        return json();
    });

    router.post(base("einvoice/irn"), Access::rights(kEinvoiceManagers), [attempt, clock](Call& c) {
        const json body = c.body();
        attempt(c, "irn", [&](SaleView& v) {
            // Conditions of the sale come before the typed fields, so an invoice that already has
            // an IRN is answered with that and not with field errors.
            require_b2b_open(v);
            json errors = json::object();
            const std::string irn = einvoice_member(body, "irn");
            if (!std::regex_match(irn, kIrn)) errors["irn"].push_back("The IRN must be 64 hexadecimal characters.");
            const std::string ack_no = einvoice_member(body, "ack_no");
            if (!std::regex_match(ack_no, kAckNo)) errors["ack_no"].push_back("The ack number must be 1 to 20 digits.");
            // Three limits: readable, not later than now, and not on a day before the bill date.
            // Days are compared as yyyy-mm-dd text; the bill date itself is allowed, and a sale
            // without one sets no lower limit.
            const auto ack = read_ack_date(einvoice_member(body, "ack_date"), clock);
            if (!ack) errors["ack_date"].push_back("The ack date must be a date and time (yyyy-mm-dd hh:mm).");
            else if (*ack > clock()) errors["ack_date"].push_back("The ack date cannot be in the future.");
            else if (clock.date_at(*ack) < einvoice_text_of(v.sale, "bill_date"))
                errors["ack_date"].push_back("The ack date cannot be before the bill date.");
            const json qr = body.value("signed_qr", json());
            if (!qr.is_null() && !qr.is_string()) errors["signed_qr"].push_back("The signed QR code must be text.");
            else if (qr.is_string() && qr.get<std::string>().size() > 4000)
                errors["signed_qr"].push_back("The signed QR code may have at most 4000 characters.");
            // Must come before *ack is read below: an unreadable date has added an error, so this
            // throws and the empty optional is not used.
            refuse(errors);
            const std::string signed_qr = qr.is_string() ? einvoice_trimmed(qr.get<std::string>()) : std::string();
            v.state["status"] = "generated";
            v.state["irn"] = einvoice_lower(irn);
            v.state["ack_no"] = ack_no;
            v.state["ack_time"] = *ack;
            v.state["signed_qr"] = signed_qr.empty() ? json() : json(signed_qr);
            v.state["manual"] = true;
        });
        return json{{"message", "IRN saved."}};
    });

    // The two cancellations: reason code and remarks checked, then allowed only while the
    // state says so; in API mode the provider is told.
    auto cancel = [attempt, clock, provider](Call& c, bool irn) {
        const json body = c.body();
        // Reason and remarks are checked before the sale is loaded, so a bad code is refused even
        // for an unknown sale.
        json errors = json::object();
        check_cancel(body, irn ? kIrnReasons : kEwayReasons, errors);
        refuse(errors);
        const std::string code = einvoice_member(body, "reason_code"), remarks = einvoice_member(body, "reason");
        attempt(c, irn ? "irn" : "eway_bill_no", [&](SaleView& v) {
            const json now = status_json(v, clock);
            json& target = irn ? v.state : v.state["eway"];
            if (irn && !now["can_cancel"].get<bool>())
                throw invalid("irn", "This IRN can no longer be cancelled (24 hours after its acknowledgement).");
            if (!irn && !now["eway"]["can_cancel"].get<bool>())
                throw invalid("eway_bill_no", "This e-way bill can no longer be cancelled (24 hours after it was made).");
            // The provider is told before the status changes; if it refuses, the sale stays
            // "generated" and can be tried again within the window.
            if (v.api && irn) provider->cancel_irn(einvoice_text_of(v.state, "irn"), code, remarks);
            if (v.api && !irn) provider->cancel_eway(einvoice_text_of(v.state["eway"], "eway_bill_no"), code, remarks);
            target["status"] = "cancelled";
            target["cancel_reason_code"] = code;
            target["cancel_remarks"] = remarks;
            target["cancelled_at"] = clock();
        });
        return json{{"message", "Cancelled."}};
    };
    router.post(base("einvoice/cancel"), Access::rights(kEinvoiceManagers), [cancel](Call& c) { return cancel(c, true); });
    router.post(base("eway/cancel"), Access::rights(kEinvoiceManagers), [cancel](Call& c) { return cancel(c, false); });

    router.post(base("eway/generate"), Access::rights(kEinvoiceManagers), [attempt, provider](Call& c) {
        const gst::Transport transport = read_transport(c.body());
        attempt(c, "eway_bill_no", [&](SaleView& v) {
            if (!v.api) throw invalid("generate", "E-way bills are made by hand in manual mode: download the JSON and enter the number.");
            require_no_eway(v);
            const gst::EwayAnswer a = provider->generate_eway(gst::eway_json(v.sale, v.parties, transport));
            // The whole eway object is replaced, so cancel details of an earlier e-way bill do not
            // carry over.
            v.state["eway"] = {{"eway_bill_no", a.eway_bill_no}, {"status", "generated"}, {"time", a.time},
                               {"vehicle_no", transport.vehicle_no.empty() ? json() : json(transport.vehicle_no)},
                               {"distance", transport.distance}};
        });
        return json{{"message", "E-way bill generated."}};
    });

    router.get(base("eway/json"), Access::rights(kEinvoiceManagers), [&store](Call& c) {
        const int64_t id = c.id();
        // Only parameters that were sent are copied: a missing distance then falls back to 0,
        // while an empty one is refused.
        json given = json::object();
        for (const char* name : {"vehicle_no", "distance", "trans_mode", "vehicle_type"})
            if (c.req.has_param(name)) given[name] = c.req.get_param_value(name);
        const gst::Transport transport = read_transport(given);
        const SaleView v = store.read([&](Db& db) { return load(db, c.user(), id); });
        require_no_eway(v);
        send_file(c, "ewaybill-" + gst::file_part(einvoice_text_of(v.sale, "invoice_no")) + ".json", gst::eway_json(v.sale, v.parties, transport));
        return json();
    });

    router.post(base("eway"), Access::rights(kEinvoiceManagers), [attempt, clock](Call& c) {
        const std::string number = einvoice_member(c.body(), "eway_bill_no");
        if (!std::regex_match(number, kEwayNo)) throw invalid("eway_bill_no", "The e-way bill number must be 12 digits.");
        attempt(c, "eway_bill_no", [&](SaleView& v) {
            require_no_eway(v);
            // No time is typed in, so the 24 hours for cancelling run from the moment of saving.
            v.state["eway"] = {{"eway_bill_no", number}, {"status", "generated"}, {"time", clock()}, {"manual", true}};
        });
        return json{{"message", "E-way bill saved."}};
    });
}

void register_einvoice_list(Router& router, Store& store, Clock clock) {
    router.get("/einvoice/invoices", Access::rights(kEinvoiceManagers), [&store, clock](Call& c) {
        const Period p = period_of(c.req, clock.now().today);
        const std::string wanted = c.req.get_param_value("status");
        if (!wanted.empty() && wanted != "pending" && wanted != "not_ready" && wanted != "generated" && wanted != "cancelled")
            throw invalid("status", "The selected status is invalid.");
        const std::vector<SaleView> sales = store.read([&](Db& db) { return b2b_of_period(db, c.user(), p); });
        json rows = json::array();
        // The keys are the four results of status_of plus total. A new status needs a key here, or
        // get on the null member would throw.
        json summary = {{"total", 0}, {"pending", 0}, {"not_ready", 0}, {"generated", 0}, {"cancelled", 0}};
        for (const SaleView& v : sales) {
            const std::vector<std::string> errors = problems(v);
            const std::string status = status_of(v, errors);
            summary["total"] = summary["total"].get<int64_t>() + 1;
            summary[status] = summary[status].get<int64_t>() + 1;
            // The counts above come before this filter, so the summary covers the whole period
            // while rows, and the total made from them, cover the wanted status.
            if (!wanted.empty() && status != wanted) continue;
            std::string customer = einvoice_text_of(v.parties.buyer, "name");
            rows.push_back({{"id", v.id},
                            {"invoice_no", einvoice_text_of(v.sale, "invoice_no")},
                            {"bill_date", einvoice_text_of(v.sale, "bill_date")},
                            {"customer_name", customer},
                            {"customer_gstin", upper(einvoice_trimmed(einvoice_text_of(v.parties.buyer, "gstin")))},
                            {"taxable_amount", money_of(v.sale, "taxable_amount")},
                            {"net_amount", money_of(v.sale, "net_amount")},
                            {"status", status},
                            {"ack_no", einvoice_text_of(v.state, "ack_no")},
                            {"eway_bill_no", einvoice_text_of(v.state["eway"], "eway_bill_no")},
                            {"errors", errors}});
        }
        const int64_t total = static_cast<int64_t>(rows.size());
        return json{{"data", rows}, {"summary", summary}, {"total", total}, {"from", p.from}, {"to", p.to}};
    });

    // The period's invoices waiting for an IRN, as one file for the portal's bulk upload.
    router.get("/einvoice/export", Access::rights(kEinvoiceManagers), [&store, clock](Call& c) {
        const Period p = period_of(c.req, clock.now().today);
        const std::vector<SaleView> sales = store.read([&](Db& db) { return b2b_of_period(db, c.user(), p); });
        // Invoices that are not_ready, generated or cancelled are left out; with none pending the
        // file is an empty array.
        json list = json::array();
        for (const SaleView& v : sales)
            if (status_of(v, problems(v)) == "pending") list.push_back(gst::einvoice_json(v.sale, v.parties));
        send_file(c, "einvoices-" + p.from + "-to-" + p.to + ".json", list);
        return json();
    });
}

// Every mode but "api" means manual. api_mode reads the setting with the lowest id, so a further
// row with a higher id for the same company would have no effect.
void seed_einvoice_settings(Db& db, int64_t company, const std::string& mode, const std::string& now) {
    const json body = {{"provider", mode == "api" ? "gsp_http" : "manual"}};
    db.prepare(
          "INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
          "VALUES ('einvoice_settings', ?, NULL, ?, ?, ?)")
        .bind(1, company)
        .bind(2, to_text(body))
        .bind(3, now)
        .bind(4, now)
        .run();
}

}  // namespace devserver
