// The time of day through each system's own thread-safe call: POSIX fills a
// caller's struct with localtime_r, Windows' C runtime with localtime_s (the
// arguments the other way round); std::localtime shares one struct between
// threads.
#include "platform/common/system_clock.h"

#include <ctime>

#include "platform/runtime/machine.h"

namespace platform {

namespace {

constexpr int tm_year_base = 1900;
constexpr int tm_month_base = 1;

}  // namespace

LocalDateTime system_local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
#ifdef _WIN32
    localtime_s(&t, &now);
#else
    localtime_r(&now, &t);
#endif
    return {t.tm_year + tm_year_base, t.tm_mon + tm_month_base, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

LocalTimeFromStart::LocalTimeFromStart(std::int64_t steady_now)
    : start_local_seconds_(local_seconds_from(system_local_now())), start_steady_(steady_now) {}

LocalDateTime LocalTimeFromStart::at(std::int64_t steady_now) const {
    return local_date_time_from(start_local_seconds_ + (steady_now - start_steady_) / microseconds_per_second);
}

}  // namespace platform
