// The computer's local date and time of day, read from the system: the one
// place that knows how each system hands it over.
#pragma once

#include <cstdint>

#include "platform/runtime/local_date.h"

namespace platform {

// The local calendar date and time now, in the system's time zone (UTC where
// the system has no time zone data). Never fails: a time the system cannot
// convert leaves every field at the C library's zero (1900-01-00 00:00:00).
LocalDateTime system_local_now();

// The local date and time read from the system once, then carried on by a
// steady clock of the caller's (the page's, which reads its zone once).
class LocalTimeFromStart {
public:
    // Reads the system's local date and time now, at `steady_now`
    // microseconds of the caller's steady clock.
    explicit LocalTimeFromStart(std::int64_t steady_now);
    // The local date and time at `steady_now`: the one read at start plus
    // the whole seconds since.
    LocalDateTime at(std::int64_t steady_now) const;

private:
    std::int64_t start_local_seconds_;  // from 1970-01-01, local
    std::int64_t start_steady_;
};

}  // namespace platform
