#pragma once

// Small shared pieces of the buying side's rule files (purchase orders, returns, claims).

#include <httplib.h>

#include <string>
#include <vector>

namespace devserver {

// A quantity as the pages show it: up to three decimals, no trailing zeros ("2", "0.125").
std::string qty_text(double q);

// An amount with two decimals ("1234.50").
std::string money_text(double amount);

// Every `status` (or `status[]`, or a comma list) of the request must be one of `statuses`;
// else 422 under `status` "Unknown status: {word}.".
void check_status_filter(const httplib::Request& req, const std::vector<std::string>& statuses);

}  // namespace devserver
