/*
 * Serves support tickets to two audiences: shop users, held to their own company, and platform
 * staff, who reach the tickets of all companies. Write handlers first read the body into checked
 * values, collecting refusals in one JSON object of message lists, and then change the rows and
 * re-read the ticket for the answer inside a single store write. The two sides share one column
 * list and one row mapper, so a ticket has the same shape wherever it is answered. Staff writes
 * also leave audit entries, and a staff reply adds a row to the company's message log. The
 * migration here builds on tables that the support access migrations create.
 */
#include "rules/support.h"

#include <httplib.h>

#include <algorithm>
#include <array>

#include "collections.h"
#include "rules/audit.h"
#include "rules/input_checks.h"

namespace devserver {

namespace {

// The ticket table has no CHECK constraints on these columns, so these three lists are what keeps
// unknown words out. Removing a word that stored tickets still hold also stops staff from
// filtering by it, because the list filters are checked against the same arrays. New tickets start
// as 'open' and staff replies default to "waiting_customer", so both must stay in the first list.
const std::array<const char*, 5> kSupportStatuses = {"open", "in_progress", "waiting_customer", "resolved", "closed"};
const std::array<const char*, 4> kPriorities = {"low", "normal", "high", "urgent"};
const std::array<const char*, 6> kCategories = {"general", "billing", "bug", "feature", "data", "training"};
// Both limits count characters through utf8_chars, not bytes. The refusal messages spell the
// numbers out, so a changed limit needs its message changed too.
constexpr size_t kSubjectLimit = 255;
constexpr size_t kBodyLimit = 10000;
// Given to both ticket audit events, so updates and replies are filed under one type. Each doubled
// backslash is a single one in the value.
const char* kTicketType = "App\\Models\\SupportTicket";

template <size_t N>
bool support_one_of(const std::array<const char*, N>& list, const std::string& value) {
    // The comparison is by content, since one side is a std::string, and it is case-sensitive:
    // "open" matches, "Open" does not.
    return std::any_of(list.begin(), list.end(), [&](const char* v) { return value == v; });
}

// A text member as sent; 422 under its name when it is there but not text.
std::string support_text_member(const json& body, const char* name, json& errors) {
    // On a body that is not an object, find answers end(), so a JSON array or number is handled as
    // if the member were missing.
    const auto it = body.find(name);
    // Missing and null both become empty text without an error; whether that is acceptable is left
    // to the caller.
    if (it == body.end() || it->is_null()) return {};
    if (!it->is_string()) {
        // Indexing creates a null under the name and push_back turns it into an array, so each
        // member collects a list of messages. refuse_if_any relies on that shape.
        errors[name].push_back(std::string("The ") + name + " must be text.");
        return {};
    }
    return it->get<std::string>();
}

// A word of a fixed list; `fallback` when the member is absent.
template <size_t N>
std::string word_member(const json& body, const char* name, const std::array<const char*, N>& list,
                        const std::string& fallback, json& errors) {
    const auto it = body.find(name);
    if (it == body.end() || it->is_null()) return fallback;
    // An empty string is in none of the lists, so sending "" is refused while leaving the member
    // out gives the fallback.
    if (!it->is_string() || !support_one_of(list, it->get<std::string>())) {
        errors[name].push_back(std::string("The selected ") + name + " is invalid.");
        // The empty result stands for a refused value here, so callers must pass errors to
        // refuse_if_any before they store it.
        return {};
    }
    return it->get<std::string>();
}

// A message body: required (blanks alone count as empty), kept as sent.
std::string body_member(const json& body, json& errors) {
    std::string text = support_text_member(body, "body", errors);
    // A body of the wrong type already has its message; going on would add "required" for the same
    // member.
    if (errors.contains("body")) return {};
    if (trim_blanks(text).empty())
        errors["body"].push_back("The body field is required.");
    else if (utf8_chars(text) > kBodyLimit)
        errors["body"].push_back("The body may not be greater than 10000 characters.");
    // The text comes back even when a message was just added, so the result alone does not show
    // that it passed.
    return text;
}

// Turns the collected messages into one 422 whose headline is the first message of the first
// member. JSON object keys are sorted, so the headline follows the alphabet and not the order of
// checks: with both "subject" and "body" refused, the body's message leads. Each value must be a
// non-empty array of strings.
void refuse_if_any(const json& errors) {
    if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
}

// A company id of 0 means the user belongs to no shop. The shop handlers call this first and use
// its answer as the company filter, which keeps them from reaching other companies' tickets.
int64_t shop_company(const Call& c) {
    if (!c.user().company_id) throw ApiError(403, "Support tickets are raised from a shop.");
    return c.user().company_id;
}

// For nullable time columns such as last_reply_at, which stays null until somebody replies.
json time_or_null(const Stmt& s, int col) { return s.is_null(col) ? json(nullptr) : json(iso_time(s.int64(col))); }

// ticket_row reads these columns by position, so a column added or moved here must be matched
// there. The text ends before WHERE, and callers' conditions use its aliases t and c. The LEFT
// JOINs keep tickets whose company, user or assignee has no row. json_extract fails on malformed
// JSON, so the CASE hands it NULL for such a profile; otherwise one bad profile would break a
// whole list.
const char* kTicketColumns =
    "t.id, t.ticket_no, t.subject, t.category, t.priority, t.status, t.created_at, t.last_reply_at, "
    "(SELECT COUNT(*) FROM support_ticket_messages m WHERE m.ticket_id = t.id), t.company_id, c.name, "
    "json_extract(CASE WHEN json_valid(c.profile) THEN c.profile END, '$.phone'), u.name, u.email, a.name "
    "FROM support_tickets t LEFT JOIN companies c ON c.id = t.company_id LEFT JOIN users u ON u.id = t.user_id "
    "LEFT JOIN users a ON a.id = t.assignee_id";

// Needs a statement that selects kTicketColumns and stands on a row. A null name in column 10, 12
// or 14 means the join found nothing, and the whole company, user or assignee becomes null; phone
// and email can be null on their own inside a present object.
json ticket_row(const Stmt& s) {
    auto text_or_null = [&](int col) { return s.is_null(col) ? json(nullptr) : json(s.text(col)); };
    return {{"id", s.int64(0)},
            {"ticket_no", s.text(1)},
            {"subject", s.text(2)},
            {"category", s.text(3)},
            {"priority", s.text(4)},
            {"status", s.text(5)},
            {"created_at", iso_time(s.int64(6))},
            {"last_reply_at", time_or_null(s, 7)},
            {"messages_count", s.int64(8)},
            {"company_id", s.int64(9)},
            {"company", s.is_null(10) ? json(nullptr) : json{{"name", s.text(10)}, {"phone", text_or_null(11)}}},
            {"user", s.is_null(12) ? json(nullptr) : json{{"name", s.text(12)}, {"email", text_or_null(13)}}},
            {"assignee", s.is_null(14) ? json(nullptr) : json{{"name", s.text(14)}}}};
}

// One ticket with its conversation; none when it is not there (or not the company's, when
// `company` is given).
std::optional<json> find_ticket(Db& db, int64_t id, std::optional<int64_t> company) {
    // The owner is bound twice: once to test whether a company was given and once to compare it.
    // With NULL the first test is true and the ticket of any company is found; with 7, ticket 42
    // of company 8 gives no row.
    auto s = db.prepare(std::string("SELECT ") + kTicketColumns + " WHERE t.id = ? AND (? IS NULL OR t.company_id = ?)");
    const SqlValue owner = company ? SqlValue(*company) : SqlValue(nullptr);
    s.bind(1, id).bind(2, owner).bind(3, owner);
    if (!s.step()) return std::nullopt;
    json ticket = ticket_row(s);
    json messages = json::array();
    // The id settles the order of messages written at the same time. The LEFT JOIN keeps a message
    // whose author no longer has a row and answers its user as null.
    auto m = db.prepare(
        "SELECT m.id, m.body, m.is_staff, u.name, m.created_at FROM support_ticket_messages m "
        "LEFT JOIN users u ON u.id = m.user_id WHERE m.ticket_id = ? ORDER BY m.created_at, m.id");
    m.bind(1, id);
    while (m.step())
        messages.push_back({{"id", m.int64(0)},
                            {"body", m.text(1)},
                            {"is_staff", m.int64(2) != 0},
                            {"user", m.is_null(3) ? json(nullptr) : json{{"name", m.text(3)}}},
                            {"created_at", iso_time(m.int64(4))}});
    ticket["messages"] = std::move(messages);
    return ticket;
}

// Another company's ticket gives the same 404 as a missing one, so a shop cannot learn which ids
// exist. The write handlers also call it before changing anything, as their check that the ticket
// is there and in reach.
json ticket_or_404(Db& db, int64_t id, std::optional<int64_t> company) {
    auto t = find_ticket(db, id, company);
    if (!t) throw ApiError(404, "Not found.");
    return *t;
}

// Adds the message row alone. Setting last_reply_at and the status is the caller's part, which is
// why the opening message of a ticket does not count as a reply. The ticket row must be inserted
// before its first message.
void add_message(Db& db, int64_t ticket, int64_t user, bool staff, const std::string& body, int64_t now) {
    db.prepare("INSERT INTO support_ticket_messages(ticket_id, user_id, is_staff, body, created_at) VALUES (?, ?, ?, ?, ?)")
        .bind_all({ticket, user, int64_t{staff}, body, now})
        .run();
}

// {data, total, last_page …} of the tickets under a WHERE clause with named parameters.
json ticket_page(Db& db, const std::string& where, const std::function<void(Stmt&)>& bind, int64_t page,
                 int64_t per_page) {
    // The clause is appended directly, so it must start with a space, and it may name only t and c
    // because this count joins nothing else. Companies are joined here just so that a search by
    // company name can be counted.
    auto count = db.prepare("SELECT COUNT(*) FROM support_tickets t LEFT JOIN companies c ON c.id = t.company_id" + where);
    // Runs once for the count and once for the rows, so the callback must be repeatable and may
    // set only parameters that the clause contains.
    bind(count);
    count.step();
    const int64_t total = count.int64(0);
    // A ticket without replies is placed by its creation time. The id breaks ties, so tickets with
    // equal times keep a fixed order from page to page.
    auto s = db.prepare(std::string("SELECT ") + kTicketColumns + where +
                        " ORDER BY COALESCE(t.last_reply_at, t.created_at) DESC, t.id DESC LIMIT :limit OFFSET :offset");
    bind(s);
    // Page 3 with 25 per page skips 50 rows. A page past the end gives no rows but still the full
    // total.
    s.bind(":limit", per_page).bind(":offset", (page - 1) * per_page);
    json rows = json::array();
    while (s.step()) rows.push_back(ticket_row(s));
    return page_answer(std::move(rows), total, page, per_page);
}

// The company's message log tells the one who opened the ticket that support answered.
void notify_company(Db& db, const json& ticket, int64_t staff_id, int64_t now) {
    // Writes the notice as a row in records and sends no mail itself. The recipient is the
    // opener's email, else the email in the company's profile; with neither, the entry is still
    // written with an empty "to". Call it inside the caller's write.
    std::string to;
    // The user is null when its row is gone, so the object test has to come before the look at its
    // email.
    if (ticket["user"].is_object() && ticket["user"]["email"].is_string()) to = ticket["user"]["email"].get<std::string>();
    if (to.empty()) {
        auto s = db.prepare("SELECT json_extract(profile, '$.email') FROM companies WHERE id = ? AND json_valid(profile)");
        s.bind(1, ticket["company_id"].get<int64_t>());
        if (s.step() && !s.is_null(0)) to = s.text(0);
    }
    const std::string no = ticket["ticket_no"].get<std::string>();
    const json entry = {{"channel", "email"},
                        {"to", to},
                        {"subject", "Reply to your ticket " + no},
                        {"message", "Quillmere support replied to your ticket " + no + " (" + ticket["subject"].get<std::string>() +
                                        "). Open Support in Quillmere to read it."},
                        {"document", "Ticket " + no},
                        {"driver", "log"},
                        {"status", "logged"},
                        {"user_id", staff_id}};
    // Times in records are stored as ISO text, unlike the integer times of the ticket tables.
    const std::string at = iso_time(now);
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
               "VALUES ('message_logs', ?, NULL, ?, ?, ?)")
        .bind_all({ticket["company_id"].get<int64_t>(), to_text(entry), at, at})
        .run();
}

// The handlers outlive this call: they hold the store by reference, so it must live as long as the
// router, and they copy the clock.
void register_shop_tickets(Router& router, Store& store, const Clock& clock) {
    router.get("/support-tickets", Access::signed_in(), [&store](Call& c) {
        const int64_t company = shop_company(c);
        const int64_t page = int_param(c.req, "page", 1, 1, 1000000);
        const int64_t per_page = int_param(c.req, "per_page", 25, 1, 100);
        return store.read([&](Db& db) {
            return ticket_page(db, " WHERE t.company_id = :company", [&](Stmt& s) { s.bind(":company", company); }, page,
                               per_page);
        });
    });

    router.post("/support-tickets", Access::signed_in(), [&store, clock](Call& c) {
        const int64_t company = shop_company(c);
        const json body = c.body();
        json errors = json::object();
        // The subject is stored without its surrounding blanks, while the message body is kept
        // exactly as sent.
        const std::string subject = trim_blanks(support_text_member(body, "subject", errors));
        if (!errors.contains("subject")) {
            if (subject.empty())
                errors["subject"].push_back("The subject field is required.");
            else if (utf8_chars(subject) > kSubjectLimit)
                errors["subject"].push_back("The subject may not be greater than 255 characters.");
        }
        const std::string category = word_member(body, "category", kCategories, "general", errors);
        const std::string priority = word_member(body, "priority", kPriorities, "normal", errors);
        const std::string text = body_member(body, errors);
        // Refusing here reports the problems of all four members together and before a write is
        // opened.
        refuse_if_any(errors);
        const int64_t now = clock();
        return store.write([&](Db& db) {
            // The id is worked out by hand because ticket_no is built from it and both go into the
            // same insert. Reading the maximum and inserting must stay in one write, or two new
            // tickets could take the same id. An empty table gives 1; a highest id of 41 gives 42
            // and "TKT-000042". Six digits are a minimum width, so larger ids simply print longer.
            auto next = db.prepare("SELECT COALESCE(MAX(id), 0) + 1 FROM support_tickets");
            next.step();
            const int64_t id = next.int64(0);
            char no[32];
            std::snprintf(no, sizeof no, "TKT-%06lld", static_cast<long long>(id));
            db.prepare(
                  "INSERT INTO support_tickets(id, company_id, ticket_no, subject, category, priority, status, user_id, "
                  "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 'open', ?, ?, ?)")
                .bind_all({id, company, std::string(no), subject, category, priority, c.user().user_id, now, now})
                .run();
            add_message(db, id, c.user().user_id, false, text, now);
            c.status = 201;
            return json{{"message", "Ticket created."}, {"data", ticket_or_404(db, id, company)}};
        });
    });

    router.get("/support-tickets/(\\d+)", Access::signed_in(), [&store](Call& c) {
        const int64_t company = shop_company(c);
        return store.read([&](Db& db) { return json{{"data", ticket_or_404(db, c.id(), company)}}; });
    });

    router.post("/support-tickets/(\\d+)/reply", Access::signed_in(), [&store, clock](Call& c) {
        const int64_t company = shop_company(c);
        const json body = c.body();
        json errors = json::object();
        const std::string text = body_member(body, errors);
        const int64_t now = clock();
        return store.write([&](Db& db) {
            // Comes before the body's errors are raised, so an unusable body sent to another
            // company's ticket answers 404 and not 422.
            ticket_or_404(db, c.id(), company);
            refuse_if_any(errors);
            add_message(db, c.id(), c.user().user_id, false, text, now);
            // A shop's answer to a finished ticket opens it again.
            db.prepare(
                  "UPDATE support_tickets SET last_reply_at = ?, updated_at = ?, "
                  "status = CASE WHEN status IN ('resolved', 'closed') THEN 'open' ELSE status END WHERE id = ?")
                .bind_all({now, now, c.id()})
                .run();
            return json{{"message", "Reply sent."}, {"data", ticket_or_404(db, c.id(), company)}};
        });
    });
}

void register_console_tickets(AdminRoutes& admin, Store& store, const Clock& clock) {
    admin.add("GET", "/admin/tickets", "tickets.view", [&store](Call& c) {
        const int64_t page = int_param(c.req, "page", 1, 1, 1000000);
        const int64_t per_page = int_param(c.req, "per_page", 50, 1, 200);
        const std::string status = c.req.get_param_value("status");
        const std::string priority = c.req.get_param_value("priority");
        const std::string search = trim_blanks(c.req.get_param_value("search"));
        // An unknown filter word is refused; otherwise a misspelt status would look like an empty
        // list.
        if (!status.empty() && !support_one_of(kSupportStatuses, status)) throw invalid("status", "The selected status is invalid.");
        if (!priority.empty() && !support_one_of(kPriorities, priority)) throw invalid("priority", "The selected priority is invalid.");
        // An empty value switches its condition off, so one statement covers every mix of filters.
        // :search serves only that emptiness test, while the matching uses :like, bound once for
        // its three places. Backslash is the escape character here, so like_pattern has to escape
        // with the same one.
        const std::string where =
            " WHERE (:status = '' OR t.status = :status) AND (:priority = '' OR t.priority = :priority)"
            " AND (:search = '' OR t.subject LIKE :like ESCAPE '\\' OR t.ticket_no LIKE :like ESCAPE '\\'"
            " OR c.name LIKE :like ESCAPE '\\')";
        return store.read([&](Db& db) {
            return ticket_page(
                db, where,
                [&](Stmt& s) {
                    s.bind(":status", status).bind(":priority", priority).bind(":search", search);
                    s.bind(":like", like_pattern(search));
                },
                page, per_page);
        });
    });

    admin.add("GET", "/admin/tickets/(\\d+)", "tickets.view", [&store](Call& c) {
        return store.read([&](Db& db) { return json{{"data", ticket_or_404(db, c.id(), std::nullopt)}}; });
    });

    admin.add("PUT", "/admin/tickets/(\\d+)", "tickets.manage", [&store, clock](Call& c) {
        const json body = c.body();
        json errors = json::object();
        // The empty fallback marks a member as not sent. It cannot be confused with a sent value,
        // since "" is refused.
        const std::string status = word_member(body, "status", kSupportStatuses, "", errors);
        const std::string priority = word_member(body, "priority", kPriorities, "", errors);
        // Tested only without earlier errors: a refused word also comes back empty and would draw
        // this second, misleading message.
        if (errors.empty() && status.empty() && priority.empty()) errors["status"].push_back("Send a status or a priority.");
        const int64_t now = clock();
        return store.write([&](Db& db) {
            // Taken before the update, because the audit entry needs the old values.
            const json before = ticket_or_404(db, c.id(), std::nullopt);
            refuse_if_any(errors);
            json old_values = json::object(), new_values = json::object();
            // Collects real changes only. For an open ticket of normal priority, a request with
            // "open" and "high" records just the priority, from normal to high.
            for (const auto& [name, value] : {std::pair{"status", status}, std::pair{"priority", priority}}) {
                if (value.empty() || before[name] == value) continue;
                old_values[name] = before[name];
                new_values[name] = value;
            }
            // NULLIF turns a member that was not sent into NULL and COALESCE then keeps the stored
            // value. updated_at moves even if both words equal the stored ones; last_reply_at is
            // untouched.
            db.prepare("UPDATE support_tickets SET status = COALESCE(NULLIF(?, ''), status), "
                       "priority = COALESCE(NULLIF(?, ''), priority), updated_at = ? WHERE id = ?")
                .bind_all({status, priority, now, c.id()})
                .run();
            // A request that changes nothing leaves no audit entry, though it is answered like any
            // other update.
            if (!new_values.empty()) {
                AuditEvent e = platform_event_for(c, "updated", kTicketType, c.id());
                e.description = "Ticket " + before["ticket_no"].get<std::string>();
                e.old_values = old_values;
                e.new_values = new_values;
                audit(db, e, clock);
            }
            return json{{"message", "Ticket updated."}, {"data", ticket_or_404(db, c.id(), std::nullopt)}};
        });
    });

    admin.add("POST", "/admin/tickets/(\\d+)/reply", "tickets.manage", [&store, clock](Call& c) {
        const json body = c.body();
        json errors = json::object();
        const std::string text = body_member(body, errors);
        const std::string status = word_member(body, "status", kSupportStatuses, "waiting_customer", errors);
        const int64_t now = clock();
        return store.write([&](Db& db) {
            const json before = ticket_or_404(db, c.id(), std::nullopt);
            refuse_if_any(errors);
            add_message(db, c.id(), c.user().user_id, true, text, now);
            // The status is set on each staff reply, so answering a closed ticket without naming a
            // status moves it to waiting_customer.
            db.prepare("UPDATE support_tickets SET status = ?, last_reply_at = ?, updated_at = ? WHERE id = ?")
                .bind_all({status, now, now, c.id()})
                .run();
            // The earlier copy of the ticket is enough, as a reply changes neither its number,
            // subject, opener nor company.
            notify_company(db, before, c.user().user_id, now);
            AuditEvent e = platform_event_for(c, "replied", kTicketType, c.id());
            e.description = "Reply to ticket " + before["ticket_no"].get<std::string>();
            // Old and new status are recorded even when equal, because the reply itself is the
            // event.
            e.old_values = {{"status", before["status"]}};
            e.new_values = {{"status", status}};
            audit(db, e, clock);
            return json{{"message", "Reply sent - the company is notified"}, {"data", ticket_or_404(db, c.id(), std::nullopt)}};
        });
    });
}

}  // namespace

