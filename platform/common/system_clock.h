// The computer's local date and time of day, read from the system: the one
// place that knows how each system hands it over.
#pragma once

#include "platform/runtime/local_date.h"

namespace platform {

// The local calendar date and time now, in the system's time zone (UTC where
// the system has no time zone data). Never fails: a time the system cannot
// convert leaves every field at the C library's zero (1900-01-00 00:00:00).
LocalDateTime system_local_now();

}  // namespace platform
