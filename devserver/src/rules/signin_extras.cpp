#include "rules/signin_extras.h"

#include <httplib.h>

namespace devserver {

namespace {

json session_row(const Stmt& s, int64_t current_session) {
    return {{"id", s.int64(0)},
            {"name", s.text(1)},
            {"user_agent", s.opt_text(2) ? json(s.text(2)) : json(nullptr)},
            {"ip", s.opt_text(3) ? json(s.text(3)) : json(nullptr)},
            {"created_at", iso_time(s.int64(4))},
            {"last_used_at", iso_time(s.int64(5))},
            {"expires_at", iso_time(s.int64(6))},
            {"current", s.int64(0) == current_session},
            {"kind", s.text(7)}};
}

}  // namespace

std::vector<Migration> signin_extras_migrations() {
    return {{110, "company keyboard overrides", R"sql(
CREATE TABLE company_shortcuts (
  company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  profile TEXT NOT NULL,
  overrides TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(overrides)),
  PRIMARY KEY (company_id, profile)
);
)sql"}};
}

void register_signin_extras(Router& router, Store& store, Clock clock) {
    router.get("/users/(\\d+)/sessions", Access::rights({"users.manage"}), [&store, clock](Call& c) {
        const int64_t user_id = c.id();
        return store.read([&](Db& db) {
            // Only users of the caller's own company are visible.
            auto owner = db.prepare("SELECT 1 FROM users WHERE id = ? AND company_id = ?");
            owner.bind(1, user_id).bind(2, c.user().company_id);
            if (!owner.step()) throw ApiError(404, "Not found.");
            auto s = db.prepare(
                "SELECT id, COALESCE(name, ''), user_agent, ip, created_at, last_used_at, expires_at, kind FROM sessions "
                "WHERE user_id = ? AND expires_at > ? ORDER BY last_used_at DESC, id DESC");
            s.bind(1, user_id).bind(2, clock());
            json rows = json::array();
            while (s.step()) rows.push_back(session_row(s, c.user().session_id));
            return json{{"data", rows}};
        });
    });

    router.get("/compatibility/shortcuts/([A-Za-z0-9_.-]{1,40})", Access::signed_in(), [&store](Call& c) {
        const std::string profile = c.req.matches[1];
        return store.read([&](Db& db) {
            auto s = db.prepare("SELECT overrides FROM company_shortcuts WHERE company_id = ? AND profile = ?");
            s.bind(1, c.user().company_id).bind(2, profile);
            json overrides = json::object();
            if (s.step()) {
                json stored = json::parse(s.text(0), nullptr, false);
                if (stored.is_object()) overrides = std::move(stored);
            }
            return json{{"data", {{"overrides", overrides}}}};
        });
    });
}

}  // namespace devserver
