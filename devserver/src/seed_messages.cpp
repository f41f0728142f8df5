/*
 * Fills the message log of company 1, branch 1 in a single store write with one reused insert
 * statement. Channel, status and time follow from the row's index alone, so the same count and
 * clock give the same rows.
 */
#include "seed_messages.h"

#include <nlohmann/json.hpp>

#include <string>

namespace devserver {

void seed_messages(Store& store, int64_t count, const Clock& clock) {
    const ShopTime now = clock.now();
    // Steps back whole days and keeps the time of day: at 15:00 on the 10th it goes back 9 days,
    // to 15:00 on the 1st. On the 1st itself the span would be 0 and is raised to 1, which puts
    // all the rows at now.
    const int64_t month_start = now.t - (std::stoi(now.today.substr(8, 2)) - 1) * 86400;
    const int64_t span = std::max<int64_t>(now.t - month_start, 1);
    static const char* channels[] = {"whatsapp", "sms", "email"};
    // Five statuses run against three channels, so 15 rows in a row cover each pairing once.
    static const char* statuses[] = {"sent", "sent", "sent", "failed", "logged"};
    store.write([&](Db& db) {
        auto insert = db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
                                 "VALUES ('message_logs', 1, 1, ?, ?, ?)");
        for (int64_t i = 0; i < count; ++i) {
            const std::string channel = channels[i % 3];
            const std::string status = statuses[i % 5];
            const std::string number = std::to_string(9000000000LL + i);
            nlohmann::json body = {{"channel", channel},
                                   {"to", channel == "email" ? "patient" + std::to_string(i) + "@example.com" : number},
                                   {"message", "Dear customer, your bill SALE-" + std::to_string(100000 + i) + " is ready."},
                                   {"document", "Bill SALE-" + std::to_string(100000 + i)},
                                   {"driver", status == "failed" ? "generic_http" : "log"},
                                   {"status", status},
                                   {"user_id", 1}};
            if (status == "failed") body["error"] = "The development server does not send to providers";
            // Oldest first, so that ids follow the time as the log's order expects.
            const std::string at = iso_time(month_start + span * i / std::max<int64_t>(count, 1));
            insert.reset().bind(1, body.dump()).bind(2, at).bind(3, at).run();
        }
    });
}

}  // namespace devserver
