#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

#include "router.h"

namespace devserver::books {

// Rights of the books' routes: reading (the chart, the voucher list) and posting.
extern const std::vector<std::string> kReaders;
extern const std::vector<std::string> kWriters;

bool one_of(const std::vector<std::string>& list, const std::string& v);
// The first message of a field is kept.
void add_error(json& errors, const std::string& field, const std::string& message);
// 422 with every field's messages, the first one as the message.
[[noreturn]] void refuse(const json& errors);

// A query parameter that must be one of `allowed` when sent (422 under its name).
std::string choice_param(const httplib::Request& req, const char* name, const std::vector<std::string>& allowed,
                         const std::string& message);
// A money member in paise: `fallback` when absent or null; an error under its name when it
// is not a number within ten crore either way.
int64_t money_member(const json& body, const char* name, int64_t fallback, json& errors, const std::string& label);
// A text member without outer blanks, empty when absent or null; an error when it is not
// text or longer than `most`.
std::string text_in(const json& body, const char* name, json& errors, const std::string& label, size_t most);
// An id member, nullopt when absent or null; `message` under its name when it is not a
// whole number.
std::optional<int64_t> id_in(const json& body, const char* name, json& errors, const std::string& message);

}  // namespace devserver::books
