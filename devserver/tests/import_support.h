#pragma once

#include <chrono>
#include <thread>

#include "api_support.h"

namespace devserver::testing {

// The import job once it has left `committing` (or as it stands when the wait runs out).
inline nlohmann::json wait_settled(Api& api, int64_t id) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(wait_bound_seconds(60));
    for (;;) {
        const Reply r = api.get("/imports/" + std::to_string(id));
        if (r.status != 200 || r.body["data"]["status"] != "committing" || std::chrono::steady_clock::now() > until)
            return r.body["data"];
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace devserver::testing
