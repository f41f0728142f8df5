#pragma once

#include <httplib.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>

#include "crypto.h"
#include "test_support.h"

namespace devserver::testing {

using nlohmann::json;

// One answer: status, parsed body (null when not JSON) and headers.
struct Reply {
    int status = 0;
    json body;
    httplib::Headers headers;
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// A JSON client of the API on one loopback port, with an optional bearer token.
struct Api {
    httplib::Client http;
    std::string token;
    httplib::Headers extra;
    explicit Api(int port) : http("127.0.0.1", port) {
        // Only a hang should end a request: a 10 MB upload on a busy small machine is slow.
        http.set_read_timeout(wait_bound_seconds(120), 0);
        http.set_write_timeout(wait_bound_seconds(120), 0);
        // A fresh connection per request: on a loaded machine the server's two-second idle close
        // can meet a kept-alive connection's next request, and a write cannot be asked again.
        http.set_keep_alive(false);
        http.set_tcp_nodelay(true);
    }
    httplib::Headers headers() const {
        httplib::Headers h = extra;
        if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
        return h;
    }
    static Reply wrap(const httplib::Result& r) {
        Reply out;
        if (!r) return out;
        out.status = r->status;
        out.body = json::parse(r->body, nullptr, false);
        if (out.body.is_discarded()) out.body = nullptr;
        out.headers = r->headers;
        return out;
    }
    // A read is asked once more when the connection failed before any answer came.
    Reply get(const std::string& path) {
        const std::string p = "/api/v1" + path;
        auto r = http.Get(p.c_str(), headers());
        if (!r) r = http.Get(p.c_str(), headers());
        return wrap(r);
    }
    Reply del(const std::string& path) { return wrap(http.Delete(("/api/v1" + path).c_str(), headers())); }
    Reply send(const std::string& method, const std::string& path, const std::string& raw) {
        const std::string p = "/api/v1" + path;
        if (method == "POST") return wrap(http.Post(p.c_str(), headers(), raw, "application/json"));
        if (method == "PUT") return wrap(http.Put(p.c_str(), headers(), raw, "application/json"));
        if (method == "DELETE") return wrap(http.Delete(p.c_str(), headers()));
        return get(path);
    }
    Reply post(const std::string& path, const json& body = json::object()) { return send("POST", path, body.dump()); }
    Reply put(const std::string& path, const json& body) { return send("PUT", path, body.dump()); }

    // Signs in; answers the reply (token kept when one came back).
    Reply login(const std::string& who, const std::string& password) {
        Reply r = post("/auth/login", {{"email", who}, {"password", password}, {"device_name", "test"}});
        if (r.status == 200 && r.body.contains("token")) token = r.body["token"];
        return r;
    }
};

// The TOTP code of a base32 secret at a time.
inline std::string code_for(const std::string& base32_secret, int64_t unix_seconds) {
    return crypto::totp_at_step(*crypto::base32_decode(base32_secret), crypto::totp_step(unix_seconds));
}

inline std::string random_password() { return "pw-" + crypto::random_hex(8); }

}  // namespace devserver::testing
