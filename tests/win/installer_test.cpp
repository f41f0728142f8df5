// Starting a verified update package's installer, under wine64: a recording stand-in
// msiexec.exe in an injected system folder sees the exact command line and the
// package's bytes in a new private folder, and the end step runs once.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/windows_command_line.h"
#include "platform/windows_layers.h"
#include "platform/windows_system.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace win = platform::windows;

fs::path own_folder() {
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    return fs::path(own).parent_path();
}

std::string utf8(const fs::path& path) {
    return win::narrow_lossy(path.wstring());
}

class Installer : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temp);
        root = fs::path(temp) / ("qv-installer-test-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(root);
        system = root / "system32";
        temp_folder = root / "Temp Folder";
        fs::create_directories(system);
        fs::create_directories(temp_folder);
        fs::copy_file(own_folder() / "win_standin_msiexec.exe", system / "msiexec.exe");
        record = root / "record.txt";
        SetEnvironmentVariableW(L"QV_MSIEXEC_RECORD", record.wstring().c_str());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    win::MsiInstaller installer(int& ends) {
        win::MsiInstallerSettings settings;
        settings.system_folder = utf8(system);
        settings.temp_folder = utf8(temp_folder);
        settings.end_process = [&ends] { ++ends; };
        return win::MsiInstaller(settings);
    }

    // The stand-in's record, once it has written it whole (its command line ends in a line
    // feed; a reader on a busy machine has been seen to meet the file before its bytes).
    std::optional<std::string> wait_for_record() {
        for (int i = 0; i < 600; ++i) {
            if (fs::exists(record)) {
                std::ifstream in(record, std::ios::binary);
                std::stringstream text;
                text << in.rdbuf();
                if (text.str().find('\n') != std::string::npos) return text.str();
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    fs::path root, system, temp_folder, record;
};

TEST_F(Installer, StartsMsiexecPassiveOnTheVerifiedBytesInANewPrivateFolder) {
    std::string package = "MSI package bytes\r\n";
    for (int i = 0; i < 256; ++i) package.push_back(static_cast<char>(i));
    int ends = 0;
    EXPECT_EQ(installer(ends).install(package), std::nullopt);
    EXPECT_EQ(ends, 1);

    // One new folder in the temp folder, holding the package.
    std::vector<fs::path> folders{fs::directory_iterator(temp_folder), fs::directory_iterator()};
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].filename().string().rfind("qv-update-", 0), 0u);
    const fs::path file = folders[0] / "Quillmere-update.msi";

    const auto recorded = wait_for_record();
    ASSERT_TRUE(recorded) << "msiexec never ran";
    const std::size_t end = recorded->find('\n');
    EXPECT_EQ(recorded->substr(0, end), win::msiexec_command_line(utf8(system), utf8(file)));
    EXPECT_TRUE(recorded->substr(end + 1) == package) << "the installer read other bytes";
}

TEST_F(Installer, AFailedWriteIsAnErrorAndStartsNothing) {
    int ends = 0;
    win::MsiInstallerSettings settings;
    settings.system_folder = utf8(system);
    settings.temp_folder = utf8(root / "no such folder");
    settings.end_process = [&ends] { ++ends; };
    const auto error = win::MsiInstaller(settings).install("package");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->rfind("cannot create a folder for the update in " + utf8(root / "no such folder") + ": ", 0), 0u)
        << *error;
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(fs::exists(record));

    // The package file cannot be made in the new folder: nothing stays behind.
    settings.temp_folder = utf8(temp_folder);
    settings.package_name = "bad?name.msi";
    const auto file_error = win::MsiInstaller(settings).install("package");
    ASSERT_TRUE(file_error.has_value());
    EXPECT_EQ(file_error->rfind("cannot create " + utf8(temp_folder) + "\\qv-update-", 0), 0u) << *file_error;
    EXPECT_TRUE(fs::is_empty(temp_folder));
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(fs::exists(record));

    EXPECT_EQ(installer(ends).install(""), "the package is empty");
    EXPECT_EQ(ends, 0);
}

}  // namespace
