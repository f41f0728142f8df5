/*
 * Turns instants into calendar days of a time zone and does day arithmetic on yyyy-mm-dd texts. A
 * Clock takes its seconds from a callable and its zone from a shared TimeZone wrapping a GLib
 * zone; date_at adds the zone's offset at that very instant before cutting to a day, so daylight
 * saving changes are followed. The text helpers go through parse_date and date_text, and a text
 * that is no real date gives an empty string.
 */
#include "clock.h"

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <regex>

namespace devserver {

namespace {

GTimeZone* gzone(void* z) { return static_cast<GTimeZone*>(z); }

std::string date_text(std::chrono::sys_days day) {
    const std::chrono::year_month_day ymd{day};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return buf;
}

bool parse_date(const std::string& text, std::chrono::sys_days& out) {
    int y = 0;
    unsigned m = 0, d = 0;
    char tail = 0;
    // The trailing %c catches what is left after the day: "2026-1-005" has ten characters, but its
    // 5 fills tail, four values are read instead of three and the text is refused.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) != 3) return false;
    const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
    if (!ymd.ok()) return false;
    out = std::chrono::sys_days{ymd};
    return true;
}

}  // namespace

std::shared_ptr<const TimeZone> TimeZone::named(const std::string& name) {
    // Zone names only ("Asia/Kolkata", "UTC", "Etc/GMT-5"): no offsets or rules, and
    // nothing that could step out of the zone folder.
    static const std::regex zone_name("^[A-Za-z][A-Za-z0-9_+-]*(/[A-Za-z0-9_+-]+){0,2}$");
    if (name.size() > 64 || !std::regex_match(name, zone_name)) return nullptr;
    GTimeZone* z = g_time_zone_new_identifier(name.c_str());
    if (!z) return nullptr;
    return std::shared_ptr<const TimeZone>(new TimeZone(z, name));
}

std::shared_ptr<const TimeZone> TimeZone::local() {
    // C++ runs this initializer once even when several threads arrive together; later calls share
    // the same zone.
    static const std::shared_ptr<const TimeZone> zone = [] {
        GTimeZone* z = g_time_zone_new_local();
        const char* id = g_time_zone_get_identifier(z);
        return std::shared_ptr<const TimeZone>(new TimeZone(z, id ? id : "local"));
    }();
    return zone;
}

TimeZone::~TimeZone() { g_time_zone_unref(gzone(zone_)); }

int64_t TimeZone::offset_at(int64_t t) const {
    // GLib answers -1 when it finds no interval for the instant; the offset is then 0, as in UTC.
    const gint interval = g_time_zone_find_interval(gzone(zone_), G_TIME_TYPE_UNIVERSAL, t);
    return interval < 0 ? 0 : g_time_zone_get_offset(gzone(zone_), interval);
}

Clock::Clock()
    : seconds_([] {
          return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
      }) {}

Clock Clock::in_zone(std::shared_ptr<const TimeZone> zone) const {
    Clock c = *this;
    c.zone_ = std::move(zone);
    return c;
}

const TimeZone& Clock::zone() const { return zone_ ? *zone_ : *TimeZone::local(); }

std::string Clock::date_at(int64_t t) const {
    using namespace std::chrono;
    const int64_t local = t + zone().offset_at(t);
    // floor rounds towards the past, so a local time one second before the epoch falls on
    // 1969-12-31, not on 1970-01-01.
    return date_text(floor<days>(sys_seconds{seconds{local}}));
}

ShopTime Clock::at(int64_t t) const { return {t, date_at(t)}; }

std::string iso_time(int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string add_days(const std::string& date, int64_t days) {
    std::chrono::sys_days day;
    if (!parse_date(date, day)) return {};
    return date_text(day + std::chrono::days{days});
}

std::string month_end(const std::string& date) {
    std::chrono::sys_days day;
    if (!parse_date(date, day)) return {};
    const std::chrono::year_month_day ymd{day};
    // The calendar picks the last day, leap years included: "2028-02-10" gives "2028-02-29".
    return date_text(std::chrono::sys_days{std::chrono::year_month_day_last{ymd.year(), std::chrono::month_day_last{ymd.month()}}});
}

}  // namespace devserver
