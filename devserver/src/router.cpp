#include "router.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <type_traits>

#include "answer_compression.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace devserver {

ApiError invalid(const std::string& field, const std::string& message) {
    return ApiError(422, message, {}, json{{field, json::array({message})}});
}

bool nested_deeper_than(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (in_string) {
            if (ch == '\\') ++i;
            else if (ch == '"') in_string = false;
        } else if (ch == '"') {
            in_string = true;
        } else if (ch == '[' || ch == '{') {
            if (++depth > limit) return true;
        } else if (ch == ']' || ch == '}') {
            --depth;
        }
    }
    return false;
}

namespace {

bool has_control(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f; });
}

// Control characters as \u escapes, so that a refusal shows the whole name.
std::string shown(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(ch));
            out += buf;
        } else {
            out += ch;
        }
    }
    return out;
}

// Query parameters are searched, compared and echoed in messages: control characters (a
// NUL ends the text SQLite compares) are refused in names and values alike.
void check_query(const std::multimap<std::string, std::string>& params) {
    for (const auto& [key, value] : params) {
        if (has_control(key)) throw invalid(shown(key), "The parameter " + shown(key) + " may not contain control characters.");
        if (has_control(value)) throw invalid(key, "The " + key + " may not contain control characters.");
    }
}

}  // namespace

ApiError too_deep() { return ApiError(400, "The request is nested too deeply."); }

bool Principal::can_any(const std::vector<std::string>& any_of) const {
    if (any_of.empty() || all_rights) return true;
    for (const auto& r : any_of)
        if (rights.count(r)) return true;
    return false;
}

namespace {

json object_body(const std::string& text) {
    if (text.empty()) return json::object();
    json v = json::parse(text, nullptr, false);
    if (v.is_discarded()) throw ApiError(400, "The request body is not valid JSON.");
    if (!v.is_object()) throw ApiError(422, "The request body must be a JSON object.");
    return v;
}

}  // namespace

json Call::body() const {
    return object_body(req.body);
}

int64_t Call::id(size_t n) const {
    if (n >= req.matches.size()) throw ApiError(404, "Not found.");
    const std::string s = req.matches[n];
    int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v <= 0) throw ApiError(404, "Not found.");
    return v;
}

std::string Call::header(const std::string& name) const { return req.get_header_value(name.c_str()); }

void write_error(httplib::Response& res, const ApiError& e) {
    json body = {{"message", e.what()}};
    if (!e.code.empty()) body["code"] = e.code;
    if (!e.errors.is_null()) body["errors"] = e.errors;
    res.status = e.status;
    res.set_content(to_text(body), "application/json");
}

namespace {

// An answer of this size or more leaves freed memory worth giving back.
constexpr size_t kTrimAfter = 1 << 20;

// One call of a route: the checks every route shares, the handler, the answer.
void answer(const std::shared_ptr<Authenticator>& auth, const std::shared_ptr<AfterCall>& after, const Access& access,
            const httplib::Request& req, httplib::Response& res, const Handler& handler) {
    Call call{req, res, std::nullopt};
    try {
        // Multipart bodies carry files; their JSON fields are checked where they are read.
        if (!req.body.empty() && !req.is_multipart_form_data() && nested_deeper_than(req.body)) throw too_deep();
        check_query(req.params);
        if (access.kind != Access::Kind::Public) {
            if (!*auth) throw ApiError(401, "Unauthenticated.");
            call.who = (*auth)(req);
            if (call.who->must_setup_two_factor && !access.during_setup)
                throw ApiError(403, "Set up two-factor authentication to continue.", "TWO_FACTOR_SETUP_REQUIRED");
            if (!call.who->can_any(access.any_of)) throw ApiError(403, "You do not have permission for this action.");
        }
        json out = handler(call);
        res.status = call.status;
        if (call.status != 204 && !call.raw) {
            // Moved, not copied: an answer may carry many megabytes (a relayed request).
            std::string text = to_text(out);
            out = nullptr;
#ifdef __GLIBC__
            // A large answer's values were many small blocks of this thread's arena: they go
            // back to the system now, or each worker thread keeps its own few hundred megabytes.
            if (text.size() >= kTrimAfter) malloc_trim(0);
#endif
            res.body = std::move(text);
            res.headers.erase("Content-Type");
            res.set_header("Content-Type", "application/json");
        }
    } catch (const ApiError& e) {
        write_error(res, e);
    }
    if (call.who && *after) (*after)(req, res.status, *call.who);
    compress_answer(req, res);
}

}  // namespace

void read_pieces(const Call& call, const httplib::ContentReader& reader,
                 const std::function<void(std::string_view)>& take) {
    std::optional<ApiError> refused;
    const bool whole = reader([&](const char* data, size_t size) {
        if (refused) return true;  // read to the end and dropped
        try {
            take(std::string_view(data, size));
        } catch (const ApiError& e) {
            refused = e;
        }
        return true;
    });
    if (refused) throw *refused;
    // Over the server's own limit (the reader said 413 and dropped the body) or cut short.
    if (!whole && call.res.status == 413) throw ApiError(413, "The request body is too large.");
    if (!whole) throw ApiError(400, "The request body could not be read.");
}

json read_json_body(const Call& call, const httplib::ContentReader& reader) {
    std::string text;
    read_pieces(call, reader, [&](std::string_view piece) { text.append(piece); });
    if (nested_deeper_than(text)) throw too_deep();
    return object_body(text);
}

namespace {

// Registers a handler for one method; a reading handler (request, response, reader) only
// for the methods with a body.
template <class H>
void on(httplib::Server& http, const std::string& method, const std::string& pattern, const H& handler) {
    if (method == "POST")
        http.Post(pattern, handler);
    else if (method == "PUT")
        http.Put(pattern, handler);
    else if (method == "PATCH")
        http.Patch(pattern, handler);
    else if (method == "DELETE")
        http.Delete(pattern, handler);
    else {
        if constexpr (std::is_invocable_v<H, const httplib::Request&, httplib::Response&>) {
            if (method == "GET") {
                http.Get(pattern, handler);
                return;
            }
        }
        throw std::logic_error("no route for method " + method);
    }
}

}  // namespace

void Router::drop_unrouted_bodies() {
    auto drop = [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
        reader([](const char*, size_t) { return true; });
        write_error(res, ApiError(404, "Not found."));
    };
    for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) on(http_, method, ".*", drop);
}

void Router::add_reading(const std::string& method, const std::string& path, Access access, ReadingHandler handler) {
    auto wrapped = [auth = auth_, after = after_, access = std::move(access), handler = std::move(handler)](
                       const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        bool used = false;
        const httplib::ContentReader counted(
            [&](httplib::ContentReceiver receiver) {
                used = true;
                return reader(std::move(receiver));
            },
            [&](httplib::MultipartContentHeader header, httplib::ContentReceiver receiver) {
                used = true;
                return reader(std::move(header), std::move(receiver));
            });
        answer(auth, after, access, req, res, [&](Call& call) { return handler(call, counted); });
        if (!used) reader([](const char*, size_t) { return true; });
    };
    on(http_, method, "/api/v1" + path, wrapped);
}

void Router::add(const std::string& method, const std::string& path, Access access, Handler handler) {
    auto wrapped = [auth = auth_, after = after_, access = std::move(access), handler = std::move(handler)](
                       const httplib::Request& req, httplib::Response& res) {
        answer(auth, after, access, req, res, handler);
    };
    on(http_, method, "/api/v1" + path, wrapped);
}

}  // namespace devserver
