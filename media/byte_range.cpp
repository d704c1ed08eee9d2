#include "media/byte_range.hpp"

#include <algorithm>
#include <charconv>

#include "platform/text/utf8.hpp"

namespace zarvo::media {

namespace {
constexpr std::string_view kUnit = "bytes=";

std::optional<std::uint64_t> range_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}
}  // namespace

std::optional<ByteRange> parse_byte_range(std::string_view value, std::uint64_t total) {
  const std::string_view trimmed = text::trim_unicode_whitespace(value);
  if (!trimmed.starts_with(kUnit)) return std::nullopt;
  const std::string_view spec = trimmed.substr(kUnit.size());
  if (spec.find(',') != std::string_view::npos || total == 0) return std::nullopt;
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view first = spec.substr(0, dash);
  const std::string_view second = spec.substr(dash + 1);
  if (first.empty()) {
    const auto suffix = range_number(second);
    if (!suffix || *suffix == 0) return std::nullopt;
    return ByteRange{*suffix > total ? 0 : total - *suffix, total - 1};
  }
  const auto start = range_number(first);
  if (!start || *start >= total) return std::nullopt;
  std::uint64_t end = total - 1;
  if (!second.empty()) {
    const auto last = range_number(second);
    if (!last) return std::nullopt;
    end = std::min(*last, end);
  }
  if (*start > end) return std::nullopt;
  return ByteRange{*start, end};
}

bool is_open_byte_range(std::string_view value) {
  const std::string_view trimmed = text::trim_unicode_whitespace(value);
  if (!trimmed.starts_with(kUnit)) return false;
  const std::string_view spec = trimmed.substr(kUnit.size());
  const std::size_t dash = spec.find('-');
  return spec.find(',') == std::string_view::npos && dash != std::string_view::npos && dash > 0 &&
         dash + 1 == spec.size();
}

}  // namespace zarvo::media
