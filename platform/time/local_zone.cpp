#include "platform/time/local_zone.hpp"

#include <cstdlib>
#include <string_view>

namespace zarvo::time {

const date::time_zone* local_time_zone() {
  // The date library's own lookup ignores TZ; programs on Linux are expected
  // to honour it.
  if (const char* tz = std::getenv("TZ")) {
    std::string_view name = tz;
    if (!name.empty() && name.front() == ':') name.remove_prefix(1);
    try {
      return date::locate_zone(name);
    } catch (const std::exception&) {
      // A name the zone database does not hold (a POSIX rule text among
      // them) is taken as UTC.
      return nullptr;
    }
  }
  try {
    return date::current_zone();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace zarvo::time
