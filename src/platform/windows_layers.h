#pragma once
// The Windows backends beyond the shared interfaces (Windows builds only): child
// processes of the system's tools, the local Shop Server layer with its settings, and
// the start of a verified update package's installer.
#ifndef _WIN32
#error "windows_layers.h is part of the Windows build only"
#endif

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/local_server.h"
#include "platform/windows_text.h"

namespace platform::windows {

// ---- child processes ---------------------------------------------------------
// Every start passes the program's full path as the application name (never a search
// of the program's or the current folder) and CREATE_NO_WINDOW.

struct ToolRun {
    bool started = false;
    DWORD error = 0;      // why it could not start
    DWORD exit_code = 0;  // when it started and ended
    std::string output;   // standard output and error, when captured
};

// Runs the tool with its standard output and error in one pipe and waits for it.
// Only that pipe's write end (and the null device as input) is inherited, through an
// explicit handle list: a tool started at the same time elsewhere in this process
// never holds it open.
// `while_pipe_open` (tests) runs once the pipe exists, before the tool starts.
ToolRun run_captured(const std::string& program, const std::vector<std::string>& arguments,
                     const std::function<void()>& while_pipe_open = {});

// Runs the tool without inheriting any handle, its standard streams not captured,
// and waits for it.
ToolRun run_and_wait(const std::string& program, const std::vector<std::string>& arguments);

// Starts the tool in `working_folder` without inheriting any handle and does not wait;
// its handles are released at once. Nothing, or the error code.
std::optional<DWORD> start_detached(const std::string& program, const std::vector<std::string>& arguments,
                                    const std::string& working_folder);

// ---- local Shop Server ------------------------------------------------------

struct WindowsLocalServerSettings {
    std::string system_folder;  // empty: GetSystemDirectoryW
    std::string registry_key = std::string(platform::windows::registry_key);
    std::string default_install_dir = std::string(platform::windows::default_install_dir);
    std::string service = std::string(service_name);
    // Told the full path of every tool before it starts (tests record the order).
    std::function<void(const std::string& program)> on_tool;
};

// reg / sc / cmd from the system folder. `reg` output is read as UTF-8 when it is
// valid UTF-8, else with the OEM code page.
std::unique_ptr<LocalServerPlatform> windows_local_server(WindowsLocalServerSettings settings = {});

// ---- update installer --------------------------------------------------------

struct MsiInstallerSettings {
    std::string system_folder;  // empty: GetSystemDirectoryW
    std::string temp_folder;    // empty: the user's temp folder (GetTempPathW)
    std::string package_name = "Quillmere-update.msi";
    // Runs once the installer has started; the default ends this process with 0.
    std::function<void()> end_process;
};

// Installs verified MSI bytes: written from memory into a CREATE_NEW file in a new
// private folder under the temp folder, held open (others may only read it) until
// `<system>\msiexec.exe /i "<file>" /passive` has started, then the end step runs.
// Same contract as the update area's installers: nothing, or the error text.
class MsiInstaller {
public:
    explicit MsiInstaller(MsiInstallerSettings settings = {});
    std::optional<std::string> install(const std::string& package);

private:
    MsiInstallerSettings settings_;
};

}  // namespace platform::windows
