// The computer's local date and time of day, read from the system: the one
// place that knows how each system hands it over.
#pragma once

#include "platform/runtime/local_date.h"

namespace platform {

// The local calendar date and time now, in the system's time zone. Where the
// system cannot say (no time zone data, a clock before 1970), the date the
// C library gives for that case; never fails.
LocalDateTime system_local_now();

}  // namespace platform
