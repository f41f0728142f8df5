#pragma once

namespace httplib {
class Server;
}

namespace devserver {

struct ServerInfo;

// GET /api/v1/lan/ping: how a desktop on the shop's network recognises this server.
void register_lan(httplib::Server& http, const ServerInfo& info);

}  // namespace devserver
