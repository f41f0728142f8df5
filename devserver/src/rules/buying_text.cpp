/*
 * Formats quantities and amounts as text and refuses requests whose status filter holds an unknown
 * word.
 */
#include "rules/buying_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "router.h"
#include "rules/input_checks.h"

namespace devserver {

std::string qty_text(double q) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", std::round(q * 1000) / 1000);
    std::string text = buf;
    while (!text.empty() && text.back() == '0') text.pop_back();
    // "%.3f" always leaves a point, so the zeros of a whole number survive: 10 goes "10.000",
    // "10.", "10".
    if (!text.empty() && text.back() == '.') text.pop_back();
    // -0.0001 rounds to "-0.000" and would otherwise show as "-0".
    return text == "-0" ? "0" : text;
}

std::string money_text(double amount) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", amount);
    return buf;
}

void check_status_filter(const httplib::Request& req, const std::vector<std::string>& statuses) {
    for (const auto& [name, value] : req.params) {
        if (name != "status" && name != "status[]") continue;
        size_t start = 0;
        while (start <= value.size()) {
            // Without a further comma the end is clamped to the text's length, so the last word is
            // checked and start then passes the end, stopping the loop.
            const size_t comma = std::min(value.find(',', start), value.size());
            const std::string word = trim_blanks(value.substr(start, comma - start));
            if (!word.empty() && std::find(statuses.begin(), statuses.end(), word) == statuses.end())
                throw invalid("status", "Unknown status: " + word + ".");
            start = comma + 1;
        }
    }
}

}  // namespace devserver
