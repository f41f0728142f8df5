/*
 * Checks and reads values sent as JSON, and applies the rule that a batch expires at the end of
 * its month. The readers of members return an empty text or no id for a shape they do not take;
 * text_member also records a message in the caller's errors. The expiry functions start from
 * month_of, which turns a date text into "yyyy-mm", or empty when it has no such start. No state
 * is kept between calls, so they may be used in any order.
 */
#include "rules/input_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>


namespace devserver {

namespace {

// A position past the end of the text counts as no digit, so a short text fails here rather than
// being read out of bounds.
bool input_checks_digits(const std::string& text, size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    return true;
}

// "yyyy-mm" of a date text, or empty when it does not start so.
std::string month_of(const nlohmann::json& date) {
    if (!date.is_string()) return {};
    const std::string text = date.get<std::string>();
    if (text.size() < 7 || !input_checks_digits(text, 0, 4) || text[4] != '-' || !input_checks_digits(text, 5, 2)) return {};
    const int month = std::atoi(text.substr(5, 2).c_str());
    return month >= 1 && month <= 12 ? text.substr(0, 7) : std::string();
}

}  // namespace

bool real_date(const std::string& text) {
    if (text.size() != 10 || !input_checks_digits(text, 0, 4) || text[4] != '-' || !input_checks_digits(text, 5, 2) || text[7] != '-' ||
        !input_checks_digits(text, 8, 2))
        return false;
    const int year = std::atoi(text.substr(0, 4).c_str());
    const int month = std::atoi(text.substr(5, 2).c_str());
    const int day = std::atoi(text.substr(8, 2).c_str());
    if (year < 1900 || month < 1 || month > 12 || day < 1) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years are leap only when 400 divides them: 2000-02-29 passes, 1900-02-29 does not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool not_finite(const nlohmann::json& value) {
    if (value.is_number()) return !std::isfinite(value.get<double>());
    if (!value.is_string()) return false;
    const std::string text = value.get<std::string>();
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // When strtod reads nothing, end stays at the start of the text, so "abc" is not reported
    // here. "1e999" overflows to infinity and is.
    return end != text.c_str() && !std::isfinite(parsed);
}

bool whole_thousandths(double value) {
    // The shortest text of a number with three decimals at most reads back as the same double.
    // Room for every finite double: 1e300 is whole, not cut into a number of other digits.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.3f", value);
    // 0.125 prints as "0.125" and reads back equal. 1.2345 loses its fourth decimal in the text,
    // so it reads back as another double and fails.
    return std::strtod(buf, nullptr) == value;
}

bool expired_before(const nlohmann::json& expiry_date, const std::string& day) {
    const std::string month = month_of(expiry_date);
    // Both sides are fixed-width "yyyy-mm", so text order is calendar order. An expiry of
    // 2026-05-10 is not past on 2026-05-31 and is on 2026-06-01.
    return !month.empty() && month < day.substr(0, 7);
}

std::string sellable_until_sql(const std::string& expiry_date) {
    // The argument is pasted in as SQL, so it must be a column or expression, not a value a user
    // sent. For 2026-02-10 the steps give 2026-02-01, 2026-03-01 and then 2026-02-28.
    return "date(" + expiry_date + ", 'start of month', '+1 month', '-1 day')";
}

std::string expiry_month_text(const nlohmann::json& expiry_date) {
    const std::string month = month_of(expiry_date);
    if (month.empty()) return expiry_date.is_string() ? expiry_date.get<std::string>() : std::string();
    return month.substr(5, 2) + "/" + month.substr(0, 4);
}

std::string sent_text(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return {};
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string text_member(const nlohmann::json& object, const char* name, nlohmann::json& errors, const std::string& field,
                        const std::string& message) {
    if (!object.is_object()) return {};
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (!errors.contains(field)) {
        std::string label = name;
        // The default message reads the member's name as words: batch_no gives "The batch no must
        // be text."
        std::replace(label.begin(), label.end(), '_', ' ');
        errors[field] = nlohmann::json::array({message.empty() ? "The " + label + " must be text." : message});
    }
    return {};
}

bool number_shaped(const nlohmann::json& value) { return value.is_null() || value.is_number() || value.is_string(); }

std::optional<int64_t> whole_id_member(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(name);
    if (it == object.end()) return std::nullopt;
    // An unsigned number too large for int64_t turns negative in this conversion, so the test
    // above 0 refuses it too.
    if (it->is_number_integer() && it->get<int64_t>() > 0) return it->get<int64_t>();
    if (it->is_number_float()) {
        const double v = it->get<double>();
        // Below 9e15 a double still holds whole numbers exactly, so the cast cannot change the id
        // or overflow.
        if (v > 0 && v == std::floor(v) && v < 9e15) return static_cast<int64_t>(v);
    }
    return std::nullopt;
}

std::string trim_blanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

size_t utf8_chars(const std::string& text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }));
}

}  // namespace devserver
