// A real installation under wine64: the update installer's start hands a small MSI
// (built with wixl, beside this program) to the system's own msiexec in passive mode,
// and the file that package carries arrives under Program Files with its exact bytes.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/windows_layers.h"
#include "platform/windows_system.h"

namespace {

namespace fs = std::filesystem;
namespace win = platform::windows;

fs::path own_folder() {
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    return fs::path(own).parent_path();
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

fs::path program_files() {
    PWSTR path = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &path))) return {};
    fs::path result(path);
    CoTaskMemFree(path);
    return result;
}

// The msiexec this process started, opened so it can be waited for; null when none
// runs (any more).
HANDLE open_child_msiexec() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE found = nullptr;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == GetCurrentProcessId() && lstrcmpiW(entry.szExeFile, L"msiexec.exe") == 0)
            found = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return found;
}

// What the package installs: the same bytes make_check_msi.mjs writes.
std::string expected_payload() {
    std::string bytes = "Quillmere install check\r\n";
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    return bytes;
}

TEST(MsiInstall, SystemMsiexecInstallsTheVerifiedPackagePassively) {
    const auto package = read_file(own_folder() / "quillmere-install-check.msi");
    ASSERT_TRUE(package && !package->empty()) << "the check package was not built beside the test";
    const fs::path installed = program_files() / "Quillmere Install Check" / "payload.bin";
    ASSERT_FALSE(installed.empty());
    ASSERT_FALSE(fs::exists(installed)) << "the prefix already holds the file";

    // The production settings (the system folder's msiexec, the user's temp folder);
    // only the end step is ours, so this process lives on to wait for msiexec.
    HANDLE msiexec = nullptr;
    int ends = 0;
    win::MsiInstallerSettings settings;
    settings.end_process = [&] {
        ++ends;
        msiexec = open_child_msiexec();
    };
    ASSERT_EQ(win::MsiInstaller(settings).install(*package), std::nullopt);
    EXPECT_EQ(ends, 1);

    // msiexec installs in its own process; it has finished once that process has ended
    // (were it gone already when the end step looked, it has finished too).
    if (msiexec) {
        ASSERT_EQ(WaitForSingleObject(msiexec, 5 * 60 * 1000), WAIT_OBJECT_0) << "msiexec did not finish";
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(msiexec, &code);
        CloseHandle(msiexec);
        EXPECT_EQ(code, static_cast<DWORD>(ERROR_SUCCESS)) << "msiexec failed: " << win::system_error_text(code);
    }

    const auto bytes = read_file(installed);
    ASSERT_TRUE(bytes) << "nothing installed at " << win::narrow_lossy(installed.wstring());
    EXPECT_TRUE(*bytes == expected_payload()) << "the installed file holds other bytes (" << bytes->size() << ")";
}

}  // namespace
