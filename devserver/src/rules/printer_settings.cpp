/*
 * Reads and replaces a company's receipt printer settings, which live under "printers" in the JSON
 * text of the company's settings column. Both directions start from the defaults: a GET lays
 * stored values over them, and a PUT lays the checked request over them and saves the result. The
 * small checkers share one pattern, copying a good value into the output, leaving the default when
 * the member is missing or null, and throwing otherwise.
 */
#include "rules/printer_settings.h"

#include "rules/settings.h"

#include <cmath>

namespace devserver {

namespace {

// A missing company is a 404, while settings text that is not a JSON object reads as an empty
// object.
json printer_settings_stored_settings(Db& db, int64_t company) {
    auto s = db.prepare("SELECT settings FROM companies WHERE id = ?");
    s.bind(1, company);
    if (!s.step()) throw ApiError(404, "Not found.");
    json settings = json::parse(s.text(0), nullptr, false);
    return settings.is_object() ? settings : json::object();
}

// Loops over the default keys, so the result has exactly those keys and stored extras are left
// out. A stored value of the wrong type, such as text for a flag, gives way to the default. Ranges
// are not checked again here.
json overlaid(const json& stored) {
    json out = default_printer_settings();
    if (!stored.is_object()) return out;
    for (auto it = out.begin(); it != out.end(); ++it) {
        const auto given = stored.find(it.key());
        if (given != stored.end() && !given->is_null() && given->type() == it.value().type()) it.value() = *given;
        else if (given != stored.end() && given->is_number() && it.value().is_number()) it.value() = *given;
    }
    return out;
}

// A value that is not text falls through to the same error as an unknown word. The message is
// built from allowed, for example "must be one of partial, full".
void printer_settings_one_of(const json& body, const char* key, std::initializer_list<const char*> allowed, json& out) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return;
    if (it->is_string())
        for (const char* a : allowed)
            if (*it == a) {
                out[key] = *it;
                return;
            }
    std::string list;
    for (const char* a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
    throw invalid(key, std::string("The ") + key + " must be one of " + list + ".");
}

// Takes whole values in floating form too: 9100.0 is stored as the integer 9100, while 9100.5 is
// refused.
void whole(const json& body, const char* key, int64_t low, int64_t high, json& out) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return;
    double v = 0;
    if (it->is_number()) v = it->get<double>();
    else throw invalid(key, std::string("The ") + key + " must be a number.");
    // The range test must come before the cast below, since converting a double that does not fit
    // into int64_t is undefined.
    if (!std::isfinite(v) || v != std::floor(v) || v < static_cast<double>(low) || v > static_cast<double>(high))
        throw invalid(key, std::string("The ") + key + " must be a whole number from " + std::to_string(low) + " to " +
                               std::to_string(high) + ".");
    out[key] = static_cast<int64_t>(v);
}

void boolean(const json& body, const char* key, json& out) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return;
    if (!it->is_boolean()) throw invalid(key, std::string("The ") + key + " must be true or false.");
    out[key] = *it;
}

void text(const json& body, const char* key, json& out) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return;
    if (!it->is_string()) throw invalid(key, std::string("The ") + key + " must be text.");
    if (it->get<std::string>().size() > 255) throw invalid(key, std::string("The ") + key + " is too long.");
    out[key] = *it;
}

// Because out starts as the defaults, a PUT that leaves a key out resets it to its default instead
// of keeping the stored value.
json checked(const json& body) {
    json out = default_printer_settings();
    printer_settings_one_of(body, "mode", {"browser", "direct", "network"}, out);
    whole(body, "paper", 58, 80, out);
    // The range above still lets 59 to 79 through, so the two paper widths are tested by value.
    if (out["paper"] != 58 && out["paper"] != 80) throw invalid("paper", "The paper must be 58 or 80 mm.");
    text(body, "printer_name", out);
    text(body, "host", out);
    whole(body, "port", 9100, 9199, out);  // the host sends raw jobs to 9100-9199 only
    boolean(body, "auto_cut", out);
    printer_settings_one_of(body, "cut", {"partial", "full"}, out);
    printer_settings_one_of(body, "drawer", {"cash", "every", "manual"}, out);
    whole(body, "drawer_pin", 0, 1, out);
    printer_settings_one_of(body, "codepage", {"pc858", "pc437"}, out);
    whole(body, "feed_lines", 0, 20, out);
    boolean(body, "print_qr", out);
    text(body, "label_printer", out);
    // Looks at the merged result, not the body, so it runs after mode and host are both settled. A
    // blank host is accepted in the other modes.
    if (out["mode"] == "network" && out["host"].get<std::string>().find_first_not_of(" \t") == std::string::npos)
        throw invalid("host", "Enter the network printer's address.");
    return out;
}

}  // namespace

json default_printer_settings() { return settings_default("printers"); }

void register_printer_settings(Router& router, Store& store) {
    const Access manage = Access::rights({"integrations.manage"});
    router.get("/integrations/printers", manage, [&store](Call& c) {
        const int64_t company = c.user().company_id;
        // Without stored printers the lookup yields null, and overlaid then answers with the plain
        // defaults.
        return json{{"data", store.read([&](Db& db) { return overlaid(printer_settings_stored_settings(db, company).value("printers", json())); })}};
    });
    router.put("/integrations/printers", manage, [&store](Call& c) {
        const json printers = checked(c.body());
        const int64_t company = c.user().company_id;
        store.write([&](Db& db) {
            // The settings are read inside the write call and only "printers" is exchanged, so the
            // company's other settings go back with it. Writing printers alone would erase them.
            json settings = printer_settings_stored_settings(db, company);
            settings["printers"] = printers;
            db.prepare("UPDATE companies SET settings = ? WHERE id = ?").bind(1, to_text(settings)).bind(2, company).run();
        });
        return json{{"data", printers}};
    });
}

}  // namespace devserver
