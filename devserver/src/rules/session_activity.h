#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devserver {

// The last request of each sign-in session, kept in memory so that a request that only
// reads need not write: the stored `last_used_at` is brought up to date at most once a
// minute per session (and at shutdown). The idle rule reads the later of the stored time
// and the one held here, so a session counts as idle at exactly the same second as when
// every request was written.
class SessionActivity {
public:
    static constexpr int64_t kWriteEvery = 60;  // seconds

    // A stored time to bring up to date.
    struct Write {
        int64_t session_id = 0;
        int64_t at = 0;
        std::string ip;
    };

    // The session's last request: the later of `stored` and the time noted here.
    int64_t last_used(int64_t session_id, int64_t stored) const;
    // The address of the session's last request, when one was noted here.
    std::optional<std::string> last_ip(int64_t session_id) const;

    // Notes a request at `now` from `ip`. Answers the write to make when the stored time
    // is a minute or more behind; from then on the write counts as made.
    std::optional<Write> note(int64_t session_id, int64_t stored, int64_t now, const std::string& ip);

    // Every noted time the store is behind on (for the write at shutdown); counted as made.
    std::vector<Write> unsaved();

    // Drops a session that ended.
    void forget(int64_t session_id);

private:
    struct Entry {
        int64_t last = 0;    // the latest request
        int64_t stored = 0;  // what the store holds (or is being given)
        std::string ip;
    };
    // Drops sessions not seen for longer than any token lives.
    void prune(int64_t now);

    mutable std::mutex mutex_;
    std::map<int64_t, Entry> entries_;
    int64_t pruned_at_ = 0;
};

}  // namespace devserver
