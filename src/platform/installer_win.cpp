// Starting a verified update package's Windows installer: the bytes go from memory
// into a file that did not exist before, in a folder that did not exist before, and
// that file stays open (others may only read it) until msiexec has started, so nothing
// can swap the package between the check and the installer.
#include <windows.h>

#include <random>

#include "platform/windows_command_line.h"
#include "platform/windows_layers.h"
#include "platform/windows_system.h"
#include "platform/windows_text.h"

namespace platform::windows {

namespace {

std::string random_name() {
    std::random_device device;
    std::uniform_int_distribution<unsigned> digit(0, 15);
    std::string name = "qv-update-";
    for (int i = 0; i < 16; ++i) name.push_back("0123456789abcdef"[digit(device)]);
    return name;
}

std::string temp_folder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) return {};
    return narrow_lossy(std::wstring_view(buffer, length));
}

}  // namespace

MsiInstaller::MsiInstaller(MsiInstallerSettings settings) : settings_(std::move(settings)) {}

std::optional<std::string> MsiInstaller::install(const std::string& package) {
    if (package.empty()) return std::string("the package is empty");
    const std::string system = settings_.system_folder.empty() ? system_folder() : settings_.system_folder;
    const std::string temp = settings_.temp_folder.empty() ? temp_folder() : settings_.temp_folder;
    if (system.empty()) return "cannot find the system folder: " + system_error_text(GetLastError());
    if (temp.empty()) return "cannot find the temporary folder: " + system_error_text(GetLastError());

    // A new folder of our own: an existing one (someone else's) is never used.
    std::string folder;
    DWORD error = 0;
    for (int attempt = 0; attempt < 10 && folder.empty(); ++attempt) {
        const std::string candidate = join_path(temp, random_name());
        if (CreateDirectoryW(widen(candidate).c_str(), nullptr)) {
            folder = candidate;
        } else {
            error = GetLastError();
            if (error != ERROR_ALREADY_EXISTS) break;
        }
    }
    if (folder.empty()) return "cannot create a folder for the update in " + temp + ": " + system_error_text(error);

    const std::string file = join_path(folder, settings_.package_name);
    const std::wstring wide_file = widen(file);
    const std::wstring wide_folder = widen(folder);
    HANDLE handle = CreateFileW(wide_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    auto give_up = [&](const std::string& what, DWORD code) {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        DeleteFileW(wide_file.c_str());
        RemoveDirectoryW(wide_folder.c_str());
        return std::optional<std::string>(what + ": " + system_error_text(code));
    };
    if (handle == INVALID_HANDLE_VALUE) return give_up("cannot create " + file, GetLastError());

    std::size_t done = 0;
    while (done < package.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(package.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(handle, package.data() + done, chunk, &written, nullptr) || written == 0)
            return give_up("cannot write " + file, GetLastError() ? GetLastError() : ERROR_WRITE_FAULT);
        done += written;
    }
    if (!FlushFileBuffers(handle)) return give_up("cannot write " + file, GetLastError());

    const std::string msiexec = join_path(system, "msiexec.exe");
    const std::wstring application = widen(msiexec);
    const std::wstring line_text = widen(msiexec_command_line(system, file));
    std::vector<wchar_t> line(line_text.begin(), line_text.end());
    line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return give_up("the installer could not be started", GetLastError());
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    // The installer has the file by name now; ours may go. The folder stays for it.
    CloseHandle(handle);

    if (settings_.end_process) {
        settings_.end_process();
    } else {
        ExitProcess(0);
    }
    return std::nullopt;
}

}  // namespace platform::windows
