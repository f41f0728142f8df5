#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "store.h"

namespace devserver {

// What the demo shop adds for counting and for moving stock between its branches:
// "Scanwell 10 Tablet" (item barcode 8901000009990) with three batches in the first branch
// (SW-101, SW-102, SW-103, each with a label barcode 89010000099{01,02,03}); users with the
// transfer rights ("Mohan Main Approver", approver@example.com: request, approve, receive,
// inventory; "Kavya Camp Keeper", camp@example.com: request, receive, inventory, at Camp
// Branch; "Vijay Camp Viewer", campview@example.com: request only, at Camp Branch), all
// with `hash` as their password.
void seed_demo_transfers(Db& db, int64_t company, const std::map<std::string, int64_t>& branches,
                         const std::string& hash, const std::string& today, const std::string& opened,
                         const std::string& now);

}  // namespace devserver
