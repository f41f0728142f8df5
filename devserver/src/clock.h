#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace devserver {

// An IANA time zone ("Asia/Kolkata"), read from the system's zone files.
class TimeZone {
public:
    // The named zone; nullptr when the name is no zone this machine knows.
    static std::shared_ptr<const TimeZone> named(const std::string& name);
    // The machine's own zone (TZ, else /etc/localtime), read once per process.
    static std::shared_ptr<const TimeZone> local();

    ~TimeZone();
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

    // Seconds east of UTC at the instant `t` (seconds since the epoch).
    int64_t offset_at(int64_t t) const;
    const std::string& name() const { return name_; }

private:
    TimeZone(void* zone, std::string name) : zone_(zone), name_(std::move(name)) {}
    void* zone_;  // GTimeZone
    std::string name_;
};

// One reading of the shop's clock: the instant and the shop's calendar day at it.
struct ShopTime {
    int64_t t = 0;      // seconds since the epoch
    std::string today;  // yyyy-mm-dd in the shop's zone
};

// The shop's clock. Every rule asks it for the time and for the shop's day: the day is
// the calendar day in the shop's time zone (--tz), never the UTC day. Tests put a clock
// of their own in its place (any callable answering seconds since the epoch).
class Clock {
public:
    Clock();  // the system clock
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Clock> &&
                                                      std::is_invocable_r_v<int64_t, F&>>>
    Clock(F seconds) : seconds_(std::move(seconds)) {}

    // The same clock in another zone; a clock without one keeps the machine's zone.
    Clock in_zone(std::shared_ptr<const TimeZone> zone) const;

    // Seconds since the epoch: the shop's now.
    int64_t operator()() const { return seconds_(); }
    // The shop's now with its day.
    ShopTime now() const { return at((*this)()); }
    // The instant `t` with the shop's day it falls on.
    ShopTime at(int64_t t) const;
    // The shop's calendar day (yyyy-mm-dd) at the instant `t`.
    std::string date_at(int64_t t) const;
    const TimeZone& zone() const;

private:
    std::function<int64_t()> seconds_;
    std::shared_ptr<const TimeZone> zone_;  // null: the machine's zone
};

inline Clock system_clock() { return Clock(); }

// "2026-12-17T01:02:03Z": an instant, as stored in created_at and the like.
std::string iso_time(int64_t t);

// Calendar arithmetic on yyyy-mm-dd texts (empty when the text is no date).
std::string add_days(const std::string& date, int64_t days);
// The last day of the month holding the date.
std::string month_end(const std::string& date);

}  // namespace devserver
