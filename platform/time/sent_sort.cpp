#include "platform/time/sent_sort.hpp"

#include <fmt/format.h>

#include "platform/text/utf8.hpp"
#include "platform/time/date_text.hpp"

namespace zarvo::time {

namespace {

std::string dated_key(const CivilTime& t) {
  std::string key = format_date_time(t);
  if (t.nanos == 0) return key;
  if (t.nanos % 1000000 == 0) return key + fmt::format(".{:03}", t.nanos / 1000000);
  if (t.nanos % 1000 == 0) return key + fmt::format(".{:06}", t.nanos / 1000);
  return key + fmt::format(".{:09}", t.nanos);
}

}  // namespace

std::string sent_sort_key(std::string_view sent) {
  const std::string_view text = text::trim_unicode_whitespace(sent);
  if (text.empty()) return "!";
  if (auto r = read_rfc3339(text)) {
    CivilTime utc = civil_from_unix_seconds(utc_seconds(*r));
    utc.nanos = r->time.nanos;
    return dated_key(utc);
  }
  for (std::string_view pattern :
       {"%B %d, %Y, %I:%M:%S %p UTC", "%B %d, %Y, %I:%M:%S %p", "%Y-%m-%d %H:%M:%S UTC", "%Y-%m-%d %H:%M:%S"}) {
    if (auto r = read_date_pattern(text, pattern)) return dated_key(r->time);
  }
  for (std::string_view pattern : {"%B %d, %Y", "%Y-%m-%d"}) {
    if (auto r = read_date_pattern(text, pattern)) return format_date(r->time) + "T00:00:00";
  }
  return "!";
}

}  // namespace zarvo::time