// Must run after the migration that creates support_uploads, since it alters that table and refers
// to it. Deleting a ticket takes its messages along. The index on company and id fits
// latest_company_tickets, which reads one company's tickets by descending id.
std::vector<Migration> support_migrations() {
    return {{5417, "support tickets and the copies of support uploads", R"sql(
CREATE TABLE support_tickets (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  ticket_no TEXT NOT NULL UNIQUE,
  subject TEXT NOT NULL,
  category TEXT NOT NULL,
  priority TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'open',
  user_id INTEGER,
  assignee_id INTEGER,
  created_at INTEGER NOT NULL,
  last_reply_at INTEGER,
  updated_at INTEGER NOT NULL
);
CREATE INDEX support_tickets_company ON support_tickets(company_id, id);
CREATE TABLE support_ticket_messages (
  id INTEGER PRIMARY KEY,
  ticket_id INTEGER NOT NULL REFERENCES support_tickets(id) ON DELETE CASCADE,
  user_id INTEGER,
  is_staff INTEGER NOT NULL DEFAULT 0,
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX support_ticket_messages_ticket ON support_ticket_messages(ticket_id, id);
CREATE TABLE support_copies (
  upload_id INTEGER PRIMARY KEY REFERENCES support_uploads(id),
  user_id INTEGER,
  sha256 TEXT NOT NULL,
  size INTEGER NOT NULL,
  archive BLOB
);
ALTER TABLE support_uploads ADD COLUMN deletion_proof TEXT;
ALTER TABLE support_uploads ADD COLUMN repaired_sha256 TEXT;
ALTER TABLE support_uploads ADD COLUMN repaired_size INTEGER;
)sql"}};
}

// One AdminRoutes collects the ticket and the upload routes, so the returned list covers both; the
// shop's own routes go to the router directly and are not in it.
std::vector<AdminRoute> register_support(Router& router, Store& store, SupportConfig config) {
    register_shop_tickets(router, store, config.clock);
    AdminRoutes admin(router, store);
    register_console_tickets(admin, store, config.clock);
    register_support_uploads(admin, store, config);
    return admin.routes();
}

// Orders by id, so newest means last opened, whereas ticket_page orders by last activity.
json latest_company_tickets(Db& db, int64_t company_id, int limit) {
    auto s = db.prepare(std::string("SELECT ") + kTicketColumns + " WHERE t.company_id = ? ORDER BY t.id DESC LIMIT ?");
    // SQLite reads a negative LIMIT as no limit, so a negative value is raised to 0 and gives no
    // rows.
    s.bind(1, company_id).bind(2, int64_t{std::max(0, limit)});
    json rows = json::array();
    while (s.step()) rows.push_back(ticket_row(s));
    return rows;
}

}  // namespace devserver
