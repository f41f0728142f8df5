#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
class ContentReader;
struct Request;
struct Response;
}  // namespace httplib

namespace devserver {

using nlohmann::json;

// A refusal answered as {message, code?, errors?} with its status.
struct ApiError : std::runtime_error {
    int status;
    std::string code;
    json errors;  // field -> [messages], only with 422
    ApiError(int status, std::string message, std::string code = {}, json errors = nullptr)
        : std::runtime_error(std::move(message)), status(status), code(std::move(code)), errors(std::move(errors)) {}
};

// The deepest nesting of arrays and objects a request body may have. Deeper bodies are
// refused before they are parsed: parsing and writing JSON recurse once per level.
constexpr int kMaxJsonDepth = 64;

// Whether JSON text nests arrays and objects deeper than `limit` (brackets inside strings
// do not count). Text that is not JSON is only scanned, never parsed.
bool nested_deeper_than(std::string_view text, int limit = kMaxJsonDepth);

// 400 "The request is nested too deeply."
ApiError too_deep();

// 422 with one message under one field.
ApiError invalid(const std::string& field, const std::string& message);

// The signed-in user behind a request.
struct Principal {
    int64_t user_id = 0;
    int64_t company_id = 0;
    int64_t branch_id = 0;   // the branch the request works in
    int64_t session_id = 0;
    bool all_rights = false;  // "*" without blocked rights, or a super admin
    std::set<std::string> rights;
    bool must_setup_two_factor = false;
    bool support_session = false;  // a support sign-in to the shop: its writes are recorded

    bool can(const std::string& right) const { return all_rights || rights.count(right) > 0; }
    // Any one of the list suffices; an empty list asks only for a signed-in user.
    bool can_any(const std::vector<std::string>& any_of) const;
};

// Who may call a route.
struct Access {
    enum class Kind { Public, Signed } kind = Kind::Signed;
    std::vector<std::string> any_of;   // rights, any one suffices
    bool during_setup = false;         // open while two-step set-up is pending
    static Access open() { return {Kind::Public, {}, true}; }
    static Access signed_in() { return {}; }
    static Access rights(std::vector<std::string> r) { return {Kind::Signed, std::move(r), false}; }
    Access& setup_ok() {
        during_setup = true;
        return *this;
    }
};

// What a handler sees of its request.
struct Call {
    const httplib::Request& req;
    httplib::Response& res;
    std::optional<Principal> who;
    int status = 200;
    bool raw = false;  // the handler wrote the answer itself (a file)

    const Principal& user() const { return *who; }
    // The request body as a JSON object; 400 when it is not JSON, 422 when not an object.
    json body() const;
    // The n-th captured group of the route pattern as an id (404 when it does not fit).
    int64_t id(size_t n = 1) const;
    std::string header(const std::string& name) const;
};

using Handler = std::function<json(Call&)>;
// A handler that reads the request body itself, piece by piece as it arrives, through the
// reader (`Call::req.body` stays empty): it can refuse a request from its headers or its
// first bytes without holding the rest.
using ReadingHandler = std::function<json(Call&, const httplib::ContentReader&)>;
// Reads a bearer token and the branch header; throws ApiError 401/403.
using Authenticator = std::function<Principal(const httplib::Request&)>;
// Runs once a signed-in request has its answer, with the status it got.
using AfterCall = std::function<void(const httplib::Request&, int status, const Principal&)>;

// The API's routes under /api/v1. Named routes must be added before the generic
// collection routes, which match any /{path}/{id}.
class Router {
public:
    explicit Router(httplib::Server& http)
        : http_(http), auth_(std::make_shared<Authenticator>()), after_(std::make_shared<AfterCall>()) {}
    void set_authenticator(Authenticator a) { *auth_ = std::move(a); }
    void set_after_call(AfterCall a) { *after_ = std::move(a); }

    void get(const std::string& path, Access a, Handler h) { add("GET", path, std::move(a), std::move(h)); }
    void post(const std::string& path, Access a, Handler h) { add("POST", path, std::move(a), std::move(h)); }
    void put(const std::string& path, Access a, Handler h) { add("PUT", path, std::move(a), std::move(h)); }
    void patch(const std::string& path, Access a, Handler h) { add("PATCH", path, std::move(a), std::move(h)); }
    void del(const std::string& path, Access a, Handler h) { add("DELETE", path, std::move(a), std::move(h)); }

    // `path` is a regular expression below /api/v1 ("/items/(\\d+)").
    void add(const std::string& method, const std::string& path, Access a, Handler h);
    // A route of a method with a body whose handler reads the body itself. Such routes are
    // matched before the ordinary ones of their method. What the handler leaves unread
    // (it refused before reading) is read and dropped before the answer goes out.
    void add_reading(const std::string& method, const std::string& path, Access a, ReadingHandler h);
    // Any other request with a body, on any path, after the routes above: its body is read
    // and dropped, and the answer is 404. A server whose routes all read their own bodies
    // so never holds a body it has no route for.
    void drop_unrouted_bodies();

private:
    httplib::Server& http_;
    std::shared_ptr<Authenticator> auth_;  // shared with the routes, which outlive the router
    std::shared_ptr<AfterCall> after_;
};

// Writes an ApiError as the JSON answer.
void write_error(httplib::Response& res, const ApiError& e);

// Reads a body through a reading route's reader, handing each piece to `take` until it
// throws an ApiError; the rest of the body is then read and dropped, so the refusal reaches
// the sender on a connection still in step. Throws that ApiError at the end, or 413 / 400
// when the body cannot be read (over the server's limit, cut short).
void read_pieces(const Call& call, const httplib::ContentReader& reader,
                 const std::function<void(std::string_view)>& take);

// A reading route's whole body as JSON, with the checks and refusals of Call::body().
json read_json_body(const Call& call, const httplib::ContentReader& reader);

}  // namespace devserver

namespace devserver {
// JSON text of an answer; invalid UTF-8 from stored text is replaced, never thrown on.
inline std::string to_text(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }
}  // namespace devserver
