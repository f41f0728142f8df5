/*
 * Answers an open GET with the configured release texts, turning an empty one into JSON null; the
 * route keeps its own copy of the config, taken at registration.
 */
#include "rules/app_info.h"

namespace devserver {

namespace {

json app_info_text_or_null(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

}  // namespace

void register_app_info(Router& router, AppReleaseConfig config) {
    router.get("/app/latest", Access::open(), [config](Call&) {
        return json{{"version", app_info_text_or_null(config.android_version)},
                    {"files", {{"android", app_info_text_or_null(config.android_url)}}},
                    {"web_version", app_info_text_or_null(config.web_version)}};
    });
}

}  // namespace devserver
