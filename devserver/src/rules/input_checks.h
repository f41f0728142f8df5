#pragma once

// Checks of sent values shared by the rule areas: amounts and quantities a shop can hold,
// calendar dates and batch expiry (the shop's "today" comes from the clock, clock.h).

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace devserver {

// The largest amount, rate or quantity a bill, payment or item may carry.
constexpr double kMaxAmount = 10000000;

// yyyy-mm-dd naming a day of the calendar (leap years counted), years 1900 to 9999.
bool real_date(const std::string& text);

// A sent number that cannot be held: a JSON number or a decimal text that is not finite.
bool not_finite(const nlohmann::json& value);

// At most three decimals, as quantities are counted (0.001 of a unit at the finest).
bool whole_thousandths(double value);

// Medicines expire at the end of their month: a batch of expiry 2026-05-xx may be sold
// until 2026-05-31. False when the expiry is missing or not a yyyy-mm date.
bool expired_before(const nlohmann::json& expiry_date, const std::string& day);

// The same rule in SQL: the last day a batch may be sold, of the SQL expression `expiry_date`
// (a stored yyyy-mm-dd), as yyyy-mm-dd text (NULL for no date). Every read that calls a batch
// expired, near expiry or n days from expiry compares this day, as the counter does.
std::string sellable_until_sql(const std::string& expiry_date);

// "05/2026" of "2026-05-31"; the text itself when it is not a yyyy-mm date.
std::string expiry_month_text(const nlohmann::json& expiry_date);

// A member's text as sent: empty when the member is absent or not a string.
std::string sent_text(const nlohmann::json& object, const char* name);

// A member that must be text when sent: its text, empty when absent or null. A member of
// another shape (a number, true, a list, an object) is refused, never read as empty:
// `message` (by default "The {name with blanks} must be text.") goes under `field` in
// `errors` (member -> [messages], the first message of a field kept).
std::string text_member(const nlohmann::json& object, const char* name, nlohmann::json& errors, const std::string& field,
                        const std::string& message = {});

// A member a number may be read from as the page reads one: absent, null, a number or text.
// true, a list or an object is no number of any kind.
bool number_shaped(const nlohmann::json& value);

// A member holding an id: a whole number above 0 (also sent as 12.0); nothing when the
// member is absent, null or anything else.
std::optional<int64_t> whole_id_member(const nlohmann::json& object, const char* name);

// The text without blanks, tabs and line ends at either end.
std::string trim_blanks(const std::string& text);

// How many characters UTF-8 text holds (continuation bytes do not count).
size_t utf8_chars(const std::string& text);

}  // namespace devserver
