/*
 * Holds each session's latest request in memory and tells the caller when the store should catch
 * up. note and unsaved mark a time as stored before the caller has written it, so every returned
 * write must be carried out. One mutex guards all state.
 */
#include "rules/session_activity.h"

#include <algorithm>

namespace devserver {

namespace {

constexpr int64_t kForgetAfter = 24 * 3600;  // longer than a token lives

}  // namespace

int64_t SessionActivity::last_used(int64_t session_id, int64_t stored) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(session_id);
    return it == entries_.end() ? stored : std::max(stored, it->second.last);
}

std::optional<std::string> SessionActivity::last_ip(int64_t session_id) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(session_id);
    if (it == entries_.end()) return std::nullopt;
    return it->second.ip;
}

std::optional<SessionActivity::Write> SessionActivity::note(int64_t session_id, int64_t stored, int64_t now,
                                                            const std::string& ip) {
    std::lock_guard lock(mutex_);
    prune(now);
    Entry& e = entries_[session_id];
    e.stored = std::max(e.stored, stored);
    // A request arriving late with an older time changes neither the time nor the address.
    if (now >= e.last) {
        e.last = now;
        e.ip = ip;
    }
    e.last = std::max(e.last, e.stored);
    // With 1000 stored, a request at 1059 returns nothing; one at 1060 returns a write, and the
    // next is due at 1120.
    if (e.last - e.stored < kWriteEvery) return std::nullopt;
    e.stored = e.last;
    return Write{session_id, e.last, e.ip};
}

std::vector<SessionActivity::Write> SessionActivity::unsaved() {
    std::lock_guard lock(mutex_);
    std::vector<Write> out;
    for (auto& [id, e] : entries_)
        if (e.last > e.stored) {
            e.stored = e.last;
            out.push_back({id, e.last, e.ip});
        }
    return out;
}

void SessionActivity::forget(int64_t session_id) {
    std::lock_guard lock(mutex_);
    entries_.erase(session_id);
}

// Runs under the caller's lock and must not take the non-recursive mutex itself.
void SessionActivity::prune(int64_t now) {
    if (now - pruned_at_ < 3600) return;
    pruned_at_ = now;
    std::erase_if(entries_, [now](const auto& kv) { return now - kv.second.last > kForgetAfter; });
}

}  // namespace devserver
