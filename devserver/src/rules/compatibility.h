#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The company's default compatibility profile, branch and user overrides, the company's menu
// overrides per profile and each user's answer to the first-run question. Applied with the
// sign-in tables (the session reads them).
std::vector<Migration> compatibility_migrations();

// The profile in force for a user working in a branch: user > branch > company > default.
// {id, scope, level, base_software, coverage, components, configured, effective}.
json compatibility_json(Db& db, int64_t company_id, int64_t branch_id, int64_t user_id);

// True for a settings.manage user who has not answered while the company has no default.
bool experience_prompt(Db& db, const Principal& p);

// The demo shop's users have answered the first-run question ("later"), so that a demo session
// opens on the shop; a user added afterwards is asked.
void seed_experience_answers(Db& db, const std::string& now);

// One of the five profile keys.
bool is_compat_profile(const std::string& key);

// A menu body {items} checked as PUT /compatibility/menu takes it (422 naming every fault);
// answers the entries to store.
json checked_menu_items(const json& body);

// GET  /compatibility/menu/{profile}   the company's menu overrides of that profile ([] if none)
// PUT  /compatibility/menu/{profile}   (settings.manage) {items} replaces them
// POST /compatibility/experience       (settings.manage) {choice, coverage} the first-run answer
void register_compatibility(Router& router, Store& store, Clock clock);

}  // namespace devserver
