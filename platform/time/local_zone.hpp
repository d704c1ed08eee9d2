#pragma once
// The computer's local time zone, as the C library would read it.
#include <date/tz.h>

namespace zarvo::time {

// TZ when it names a zone of the system's zone database (a leading ":" is
// allowed), otherwise the zone /etc/localtime names; nullptr when neither
// names one, which callers take as UTC. TZ is read on every call.
const date::time_zone* local_time_zone();

}  // namespace zarvo::time
