/*
 * Adds one GET route that answers with a small JSON identity built from the server's info.
 */
#include "rules/lan.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "answer_compression.h"
#include "server.h"

namespace devserver {

void register_lan(httplib::Server& http, const ServerInfo& info) {
    // The handler keeps its own copy of info, since it runs after the caller's reference may have
    // ended.
    http.Get("/api/v1/lan/ping", [info](const httplib::Request& req, httplib::Response& res) {
        const nlohmann::json body = {
            {"app", "quillmere"},
            {"name", info.name},
            {"version", info.version},
            {"server_id", info.server_id},
        };
        res.set_content(body.dump(), "application/json");
        compress_answer(req, res);
    });
}

}  // namespace devserver
