/*
 * Moves stock between two branches of a company through a transfer record whose status runs from
 * draft through requested, approved and dispatched to received or partially received, with
 * rejected and cancelled as ends. The rules on status, right and branch live in allowed(), which
 * guards the changes through require() and also fills the `can` flags of the answers. A change
 * loads the record, checks it, alters the JSON body in memory and stores it within one write.
 * Stock moves at two points only: dispatch_lines takes it from the sending branch's batches, and
 * receive_lines books it into the receiving branch and writes off what was lost.
 */
#include "rules/transfers.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>

#include "collections.h"
#include "rules/stock.h"
#include "rules/stock_docs.h"

namespace devserver {

namespace {

// The routes for reading, editing and acting admit holders of these rights; which of them an
// action really needs is decided later by require().
const std::vector<std::string> kTransfersReaders = {"transfers.request", "transfers.approve", "transfers.receive"};
// The names answered in `can`. "edit" is the PUT route and the others are action routes of the
// same name, so a new action needs an entry here and a rule in allowed().
const char* const kActions[] = {"edit", "submit", "reject", "approve", "dispatch", "receive", "cancel"};

int64_t int_member(const json& body, const char* name) {
    auto it = body.find(name);
    return it != body.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

double transfers_settle(double v) { return std::round(v * 1e6) / 1e6; }

// Whether the user may take the action on the transfer now, by status, right and the
// active branch.
bool allowed(const json& t, const Principal& who, const std::string& action, bool ignore_status = false) {
    const std::string status = stored_text(t, "status");
    const int64_t from = int_member(t, "from_branch_id"), to = int_member(t, "to_branch_id");
    const int64_t here = who.branch_id;
    // With ignore_status the status test passes and just right and branch count, which lets
    // require() tell the two kinds of refusal apart.
    auto in = [&](std::initializer_list<const char*> statuses) {
        if (ignore_status) return true;
        for (const char* s : statuses)
            if (status == s) return true;
        return false;
    };
    // A draft belongs to the branch that made it, which may be the receiving one. The other branch
    // sees it but can neither edit nor submit it.
    if (action == "edit" || action == "submit")
        return in({"draft"}) && who.can("transfers.request") && here == int_member(t, "created_branch_id");
    // The sending branch decides, since it is its stock that will leave.
    if (action == "approve" || action == "reject") return in({"requested"}) && who.can("transfers.approve") && here == from;
    if (action == "dispatch")
        return in({"approved"}) && (who.can("transfers.approve") || who.can("transfers.request")) && here == from;
    if (action == "receive") return in({"dispatched"}) && who.can("transfers.receive") && here == to;
    // Either end may cancel, but only before dispatch: afterwards the stock has left its batches,
    // and this action moves none back.
    if (action == "cancel")
        return in({"draft", "requested", "approved"}) && (who.can("transfers.request") || who.can("transfers.approve")) &&
               (here == from || here == to);
    return false;
}

// 403 without the right or in the wrong branch, 422 in the wrong status.
void require(const json& t, const Principal& who, const std::string& action) {
    // The order matters. Once the first test has passed, right and branch are settled, so the
    // second can fail on the status alone and its message is true.
    if (!allowed(t, who, action, true)) throw ApiError(403, "You do not have permission for this action.");
    if (!allowed(t, who, action)) throw ApiError(422, "This transfer is " + stored_text(t, "status") + ".");
}

// Null stands both for a step nobody has taken yet (id 0) and for a user who is not found.
json transfers_user_name(Db& db, int64_t id) {
    if (!id) return nullptr;
    auto s = db.prepare("SELECT name FROM users WHERE id = ?");
    s.bind(1, id);
    return s.step() ? json{{"name", s.text(0)}} : json(nullptr);
}

// Copies a fixed choice of members, so other branch settings do not reach the answer. A member the
// branch lacks is null.
json branch_of(Db& db, int64_t company, int64_t id) {
    const auto b = stored_record(db, "branches", company, id);
    if (!b) return nullptr;
    json out = {{"id", id}};
    for (const char* m : {"name", "code", "address", "phone", "gstin", "drug_licence_no"}) out[m] = b->body.value(m, json());
    return out;
}

// The quantity a line stands for before dispatch: approved, else requested.
double planned(const json& line) {
    // An approved 0 is a number and counts as 0; just a null or missing approval falls back to the
    // requested quantity.
    return line.contains("qty_approved") && line["qty_approved"].is_number() ? line["qty_approved"].get<double>()
                                                                              : stored_number(line, "qty_requested");
}

// Works because checked_lines and dispatch_lines copy the batch's rate members onto the line, so a
// line can be valued like a batch, at the rates it held then.
double line_rate(const json& line) { return batch_value_rate(line); }

// From dispatch on, the dispatched quantities are the true ones and planned() no longer applies.
bool moved_out(const json& t) {
    const std::string s = stored_text(t, "status");
    return s == "dispatched" || s == "received" || s == "partially_received";
}

// Builds the answer from a copy of the stored body, as seen by the given user: direction and `can`
// depend on the active branch. With `full` false it gives a list row without the lines.
json transfer_json(Db& db, const Principal& who, const StoredRecord& rec, bool full) {
    const json& t = rec.body;
    json out = t;
    // The counter for new line ids is internal bookkeeping and stays out of the answer.
    out.erase("next_line");
    out["id"] = rec.id;
    const int64_t from = int_member(t, "from_branch_id"), to = int_member(t, "to_branch_id");
    out["direction"] = from == who.branch_id ? "outgoing" : "incoming";
    out["from_branch"] = branch_of(db, who.company_id, from);
    out["to_branch"] = branch_of(db, who.company_id, to);
    for (const auto& [member, id] : {std::pair{"creator", "creator_id"}, std::pair{"requester", "requester_id"},
                                     std::pair{"approver", "approver_id"}, std::pair{"dispatcher", "dispatcher_id"},
                                     std::pair{"receiver", "receiver_id"}})
        out[member] = transfers_user_name(db, int_member(t, id));
    // These sums are taken over the stored lines in both forms, so a list row shows the same
    // totals as the full answer.
    double requested = 0, dispatched = 0, received = 0, value = 0, dispatched_value = 0;
    const bool out_already = moved_out(t);
    json items = json::array();
    for (const auto& line : t.value("items", json::array())) {
        requested += stored_number(line, "qty_requested");
        dispatched += stored_number(line, "qty_dispatched");
        received += stored_number(line, "qty_received");
        dispatched_value += stored_number(line, "qty_dispatched") * line_rate(line);
        // Before dispatch a line of 10 requested, 8 approved at rate 5 is worth 40; if 6 were
        // dispatched it would be worth 30 from then on.
        value += (out_already ? stored_number(line, "qty_dispatched") : planned(line)) * line_rate(line);
        // List rows stop here, which saves an item lookup for each line of each transfer.
        if (!full) continue;
        json l = line;
        const auto item = stored_record(db, "items", who.company_id, int_member(line, "item_id"));
        // The id is kept even if the item record is gone; its name and the other members are null
        // then.
        l["item"] = {{"id", int_member(line, "item_id")}};
        for (const char* m : {"name", "pack_size", "hsn_code"}) l["item"][m] = item ? item->body.value(m, json()) : json();
        items.push_back(std::move(l));
    }
    const size_t lines = t.value("items", json::array()).size();
    out["items_count"] = lines;
    out["dispatched_value"] = paise(dispatched_value);
    out["totals"] = {{"lines", lines}, {"qty_requested", transfers_settle(requested)}, {"qty_dispatched", transfers_settle(dispatched)},
                     {"qty_received", transfers_settle(received)}, {"value", paise(value)}};
    out["loss_value"] = stored_number(t, "loss_value");
    json can = json::object();
    // Asks the same function that require() uses, status included, so the flags agree with what a
    // request made now would meet.
    for (const char* a : kActions) can[a] = allowed(t, who, a);
    out["can"] = can;
    if (full) {
        out["items"] = std::move(items);
        auto s = db.prepare("SELECT name, json_extract(profile, '$.legal_name'), json_extract(profile, '$.gstin') "
                            "FROM companies WHERE id = ?");
        s.bind(1, who.company_id);
        if (s.step())
            out["company"] = {{"name", s.text(0)}, {"legal_name", s.is_null(1) ? json() : json(s.text(1))},
                              {"gstin", s.is_null(2) ? json() : json(s.text(2))}};
    } else {
        // The copied body still holds the raw lines; a list row drops them after they have been
        // counted.
        out.erase("items");
    }
    return out;
}

// The transfer touching the active branch, or 404.
StoredRecord transfer_of(Db& db, const Principal& who, int64_t id) {
    // A transfer between two other branches gets the same 404 as one that does not exist, so the
    // answer does not reveal it.
    auto t = stored_record(db, "transfers", who.company_id, id);
    if (!t || (int_member(t->body, "from_branch_id") != who.branch_id && int_member(t->body, "to_branch_id") != who.branch_id))
        throw ApiError(404, "Transfer not found.");
    // Ensures an array, because later code loops over and indexes t["items"] without checking it
    // again.
    if (!t->body["items"].is_array()) t->body["items"] = json::array();
    return *t;
}

// Text of at most `limit` characters, trimmed; null when empty. Collects errors.
json transfers_optional_text(const json& body, const std::string& field, size_t limit, json& errors) {
    // The field may be a path: for "items.2.remarks" the member "remarks" is looked up in the
    // given object, while errors are filed under the whole path.
    auto it = body.find(field.substr(field.rfind('.') + 1));
    if (it == body.end() || it->is_null()) return nullptr;
    if (!it->is_string()) {
        errors[field].push_back("The " + field.substr(field.rfind('.') + 1) + " must be text.");
        return nullptr;
    }
    std::string s = *it;
    // Blank text comes out empty: the first erase removes everything, and the second then starts
    // at npos + 1, which is 0, and has nothing to remove.
    s.erase(0, s.find_first_not_of(" \t\r\n"));
    s.erase(s.find_last_not_of(" \t\r\n") + 1);
    if (s.size() > limit) errors[field].push_back("At most " + std::to_string(limit) + " characters.");
    return s.empty() ? json() : json(s);
}

// Checks collect their errors first and call this once, so the user gets them together. The first
// message becomes the headline; without errors it does nothing.
void raise(const json& errors) {
    if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
}

// The limit also keeps transfers_settle exact enough: 1e9 times 1e6 is 1e15, still below 2^53, up
// to which a double holds every whole number.
bool finite_number(const json& v) { return v.is_number() && std::isfinite(v.get<double>()) && std::abs(v.get<double>()) <= 1e9; }

// The lines of a body, checked against the company's items and the sending branch's batches.
json checked_lines(Db& db, const Principal& who, const json& body, int64_t from_branch, json& errors, int64_t& next_line) {
    // Reports problems in `errors` and still returns lines, some perhaps incomplete, so the caller
    // must call raise() before storing them. next_line is advanced for each line built, and the
    // caller must store it with the lines.
    json lines = json::array();
    const json items = body.value("items", json());
    if (!items.is_array() || items.empty()) {
        errors["items"].push_back("Add at least one item.");
        return lines;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        // Errors are keyed by position in the sent array, such as "items.2.quantity", so a form
        // can show them at the right row.
        const std::string at = "items." + std::to_string(i) + ".";
        const json& in = items[i];
        if (!in.is_object()) {
            errors[at + "item_id"].push_back("Choose an item.");
            continue;
        }
        const auto item = stored_record(db, "items", who.company_id, int_member(in, "item_id"));
        if (!item) {
            errors[at + "item_id"].push_back("Choose an item.");
            continue;
        }
        // A bad quantity does not skip the line, so errors in its remarks and batch are reported
        // in the same answer.
        const json qty = in.value("quantity", json());
        if (!finite_number(qty) || qty.get<double>() <= 0) errors[at + "quantity"].push_back("Every line needs a quantity.");
        // Price and rates start from the item and are replaced when a batch is known. A null
        // qty_approved means nobody has decided yet, which planned() tells apart from an approved
        // 0.
        json line = {{"id", next_line++},
                     {"item_id", item->id},
                     {"batch_id", nullptr},
                     {"batch_no", nullptr},
                     {"expiry_date", nullptr},
                     {"mrp", stored_number(item->body, "mrp")},
                     {"purchase_rate", stored_number(item->body, "purchase_rate")},
                     {"effective_rate", stored_number(item->body, "purchase_rate")},
                     {"qty_requested", finite_number(qty) ? transfers_settle(qty.get<double>()) : 0.0},
                     {"qty_approved", nullptr},
                     {"qty_dispatched", 0},
                     {"qty_received", 0},
                     {"qty_damaged", 0},
                     {"qty_short", 0}};
        line["remarks"] = transfers_optional_text(in, at + "remarks", 255, errors);
        // Null leaves the batch open; dispatch_lines then picks by expiry.
        const json batch_id = in.value("batch_id", json());
        if (!batch_id.is_null()) {
            const auto batch = batch_id.is_number_integer()
                                   ? stored_record(db, "batches", who.company_id, batch_id.get<int64_t>())
                                   : std::nullopt;
            // The batch must lie in the sending branch and hold this very item. Otherwise dispatch
            // would find no stock for the line, since it searches that branch and item.
            if (!batch || batch->branch_id != from_branch || int_member(batch->body, "item_id") != item->id) {
                errors[at + "batch_id"].push_back("The batch is not this item's in the sending branch.");
            } else {
                // From here the line carries the batch's own number, expiry, price and rates in
                // place of the item's defaults.
                line["batch_id"] = batch->id;
                for (const char* m : {"batch_no", "expiry_date"}) line[m] = batch->body.value(m, json());
                for (const char* m : {"mrp", "purchase_rate"}) line[m] = stored_number(batch->body, m);
                line["effective_rate"] = batch_value_rate(batch->body);
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// A text missing from the body is stored as null, so an edit has to send reason and notes again to
// keep them.
void take_texts(json& t, const json& body, json& errors) {
    t["reason"] = transfers_optional_text(body, "reason", 255, errors);
    t["notes"] = transfers_optional_text(body, "notes", 1000, errors);
}

// A batch as read at one moment; the quantity is a copy and does not follow later moves.
struct BatchStock {
    int64_t id;
    double quantity;
    json body;
};

// The item's batches with stock in the branch, earliest expiry first (no expiry last).
std::vector<BatchStock> branch_batches(Db& db, int64_t company, int64_t branch, int64_t item) {
    // The IS NULL test yields 0 for dated batches and 1 for undated ones, which puts the undated
    // last. The id settles equal dates, so the choice is repeatable.
    auto s = db.prepare(
        "SELECT id, body FROM records WHERE collection = 'batches' AND company_id = ? AND branch_id = ? "
        "AND json_extract(body, '$.item_id') = ? AND COALESCE(json_extract(body, '$.quantity'), 0) > 0 "
        "ORDER BY json_extract(body, '$.expiry_date') IS NULL, json_extract(body, '$.expiry_date'), id");
    s.bind(1, company).bind(2, branch).bind(3, item);
    std::vector<BatchStock> out;
    while (s.step()) {
        // Parsing reports failure through its result instead of throwing, and a body that is not
        // an object is replaced by an empty one so that the member lookups below work.
        json body = json::parse(s.text(1), nullptr, false);
        if (!body.is_object()) body = json::object();
        out.push_back({s.int64(0), stored_number(body, "quantity"), std::move(body)});
    }
    return out;
}

// Drops the decimal part of whole quantities for messages: 5.0 reads "5" and 2.5 reads "2.5".
std::string transfers_number_text(double v) {
    std::string s = json(v == std::floor(v) ? json(static_cast<int64_t>(v)) : json(v)).dump();
    return s;
}

// The quantity is signed: dispatch passes a negative one for stock going out, receiving a positive
// one for stock coming in. The reference ties the move back to its transfer.
StockMove move_of(const Principal& who, int64_t transfer_id, const std::string& no, int64_t batch, const char* type,
                  double quantity, double rate) {
    StockMove m;
    m.company_id = who.company_id;
    m.batch_id = batch;
    m.type = type;
    m.quantity = quantity;
    m.rate = rate;
    m.reason = "Transfer " + no;
    m.reference_type = "transfer";
    m.reference_id = transfer_id;
    m.user_id = who.user_id;
    return m;
}

// Sends the approved quantities out of the sending branch. Automatic lines take the
// earliest expiry first and split over batches where one falls short; too little stock of
// an item refuses the whole dispatch (the caller's transaction rolls back).
void dispatch_lines(Db& db, const Principal& who, StoredRecord& rec, const std::string& now) {
    json& t = rec.body;
    const std::string no = stored_text(t, "transfer_no");
    const int64_t from = int_member(t, "from_branch_id");
    int64_t next_line = int_member(t, "next_line");
    StockLedger ledger(db);
    // Lines are copied and the new list is built beside the old one, since splitting adds lines
    // while the old list is still being walked.
    json out = json::array();
    for (json line : t["items"]) {
        // A line approved at 0 stays on the transfer with nothing dispatched and moves no stock.
        const double need = transfers_settle(planned(line));
        line["qty_dispatched"] = 0;
        if (need <= 0) {
            out.push_back(line);
            continue;
        }
        const int64_t item = int_member(line, "item_id");
        const auto item_rec = stored_record(db, "items", who.company_id, item);
        const std::string name = item_rec ? stored_text(item_rec->body, "name") : "item " + std::to_string(item);
        std::vector<BatchStock> batches;
        // A line with a chosen batch may draw on that batch alone. If the batch has no stock left
        // the list is empty, and the check below refuses instead of turning to another batch.
        if (line["batch_id"].is_number_integer()) {
            for (auto& b : branch_batches(db, who.company_id, from, item))
                if (b.id == line["batch_id"].get<int64_t>()) batches.push_back(b);
        } else {
            // The batches are read again for each line, because an earlier line may have drawn on
            // the same ones.
            batches = branch_batches(db, who.company_id, from, item);
        }
        double available = 0;
        for (const auto& b : batches) available += b.quantity;
        // Checked before this line's first move. Both sides are rounded, so a sum such as 0.1 +
        // 0.2 covers a need of 0.3.
        if (transfers_settle(available) < need)
            throw invalid("items", "Not enough stock of " + name + " to dispatch: " + transfers_number_text(transfers_settle(available)) +
                                       " available, " + transfers_number_text(need) + " needed.");
        double left = need;
        bool first = true;
        // With 12 needed and batches of 5 and 10, the first pass takes 5 and leaves 7, the second
        // takes 7 and leaves 0, and the loop ends. The check above guarantees that the batches
        // suffice.
        for (const auto& b : batches) {
            if (left <= 0) break;
            const double take = transfers_settle(std::min(left, b.quantity));
            left = transfers_settle(left - take);
            json part = line;
            // The first part keeps the line's id and its requested and approved quantities.
            // Further parts get new ids and zeros there, so the requested total is not counted
            // twice, and `split_from` names the original line.
            if (!first) {
                part["id"] = next_line++;
                part["qty_requested"] = 0;
                part["qty_approved"] = 0;
                part["split_from"] = line["id"];
            }
            first = false;
            part["batch_id"] = b.id;
            // The part takes its details from the batch actually used, which for an automatic line
            // was unknown until now. Receiving later values the line and finds its batch by these
            // members.
            for (const char* m : {"batch_no", "expiry_date"}) part[m] = b.body.value(m, json());
            for (const char* m : {"mrp", "purchase_rate"}) part[m] = stored_number(b.body, m);
            part["effective_rate"] = batch_value_rate(b.body);
            part["qty_dispatched"] = take;
            ledger.move(move_of(who, rec.id, no, b.id, "transfer_out", -take, batch_value_rate(b.body)), now);
            out.push_back(std::move(part));
        }
    }
    // Replaced after the loop, since the loop walks the old array. The counter is stored with it
    // so that no later line repeats an id.
    t["items"] = std::move(out);
    t["next_line"] = next_line;
}

// The batch of the receiving branch that takes in a dispatched line: the ledger's batch
// rule (same number, expiry month and MRP, else a new batch) with the sending batch's prices.
int64_t receiving_batch(Db& db, const Principal& who, int64_t branch, const json& line, const std::string& now) {
    // Number, expiry, MRP and cost come from the dispatched line, so they are those of the moment
    // of dispatch, even if the sending batch has changed since.
    BatchFacts facts;
    facts.company_id = who.company_id;
    facts.branch_id = branch;
    facts.item_id = int_member(line, "item_id");
    facts.batch_no = stored_text(line, "batch_no");
    facts.expiry_date = stored_text(line, "expiry_date");
    facts.mrp = stored_number(line, "mrp");
    facts.cost = line_rate(line);
    facts.purchase_rate = stored_number(line, "purchase_rate");
    // The line does not carry these three, so they are read from the sending batch as it is now.
    // If that batch is gone they keep their defaults.
    if (const auto source = stored_record(db, "batches", who.company_id, int_member(line, "batch_id"))) {
        facts.sale_rate = stored_number(source->body, "sale_rate");
        facts.gst_rate = stored_number(source->body, "gst_rate");
        facts.supplier_id = int_member(source->body, "supplier_id");
    }
    return find_or_make_batch(db, facts, now).id;
}

// Takes in what was dispatched and writes off what was damaged or did not arrive:
// 0 <= received + damaged <= dispatched on every line; short is the rest.
void receive_lines(Db& db, const Principal& who, StoredRecord& rec, const json& body, const std::string& now) {
    // Runs in two passes: the first only checks and collects the counts, the second books stock
    // and updates the lines. No move is made until the whole body has been accepted.
    const json items = body.value("items", json());
    if (!items.is_array()) throw invalid("items", "Send what arrived of every line.");
    json& t = rec.body;
    json errors = json::object();
    // The counts for one transfer line, kept at that line's index. `sent` tells a reported 0 from
    // a line the body left out.
    struct Count {
        double received = 0, damaged = 0;
        json remarks;
        bool sent = false;
    };
    std::vector<Count> counts(t["items"].size());
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string at = "items." + std::to_string(i) + ".";
        // Finds the transfer line by id, since the body may list the lines in another order.
        // Reaching the end means no match, which is also what an entry that is not an object
        // gives.
        size_t k = 0;
        while (k < t["items"].size() && !(items[i].is_object() && int_member(t["items"][k], "id") == int_member(items[i], "id"))) ++k;
        if (k == t["items"].size()) {
            errors[at + "id"].push_back("This line is not on the transfer.");
            continue;
        }
        const double dispatched = stored_number(t["items"][k], "qty_dispatched");
        // A missing count is 0. With 10 dispatched, 7 received and 2 damaged are accepted, while 9
        // and 2 are refused because they add up to 11.
        const json received = items[i].value("qty_received", json(0)), damaged = items[i].value("qty_damaged", json(0));
        if (!finite_number(received) || !finite_number(damaged) || received.get<double>() < 0 || damaged.get<double>() < 0 ||
            transfers_settle(received.get<double>() + damaged.get<double>()) > dispatched) {
            errors[at + "qty_received"].push_back("Received and damaged must be from 0 to the dispatched " + transfers_number_text(dispatched) + ".");
            continue;
        }
        // Entries with the same id overwrite each other, so the later one counts.
        counts[k] = {transfers_settle(received.get<double>()), transfers_settle(damaged.get<double>()), transfers_optional_text(items[i], at + "remarks", 255, errors), true};
    }
    // Silence is not taken as a loss: a dispatched line must be reported even if nothing arrived.
    // Lines with nothing dispatched may be left out.
    for (size_t k = 0; k < counts.size(); ++k)
        if (!counts[k].sent && stored_number(t["items"][k], "qty_dispatched") > 0)
            errors["items"].push_back("Send what arrived of every dispatched line.");
    raise(errors);

    const std::string no = stored_text(t, "transfer_no");
    const int64_t to = int_member(t, "to_branch_id");
    StockLedger ledger(db);
    double loss = 0;
    for (size_t k = 0; k < counts.size(); ++k) {
        json& line = t["items"][k];
        const double dispatched = stored_number(line, "qty_dispatched");
        // Continuing 10 dispatched, 7 received, 2 damaged: 3 are lost to stock, and the 1 that was
        // not damaged is short.
        const double lost = transfers_settle(dispatched - counts[k].received);
        line["qty_received"] = counts[k].received;
        line["qty_damaged"] = counts[k].damaged;
        line["qty_short"] = transfers_settle(lost - counts[k].damaged);
        // An empty remark keeps the one written with the request instead of erasing it.
        if (counts[k].sent) line["remarks"] = counts[k].remarks.is_null() ? line.value("remarks", json()) : counts[k].remarks;
        // Nothing left the sending branch for this line, so no batch is looked up or made for it.
        if (dispatched <= 0) continue;
        const double rate = line_rate(line);
        const int64_t batch = receiving_batch(db, who, to, line, now);
        line["received_batch_id"] = batch;
        // The full dispatched quantity is booked in and the loss booked out of the same batch: 10
        // in and 3 out leave the 7 received. The incoming move thus mirrors the outgoing one, and
        // the loss shows as a move of its own.
        ledger.move(move_of(who, rec.id, no, batch, "transfer_in", dispatched, rate), now);
        if (lost > 0) {
            ledger.move(move_of(who, rec.id, no, batch, "damage", -lost, rate), now);
            loss += lost * rate;
        }
    }
    t["loss_value"] = paise(loss);
    // The quantities are compared as well, because a loss of goods with a rate of 0 adds nothing
    // to the loss value and would otherwise pass as fully received.
    t["status"] = loss > 0 || std::any_of(t["items"].begin(), t["items"].end(),
                                          [](const json& l) { return stored_number(l, "qty_received") < stored_number(l, "qty_dispatched"); })
                      ? "partially_received"
                      : "received";
}

}  // namespace

// The handlers run after this function has returned. They hold the store by reference, so it must
// outlive the router's use of them; the clock is copied.
void register_transfers(Router& router, Store& store, Clock clock) {
    const Access readers = Access::rights(kTransfersReaders);

    router.get("/transfers", readers, [&store](Call& c) {
        const Principal& who = c.user();
        const std::string direction = c.req.get_param_value("direction");
        const std::string status = c.req.get_param_value("status");
        const std::string search = c.req.get_param_value("search");
        if (!direction.empty() && direction != "incoming" && direction != "outgoing")
            throw invalid("direction", "The direction is incoming or outgoing.");
        // Reads a whole number from 1 to `top`, or the fallback if the parameter is absent. Failed
        // parsing and a value out of range both reach the throw, which stands outside the try so
        // that the catch-all cannot swallow it.
        auto number = [&](const char* name, int64_t fallback, int64_t top) {
            const std::string v = c.req.get_param_value(name);
            if (v.empty()) return fallback;
            try {
                const int64_t n = std::stoll(v);
                if (n >= 1 && n <= top) return n;
            } catch (...) {
            }
            throw invalid(name, std::string("The ") + name + " must be a whole number from 1.");
        };
        const int64_t page = number("page", 1, 1000000), per_page = number("per_page", 25, 200);
        const bool desc = c.req.get_param_value("dir") != "asc";
        return store.read([&](Db& db) {
            // Goes by the branches in the body and not by the record's own branch, which is the
            // one that created it and may be either end.
            std::string where =
                "collection = 'transfers' AND company_id = :company AND "
                "(json_extract(body, '$.from_branch_id') = :branch OR json_extract(body, '$.to_branch_id') = :branch)";
            if (direction == "outgoing") where += " AND json_extract(body, '$.from_branch_id') = :branch";
            if (direction == "incoming") where += " AND json_extract(body, '$.to_branch_id') = :branch";
            if (!status.empty()) where += " AND json_extract(body, '$.status') = :status";
            if (!search.empty()) where += " AND json_extract(body, '$.transfer_no') LIKE :search ESCAPE '\\'";
            // Escapes the LIKE wildcards so that they are searched for literally: "5_1" becomes
            // "%5\_1%" and does not match "5X1".
            std::string like = "%";
            for (char ch : search) {
                if (ch == '%' || ch == '_' || ch == '\\') like += '\\';
                like += ch;
            }
            like += "%";
            // The count and the page share one condition and one set of values, so the total fits
            // the rows.
            auto bind = [&](Stmt& s) {
                s.bind(":company", who.company_id).bind(":branch", who.branch_id).bind(":status", status).bind(":search", like);
            };
            auto count = db.prepare("SELECT COUNT(*) FROM records WHERE " + where);
            bind(count);
            count.step();
            const int64_t total = count.int64(0);
            auto s = db.prepare("SELECT id, branch_id, body FROM records WHERE " + where + " ORDER BY id " +
                                (desc ? "DESC" : "ASC") + " LIMIT :limit OFFSET :offset");
            bind(s);
            s.bind(":limit", per_page).bind(":offset", (page - 1) * per_page);
            json rows = json::array();
            while (s.step()) {
                StoredRecord r;
                r.id = s.int64(0);
                json body = json::parse(s.text(2), nullptr, false);
                if (body.is_object()) r.body = std::move(body);
                rows.push_back(transfer_json(db, who, r, false));
            }
            // Rounds up: 51 transfers at 25 a page give (51 + 24) / 25 = 3. With none the answer
            // is still page 1.
            return json{{"data", rows}, {"total", total}, {"last_page", std::max<int64_t>(1, (total + per_page - 1) / per_page)}};
        });
    });

    router.get("/transfers/in-transit", readers, [&store](Call& c) {
        const Principal& who = c.user();
        return store.read([&](Db& db) {
            auto s = db.prepare("SELECT id, body FROM records WHERE collection = 'transfers' AND company_id = ?");
            s.bind(1, who.company_id);
            json incoming = {{"count", 0}, {"value", 0.0}}, outgoing = {{"count", 0}, {"value", 0.0}};
            int64_t pending = 0, to_dispatch = 0;
            while (s.step()) {
                json t = json::parse(s.text(1), nullptr, false);
                if (!t.is_object()) continue;
                const int64_t from = int_member(t, "from_branch_id"), to = int_member(t, "to_branch_id");
                if (from != who.branch_id && to != who.branch_id) continue;
                const std::string status = stored_text(t, "status");
                // Goods are on the way only between dispatch and receipt, so they are valued by
                // the dispatched quantities.
                if (status == "dispatched") {
                    double value = 0;
                    for (const auto& l : t.value("items", json::array())) value += stored_number(l, "qty_dispatched") * line_rate(l);
                    json& side = to == who.branch_id ? incoming : outgoing;
                    side["count"] = side["count"].get<int64_t>() + 1;
                    side["value"] = paise(side["value"].get<double>() + value);
                }
                // The two work counts concern the sending branch, which has to approve and
                // dispatch; a transfer coming in does not add to them.
                if (status == "requested" && from == who.branch_id) ++pending;
                if (status == "approved" && from == who.branch_id) ++to_dispatch;
            }
            return json{{"data", {{"incoming", incoming}, {"outgoing", outgoing}, {"pending_approval", pending},
                                  {"to_dispatch", to_dispatch}}}};
        });
    });

    router.get("/transfers/branch-stock", Access::rights({"transfers.request"}), [&store](Call& c) {
        const Principal& who = c.user();
        int64_t branch = 0, item = 0;
        try {
            branch = std::stoll(c.req.get_param_value("branch_id"));
            item = std::stoll(c.req.get_param_value("item_id"));
        } catch (...) {
            // std::stoll throws on empty or non-numeric text, so a bad branch_id or item_id ends
            // here as well.
            throw ApiError(404, "Branch not found.");
        }
        return store.read([&](Db& db) {
            // The branch may be any of the company's, not just the active one, since a requester
            // needs to see what another branch could send.
            if (!stored_record(db, "branches", who.company_id, branch)) throw ApiError(404, "Branch not found.");
            json batches = json::array();
            for (const auto& b : branch_batches(db, who.company_id, branch, item))
                batches.push_back({{"id", b.id}, {"batch_no", b.body.value("batch_no", json())},
                                   {"expiry_date", b.body.value("expiry_date", json())}, {"quantity", b.quantity}});
            return json{{"data", {{"batches", batches}}}};
        });
    });

    router.get("/transfers/(\\d+)", readers, [&store](Call& c) {
        const int64_t id = c.id();
        return store.read([&](Db& db) { return json{{"data", transfer_json(db, c.user(), transfer_of(db, c.user(), id), true)}}; });
    });

    router.post("/transfers", Access::rights({"transfers.request"}), [&store, clock](Call& c) {
        const json body = c.body();
        const Principal& who = c.user();
        const ShopTime at = clock.now();
        const std::string now = iso_time(at.t);
        const int64_t id = store.write([&](Db& db) {
            json errors = json::object();
            const int64_t from = int_member(body, "from_branch_id"), to = int_member(body, "to_branch_id");
            // An unknown or inactive branch is refused; a branch without the `is_active` member
            // counts as active.
            for (const auto& [field, id] : {std::pair{"from_branch_id", from}, std::pair{"to_branch_id", to}}) {
                const auto b = stored_record(db, "branches", who.company_id, id);
                if (!b || !stored_flag(b->body, "is_active", true)) errors[field].push_back("Choose a branch of the company.");
            }
            // These two checks wait until both branches are valid, so that two missing ids, both
            // read as 0, are not also reported as being the same branch.
            if (errors.empty() && from == to) errors["to_branch_id"].push_back("Choose another branch.");
            if (errors.empty() && from != who.branch_id && to != who.branch_id)
                errors["from_branch_id"].push_back("A transfer starts or ends at this branch.");
            int64_t next_line = 1;
            // Just a JSON true for `submit` skips the draft; the text "true" or the number 1
            // leaves it a draft.
            json t = {{"status", body.value("submit", json(false)) == json(true) ? "requested" : "draft"},
                      {"from_branch_id", from},
                      {"to_branch_id", to},
                      {"created_branch_id", who.branch_id},
                      {"creator_id", who.user_id},
                      {"created_at", now},
                      {"vehicle_no", nullptr},
                      {"transporter", nullptr},
                      {"loss_value", 0}};
            take_texts(t, body, errors);
            t["items"] = checked_lines(db, who, body, from, errors, next_line);
            raise(errors);
            t["next_line"] = next_line;
            // Taken after raise(), so a refused body never asks for a number, and within the same
            // write that stores the transfer.
            t["transfer_no"] = next_document_no(db, "transfers", who.company_id, "transfer_no", "TRF", at.today.substr(0, 4), 6);
            // Creating and submitting in one step leaves the same marks as the submit action does
            // later.
            if (t["status"] == "requested") {
                t["requested_at"] = now;
                t["requester_id"] = who.user_id;
            }
            // The record is filed under the creating branch, even when that is the receiving end.
            return insert_branch_record(db, "transfers", who.company_id, who.branch_id, t, now);
        });
        c.status = 201;
        return json{{"data", {{"id", id}}}};
    });

    router.put("/transfers/(\\d+)", readers, [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const Principal& who = c.user();
        return store.write([&](Db& db) {
            StoredRecord rec = transfer_of(db, who, id);
            require(rec.body, who, "edit");
            json errors = json::object();
            int64_t next_line = int_member(rec.body, "next_line");
            take_texts(rec.body, body, errors);
            // The branches are not read from the body, so an edit cannot change them; batches are
            // checked against the stored sending branch.
            rec.body["items"] = checked_lines(db, who, body, int_member(rec.body, "from_branch_id"), errors, next_line);
            // Up to here only the copy in memory has changed, so a refusal leaves the stored
            // transfer as it was.
            raise(errors);
            rec.body["next_line"] = next_line;
            store_body(db, rec.id, rec.body, iso_time(clock()));
            return json{{"data", transfer_json(db, who, rec, true)}};
        });
    });

    // The actions: each checks the table, changes the transfer in one write transaction
    // and answers it as the user now sees it.
    auto action = [&router, &store, clock](const std::string& name,
                                            std::function<void(Db&, const Principal&, StoredRecord&, const json&, const std::string&)> apply) {
        // The name and the function are captured by value, since the handler outlives the call
        // that registers it.
        router.post("/transfers/(\\d+)/" + name, Access::rights(kTransfersReaders), [&store, clock, name, apply](Call& c) {
            const int64_t id = c.id();
            const json body = c.body();
            const Principal& who = c.user();
            const std::string now = iso_time(clock());
            return store.write([&](Db& db) {
                // The status is read, checked and changed inside the same write. A second dispatch
                // of the same transfer thus finds it already dispatched and is refused before it
                // moves stock.
                StoredRecord rec = transfer_of(db, who, id);
                require(rec.body, who, name);
                // Alters just the record in memory, apart from stock moves; store_body below makes
                // the change last. If it throws, that line is not reached.
                apply(db, who, rec, body, now);
                store_body(db, rec.id, rec.body, now);
                return json{{"data", transfer_json(db, who, rec, true)}};
            });
        });
    };
    // The shared last step of an action: the new status together with when and by whom. The member
    // names must match those transfer_json reads, such as "approver_id".
    auto stamp = [](json& t, const char* status, const char* at, const char* by, const Principal& who, const std::string& now) {
        t["status"] = status;
        t[at] = now;
        t[by] = who.user_id;
    };

    action("submit", [stamp](Db&, const Principal& who, StoredRecord& rec, const json&, const std::string& now) {
        stamp(rec.body, "requested", "requested_at", "requester_id", who, now);
    });
    action("approve", [stamp](Db&, const Principal& who, StoredRecord& rec, const json& body, const std::string& now) {
        // With no items in the body, each line is approved as requested.
        const json items = body.value("items", json::array());
        if (!items.is_array()) throw invalid("items", "Send the approved quantity of every line.");
        json errors = json::object();
        for (auto& line : rec.body["items"]) {
            // The requested quantity is the default, and an entry with the line's id then
            // overrides it: 10 requested with 8 sent gives 8, and 0 approves nothing of the line.
            line["qty_approved"] = stored_number(line, "qty_requested");
            for (size_t i = 0; i < items.size(); ++i) {
                if (!items[i].is_object() || int_member(items[i], "id") != int_member(line, "id")) continue;
                const json q = items[i].value("qty_approved", json());
                // An entry that names a line must carry a valid quantity; leaving qty_approved out
                // is an error here and not a silent default.
                if (!finite_number(q) || q.get<double>() < 0)
                    errors["items." + std::to_string(i) + ".qty_approved"].push_back("The approved quantity cannot be below 0.");
                else
                    line["qty_approved"] = transfers_settle(q.get<double>());
            }
        }
        raise(errors);
        stamp(rec.body, "approved", "approved_at", "approver_id", who, now);
    });
    // Makes the handler for the two actions that end a transfer without moving stock. The pointers
    // are copied into it and stay valid because string literals are passed.
    auto ended = [stamp](const char* status, const char* at, const char* by, const char* reason_member) {
        return [=](Db&, const Principal& who, StoredRecord& rec, const json& body, const std::string& now) {
            json errors = json::object();
            const json reason = transfers_optional_text(body, "reason", 255, errors);
            raise(errors);
            // Blank text has become null by now, so spaces do not count as a reason.
            if (reason.is_null()) throw invalid("reason", "Give a reason.");
            rec.body[reason_member] = reason;
            stamp(rec.body, status, at, by, who, now);
        };
    };
    action("reject", ended("rejected", "rejected_at", "rejecter_id", "reject_reason"));
    action("cancel", ended("cancelled", "cancelled_at", "canceller_id", "cancel_reason"));
    action("dispatch", [stamp](Db& db, const Principal& who, StoredRecord& rec, const json& body, const std::string& now) {
        json errors = json::object();
        rec.body["vehicle_no"] = transfers_optional_text(body, "vehicle_no", 255, errors);
        raise(errors);
        // Stock moves before the status is set; too little stock throws here, and the transfer
        // stays approved.
        dispatch_lines(db, who, rec, now);
        stamp(rec.body, "dispatched", "dispatched_at", "dispatcher_id", who, now);
    });
    action("receive", [stamp](Db& db, const Principal& who, StoredRecord& rec, const json& body, const std::string& now) {
        receive_lines(db, who, rec, body, now);
        // receive_lines has chosen the status, and stamp() writes it back with the time and user.
        // The copy is needed because stamp() assigns to that same member, so it must not be handed
        // a pointer into it.
        const std::string status = rec.body["status"];
        stamp(rec.body, status.c_str(), "received_at", "receiver_id", who, now);
    });
}

}  // namespace devserver
