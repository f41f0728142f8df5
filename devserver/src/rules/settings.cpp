#include "rules/settings.h"

#include "rules/print_templates.h"

namespace devserver {

namespace {

// Screens save only their own part of the settings; a key is replaced whole.
json merged_settings(const std::string& stored_text, const json& given) {
    json stored = json::parse(stored_text, nullptr, false);
    if (!stored.is_object()) stored = json::object();
    for (const auto& [key, value] : given.items()) stored[key] = value;
    return stored;
}

json saved_company(Db& db, int64_t id) {
    auto s = db.prepare("SELECT id, code, name, profile, settings FROM companies WHERE id = ?");
    s.bind(1, id);
    if (!s.step()) throw ApiError(404, "Not found.");
    json company = json::parse(s.text(3), nullptr, false);
    if (!company.is_object()) company = json::object();
    company["id"] = s.int64(0);
    company["code"] = s.text(1);
    company["name"] = s.text(2);
    json settings = json::parse(s.text(4), nullptr, false);
    company["settings"] = settings.is_object() ? settings : json::object();
    return company;
}

}  // namespace

void register_settings(Router& router, Store& store) {
    router.put("/company", Access::rights({"settings.manage"}), [&store](Call& c) {
        const json body = c.body();
        const auto given = body.find("settings");
        if (given == body.end() || !given->is_object()) throw invalid("settings", "The settings must be an object.");
        if (given->contains("bill_format")) check_bill_format((*given)["bill_format"]);
        const int64_t company_id = c.user().company_id;
        return store.write([&](Db& db) {
            auto read = db.prepare("SELECT settings FROM companies WHERE id = ?");
            read.bind(1, company_id);
            if (!read.step()) throw ApiError(404, "Not found.");
            const json settings = merged_settings(read.text(0), *given);
            db.prepare("UPDATE companies SET settings = ? WHERE id = ?")
                .bind(1, to_text(settings))
                .bind(2, company_id)
                .run();
            return json{{"data", saved_company(db, company_id)}};
        });
    });
}

}  // namespace devserver
