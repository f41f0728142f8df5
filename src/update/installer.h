#pragma once
// Installing a verified package. On Linux the package is the new executable: it
// replaces the running file atomically and the program starts again from it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace update {

class PackageInstaller {
public:
    virtual ~PackageInstaller() = default;
    // Installs verified package bytes. Does not return on success when it restarts
    // the program; otherwise nothing, or the error text.
    virtual std::optional<std::string> install(const std::string& package) = 0;
};

// Writes `bytes` to a new file beside `target` (exclusive create, the target's mode,
// synced) and renames it over `target`. Nothing, or the error text; on failure the
// target is untouched and no stray file stays.
std::optional<std::string> replace_file_atomically(const std::string& target, const std::string& bytes);

class LinuxInstaller : public PackageInstaller {
public:
    // `before_restart` closes the window as an approved exit does; then the new
    // executable is started in place of this process with `argv`.
    LinuxInstaller(std::string executable, std::vector<std::string> argv, std::function<void()> before_restart);
    std::optional<std::string> install(const std::string& package) override;

private:
    std::string executable_;
    std::vector<std::string> argv_;
    std::function<void()> before_restart_;
};

// The running program's executable path.
std::string current_executable();

}  // namespace update
