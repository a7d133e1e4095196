// The calendar arithmetic of local_date.h: days counted from 0000-03-01 in
// 400-year eras, so leap days fall last in each counted year.
#include "platform/runtime/local_date.h"

namespace platform {
namespace {

constexpr std::int64_t seconds_per_day = 86'400;
constexpr std::int64_t seconds_per_hour = 3'600;
constexpr std::int64_t seconds_per_minute = 60;
// Days from 0000-03-01 to 1970-01-01 in the proleptic Gregorian calendar, whose
// 400-year era has 146,097 days; years counted from March put leap days last.
constexpr std::int64_t days_to_1970 = 719'468;
constexpr std::int64_t days_per_era = 146'097;
constexpr std::int64_t years_per_era = 400;

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = floor_div(y, years_per_era);
    const std::int64_t yoe = y - era * years_per_era;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * days_per_era + doe - days_to_1970;
}

}  // namespace

std::int64_t local_seconds_from(const LocalDateTime& t) {
    return days_from_civil(t.year, t.month, t.day) * seconds_per_day + t.hour * seconds_per_hour +
           t.minute * seconds_per_minute + t.second;
}

LocalDateTime local_date_time_from(std::int64_t seconds) {
    const std::int64_t days = floor_div(seconds, seconds_per_day);
    const std::int64_t in_day = seconds - days * seconds_per_day;
    const std::int64_t z = days + days_to_1970;
    const std::int64_t era = floor_div(z, days_per_era);
    const std::int64_t doe = z - era * days_per_era;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    LocalDateTime t;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(yoe + era * years_per_era + (t.month <= 2));
    t.hour = static_cast<int>(in_day / seconds_per_hour);
    t.minute = static_cast<int>(in_day % seconds_per_hour / seconds_per_minute);
    t.second = static_cast<int>(in_day % seconds_per_minute);
    return t;
}

}  // namespace platform
