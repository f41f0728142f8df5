#pragma once
// What the local Shop Server control needs of the operating system: where the server
// is installed, starting its service, starting its script, and whether a path exists.
// One implementation per OS; tests use a double.
//
// Linux: the install folder is the `InstallDir=` line of /etc/quillmere-server.conf
// (default /opt/quillmere-server), the service is started with
// `/usr/bin/systemctl --no-ask-password start quillmere-server`, and the script is
// `/bin/sh <folder>/server.sh`, run in `<folder>/backend` in a session of its own.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class LocalServerPlatform {
public:
    virtual ~LocalServerPlatform() = default;

    // The install folder the system records, or nothing.
    virtual std::optional<std::string> find_install_dir() = 0;
    // Starts the server's service and waits for the tool; true when it ran and succeeded.
    virtual bool start_service() = 0;
    // Starts the script of `install_dir` in its backend folder without waiting for it.
    // Nothing on success, else the system's text with its code.
    virtual std::optional<std::string> start_script(const std::string& install_dir) = 0;
    virtual bool path_exists(const std::string& path) = 0;

    // Fixed values of this system.
    virtual std::string default_install_dir() const = 0;
    virtual std::string script_path(const std::string& install_dir) const = 0;
    // The sentence given when the started server did not answer in time.
    virtual std::string timeout_message() const = 0;
};

// Where the Linux layer finds things; the defaults are the installed server's.
struct LinuxLocalServerSettings {
    std::string conf_file = "/etc/quillmere-server.conf";
    std::string default_install_dir = "/opt/quillmere-server";
    std::string systemctl = "/usr/bin/systemctl";
    std::string service = "quillmere-server";
    std::string shell = "/bin/sh";
    std::string setsid = "/usr/bin/setsid";
};

inline constexpr std::string_view linux_script_name = "server.sh";
inline constexpr std::string_view linux_timeout_message =
    "The Shop Server did not answer in time. Check the quillmere-server service.";

// The value of the first `InstallDir=` line of the conf file's text, trimmed;
// nothing when there is none or it is empty.
std::optional<std::string> parse_install_dir_conf(std::string_view text);

std::unique_ptr<LocalServerPlatform> linux_local_server(LinuxLocalServerSettings settings = {});

// This system's layer with its default settings.
std::unique_ptr<LocalServerPlatform> system_local_server();

}  // namespace platform
