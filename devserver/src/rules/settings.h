#pragma once

#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// config/company-settings.json, compiled in: {defaults, controls, vendor_only}.
const std::string& company_settings_json();
const json& company_settings_config();
// The value a screen assumes for a settings key that is absent (null when it has none).
json settings_default(const std::string& key);

// Every field error of the settings keys given, each under prefix + key ("settings.copies",
// "settings.expiry_buckets.0"); `today` bounds the data lock date. Unknown keys pass.
json settings_errors(const json& given, const std::string& prefix, const std::string& today);

// The keys of `given` that the shop may not change: a key in `locked`, or a vendor-only key,
// whose value differs from the stored one (or from its default when it is not stored).
std::vector<std::string> locked_changes(const json& stored, const std::vector<std::string>& locked,
                                        const std::string& deployment, const json& given);

// The vendor's flags of a company (console path, and the devserver's --seed-locked/--deployment).
void set_company_controls(Store& store, int64_t company, const std::vector<std::string>& locked,
                          const std::string& deployment);

// GET/PUT /company (the profile with mediadmin.manage, the settings with settings.manage) and
// GET/PUT /shop-controls (settings.manage, the company controls only). Saves merge the given
// settings keys into the stored object and keep every other key.
void register_settings(Router& router, Store& store, Clock clock);

std::vector<Migration> settings_migrations();

// The stored customer website of a company with every member present (404 without the company).
json company_website(Db& db, int64_t company);
// The website with the changes of `body` a shop may make (422 with the field errors).
json changed_website(const json& body, const json& website);

}  // namespace devserver
