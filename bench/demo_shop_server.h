#pragma once
// The demo shop served in this process for the server benchmarks: seeded with `password`
// in `dir`, its clock starting on 2027-01-15 and running at the real pace.

#include <chrono>
#include <memory>
#include <string>

#include "test_support.h"

namespace bench {

inline std::unique_ptr<devserver::testing::RunningServer> demo_shop_server(const devserver::testing::TempDir& dir,
                                                                          const std::string& password) {
    devserver::Options o;
    o.data_dir = (dir.path / "data").string();
    o.web_root = (dir.path / "web").string();
    o.seed = "demo";
    o.admin_password = password;
    const auto origin = std::chrono::steady_clock::now();
    return std::make_unique<devserver::testing::RunningServer>(o, [origin] {
        return int64_t{1800000000} +
               std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - origin).count();
    });
}

}  // namespace bench
