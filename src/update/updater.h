#pragma once
// The application updater: asks the release endpoint whether a newer Quillmere is
// published, and installs it after checking its minisign signature against the key
// built into the program. No setting here can be changed at run time; tests build
// their own updater with a loopback endpoint, a test key and a test CA.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/installer.h"

namespace update {

// A published release for this platform.
struct Release {
    std::string version;
    std::optional<std::string> notes;
    std::string url;        // the package
    std::string signature;  // text of the package's .minisig file
};

// Reads a release description (status 200 body). Nothing when it offers nothing for
// `platform`; throws std::runtime_error with the text when it is malformed.
std::optional<Release> parse_release(const std::string& body, const std::string& platform);

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // templates with {{target}}, {{arch}}, {{current_version}}
    std::string pubkey;                  // base64 of the minisign public-key file
    std::string current_version;
    std::string target = "linux";
    std::string arch = "x86_64";
    std::string ca_file;  // empty: the system's CA store
    std::size_t max_package_bytes = std::size_t(512) << 20;
};

struct CheckOutcome {
    std::optional<Release> release;  // a strictly newer release
    std::optional<std::string> error;
};

enum class InstallStatus { no_update, installed, failed };

struct InstallOutcome {
    InstallStatus status = InstallStatus::no_update;
    std::string error;
};

class Updater {
public:
    Updater(UpdaterSettings settings, PackageInstaller& installer);

    // Asks the endpoints in order; the first that answers decides.
    CheckOutcome check() const;
    // Checks again, downloads, verifies in memory and hands the bytes to the installer.
    InstallOutcome install() const;

    const std::string& current_version() const { return settings_.current_version; }
    // The platform key of release descriptions and signatures: "{target}-{arch}".
    std::string platform() const { return settings_.target + "-" + settings_.arch; }

private:
    UpdaterSettings settings_;
    PackageInstaller& installer_;
};

std::string expand_endpoint(std::string templ, const UpdaterSettings& settings);

// The trusted comment a package of `version` for `platform` ("linux-x86_64") must be
// signed with: "quillmere {version} {platform}". It binds the signature to the release
// it is offered as, so an endpoint cannot offer an older signed build under a new version.
std::string release_comment(std::string_view version, std::string_view platform);

// Nothing when `comment` is the release comment of `version` for `platform`, else
// "update refused: the signature is for {comment}, not {version} {platform}".
std::optional<std::string> check_release_comment(std::string_view comment, std::string_view version,
                                                 std::string_view platform);

}  // namespace update
