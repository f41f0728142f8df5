#pragma once
// Release versions: MAJOR.MINOR.PATCH with an optional pre-release and build part,
// ordered by semantic-version rules (a pre-release sorts below its release, build
// metadata is ignored).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update {

struct Version {
    unsigned long long major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;  // dot-separated pre-release identifiers
};

std::optional<Version> parse_version(std::string_view text);

// <0, 0, >0 like strcmp.
int compare_versions(const Version& a, const Version& b);

}  // namespace update
