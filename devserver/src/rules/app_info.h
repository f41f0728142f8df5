#pragma once

#include <string>

#include "router.h"

namespace devserver {

// The versions the server announces to the web page and the Android app.
struct AppReleaseConfig {
    std::string android_version;  // empty: no Android release
    std::string android_url;
    std::string web_version = "1.5.2";
};

// GET /app/latest (open): the bare {version, files: {android}, web_version}.
void register_app_info(Router& router, AppReleaseConfig config);

}  // namespace devserver
