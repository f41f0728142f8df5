// The local Shop Server on Windows: the install folder from the registry through
// `reg query`, the service started with `sc start`, the start script run by
// `cmd /C`, all three from the system folder and without a console window.
#include <windows.h>

#include "platform/local_server.h"
#include "platform/windows_layers.h"
#include "platform/windows_system.h"
#include "platform/windows_text.h"

namespace platform {

namespace windows {

namespace {

class WindowsLocalServer final : public LocalServerPlatform {
public:
    explicit WindowsLocalServer(WindowsLocalServerSettings settings) : settings_(std::move(settings)) {
        if (settings_.system_folder.empty()) settings_.system_folder = system_folder();
    }

    std::optional<std::string> find_install_dir() override {
        const std::string reg = tool("reg.exe");
        const ToolRun run = run_captured(reg, {"query", settings_.registry_key, "/v", std::string(registry_value)});
        // A tool that cannot run counts as a missing value; the exit code is not examined.
        if (!run.started) return std::nullopt;
        return parse_reg_query_output(decode_tool_output(run.output));
    }

    bool start_service() override {
        const ToolRun run = run_and_wait(tool("sc.exe"), {"start", settings_.service});
        return run.started && run.exit_code == 0;
    }

    std::optional<std::string> start_script(const std::string& install_dir) override {
        const std::optional<DWORD> error =
            start_detached(tool("cmd.exe"), {"/C", script_path(install_dir)}, join_path(install_dir, "backend"));
        if (error) return system_error_text(*error);
        return std::nullopt;
    }

    bool path_exists(const std::string& path) override {
        if (path.find('\0') != std::string::npos) return false;
        return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    std::string default_install_dir() const override { return settings_.default_install_dir; }

    std::string script_path(const std::string& install_dir) const override {
        return join_path(install_dir, script_name);
    }

    std::string timeout_message() const override { return std::string(windows::timeout_message); }

private:
    std::string tool(std::string_view name) {
        std::string path = join_path(settings_.system_folder, name);
        if (settings_.on_tool) settings_.on_tool(path);
        return path;
    }

    WindowsLocalServerSettings settings_;
};

}  // namespace

std::unique_ptr<LocalServerPlatform> windows_local_server(WindowsLocalServerSettings settings) {
    return std::make_unique<WindowsLocalServer>(std::move(settings));
}

}  // namespace windows

std::unique_ptr<LocalServerPlatform> system_local_server() {
    return windows::windows_local_server();
}

}  // namespace platform
