#include "router.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "answer_compression.h"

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

json Call::body() const {
    if (req.body.empty()) return json::object();
    json v = json::parse(req.body, nullptr, false);
    if (v.is_discarded()) throw ApiError(400, "The request body is not valid JSON.");
    if (!v.is_object()) throw ApiError(422, "The request body must be a JSON object.");
    return v;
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

void Router::add(const std::string& method, const std::string& path, Access access, Handler handler) {
    auto wrapped = [auth = auth_, after = after_, access = std::move(access), handler = std::move(handler)](const httplib::Request& req,
                                                                                    httplib::Response& res) {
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
                if (!call.who->can_any(access.any_of))
                    throw ApiError(403, "You do not have permission for this action.");
            }
            json out = handler(call);
            res.status = call.status;
            if (call.status != 204 && !call.raw) res.set_content(to_text(out), "application/json");
        } catch (const ApiError& e) {
            write_error(res, e);
        }
        if (call.who && *after) (*after)(req, res.status, *call.who);
        compress_answer(req, res);
    };
    const std::string pattern = "/api/v1" + path;
    if (method == "GET")
        http_.Get(pattern, wrapped);
    else if (method == "POST")
        http_.Post(pattern, wrapped);
    else if (method == "PUT")
        http_.Put(pattern, wrapped);
    else if (method == "PATCH")
        http_.Patch(pattern, wrapped);
    else if (method == "DELETE")
        http_.Delete(pattern, wrapped);
    else
        throw std::logic_error("unknown method " + method);
}

}  // namespace devserver
