#pragma once

#include <string>
#include <vector>

namespace devserver::labels {

// A one-dimensional symbol as alternating bar and space widths in modules, starting with a
// bar (quiet zones not included).
struct Symbol {
    std::vector<int> widths;
    int modules() const;
};

// Whether `code` is 13 digits with a correct check digit.
bool valid_ean13(const std::string& code);
// The check digit of 12 digits.
char ean13_check_digit(const std::string& twelve);

// EAN-13 bars of a valid code (std::invalid_argument otherwise).
Symbol encode_ean13(const std::string& code);
// Code 128 bars (code set B; characters outside printable ASCII become "?").
Symbol encode_code128(const std::string& data);

}  // namespace devserver::labels
