#pragma once

#include <memory>

#include "lib/command_body.h"
#include "update/updater.h"

namespace update {

// UpdateInfo {current, notes, version} of a newer release, in that member order.
nlohmann::json update_info(const Release& release, const std::string& current);

// app_update_check and app_update_install, both answered from `updater`.
void register_commands(host::CommandTable& table, std::shared_ptr<const Updater> updater);

}  // namespace update
