/*
 * Answers two signed-in reads from the store and supplies the table behind the second. Both
 * handlers query inside store.read and wrap their result in a "data" member. The override rows are
 * read but not written here, so a profile without a row is an ordinary case and yields an empty
 * object.
 */
#include "rules/signin_extras.h"

#include <httplib.h>

#include "rules/auth.h"

namespace devserver {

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

void register_signin_extras(Router& router, Store& store, Clock clock, std::shared_ptr<const SessionActivity> activity) {
    router.get("/users/(\\d+)/sessions", Access::rights({"users.manage"}), [&store, clock, activity](Call& c) {
        const int64_t user_id = c.id();
        return store.read([&](Db& db) {
            // Only users of the caller's own company are visible.
            auto owner = db.prepare("SELECT 1 FROM users WHERE id = ? AND company_id = ?");
            owner.bind(1, user_id).bind(2, c.user().company_id);
            // A user of another company gets the same 404 as an unknown id, so the answer does not
            // reveal that the id exists.
            if (!owner.step()) throw ApiError(404, "Not found.");
            return json{{"data", sessions_json(db, *activity, user_id, clock(), c.user().session_id)}};
        });
    });

    router.get("/compatibility/shortcuts/([A-Za-z0-9_.-]{1,40})", Access::signed_in(), [&store](Call& c) {
        const std::string profile = c.req.matches[1];
        return store.read([&](Db& db) {
            auto s = db.prepare("SELECT overrides FROM company_shortcuts WHERE company_id = ? AND profile = ?");
            s.bind(1, c.user().company_id).bind(2, profile);
            json overrides = json::object();
            if (s.step()) {
                // Parsed without exceptions: broken text gives a discarded value, and json_valid
                // also admits arrays and numbers. is_object() turns both away and {} is answered.
                json stored = json::parse(s.text(0), nullptr, false);
                if (stored.is_object()) overrides = std::move(stored);
            }
            return json{{"data", {{"overrides", overrides}}}};
        });
    });
}

}  // namespace devserver
