// The page's clock.
#include "platform/web/web_machine.h"

#include <ctime>

namespace platform {

WebMachine::WebMachine() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    start_local_seconds_ =
        local_seconds_from({t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec});
    start_steady_ = steady_microseconds();
}

LocalDateTime WebMachine::local_now() {
    const std::int64_t elapsed = (steady_microseconds() - start_steady_) / microseconds_per_second;
    return local_date_time_from(start_local_seconds_ + elapsed);
}

}  // namespace platform
