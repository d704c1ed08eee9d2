#include "platform/time/local_zone.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::time {

namespace {

const date::time_zone* find_local_zone(const char* tz) {
  // The date library's own lookup ignores TZ; programs on Linux are expected
  // to honour it.
  if (tz) {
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

}  // namespace

const date::time_zone* local_time_zone() {
  // Looking the zone up reads /etc/localtime each time, which costs a system
  // call per time read; a thread keeps its answer while TZ stays the same.
  thread_local struct {
    bool filled = false;
    std::optional<std::string> tz;
    const date::time_zone* zone = nullptr;
  } cache;
  const char* tz = std::getenv("TZ");
  if (!cache.filled || cache.tz.has_value() != (tz != nullptr) || (tz && *cache.tz != tz)) {
    cache.zone = find_local_zone(tz);
    cache.tz = tz ? std::optional<std::string>(tz) : std::nullopt;
    cache.filled = true;
  }
  return cache.zone;
}

}  // namespace zarvo::time
