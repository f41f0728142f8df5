#include "update/commands.h"

namespace update {

nlohmann::json update_info(const Release& release, const std::string& current) {
    // nlohmann::json keeps members sorted by name: current, notes, version.
    return nlohmann::json{
        {"current", current},
        {"notes", release.notes ? nlohmann::json(*release.notes) : nlohmann::json(nullptr)},
        {"version", release.version},
    };
}

void register_commands(host::CommandTable& table, std::shared_ptr<const Updater> updater) {
    table.add_blocking("app_update_check", [updater](const host::ArgReader&) {
        auto checked = updater->check();
        if (checked.error) return host::CommandResult::failure(*checked.error);
        if (!checked.release) return host::CommandResult::success(nullptr);
        return host::CommandResult::success(update_info(*checked.release, updater->current_version()));
    });
    table.add_blocking("app_update_install", [updater](const host::ArgReader&) {
        auto installed = updater->install();
        switch (installed.status) {
            case InstallStatus::no_update:
                return host::CommandResult::success(nullptr);
            case InstallStatus::failed:
                return host::CommandResult::failure(installed.error);
            case InstallStatus::installed:
                break;
        }
        // The real installer starts the new program in place of this one; an installer
        // that returned has already replaced the file, so report that plainly.
        return host::CommandResult::failure("the update was installed; restart Quillmere to use it");
    });
}

}  // namespace update
