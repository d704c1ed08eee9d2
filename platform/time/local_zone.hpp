#pragma once
// The computer's local time zone, as the C library would read it.
#include <date/tz.h>

namespace zarvo::time {

// TZ when it names a zone of the system's zone database (a leading ":" is
// allowed), otherwise the zone /etc/localtime names; nullptr when neither
// names one, which callers take as UTC. TZ is read on every call; the zone
// /etc/localtime names is looked up again only when TZ changes.
const date::time_zone* local_time_zone();

}  // namespace zarvo::time
