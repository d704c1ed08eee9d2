/*
 * Reads version texts into three numbers and a list of pre-release identifiers, and ranks them.
 * Parsing trims whitespace and leading "v"s, splits at the first hyphen, drops what follows a "+"
 * in each half, and answers nothing for a text it cannot read. Comparing goes through the numbers
 * first and turns to the pre-release lists only when those tie. is_newer_version joins both steps
 * and answers false when either text fails to parse.
 */
#include "updates/version_id.hpp"

#include <charconv>

#include "platform/text/utf8.hpp"

namespace zarvo::updates {

namespace {

// A non-empty run of decimal digits that fits in 64 bits.
std::optional<std::uint64_t> version_number(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  // 18446744073709551616, one past the 64-bit maximum, is refused through ec and does not wrap
  // around.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::string_view before_plus(std::string_view text) { return text.substr(0, text.find('+')); }

VersionIdentifier pre_release_identifier(std::string_view piece) {
  // Digits too long for 64 bits stay a text and so rank above the numbers; leading zeros vanish,
  // making "007" equal to "7".
  if (auto number = version_number(piece)) return *number;
  std::string lower(piece);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

int compare_identifiers(const VersionIdentifier& a, const VersionIdentifier& b) {
  const auto* an = std::get_if<std::uint64_t>(&a);
  const auto* bn = std::get_if<std::uint64_t>(&b);
  if (an && bn) return *an < *bn ? -1 : *an > *bn ? 1 : 0;
  if (an) return -1;  // a number ranks below a text
  if (bn) return 1;
  // std::string compares its bytes as unsigned, a prefix ranking lower.
  const int order = std::get<std::string>(a).compare(std::get<std::string>(b));
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace

std::optional<VersionId> parse_version(std::string_view text) {
  text = text::trim_unicode_whitespace(text);
  while (text.starts_with('v')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;

  const std::size_t hyphen = text.find('-');
  const std::string_view core = before_plus(text.substr(0, hyphen));
  VersionId id;
  std::uint64_t* parts[] = {&id.major, &id.minor, &id.patch};
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = core.find('.', start);
    if (count == 3) return std::nullopt;  // a fourth part
    // An empty part fails here too: "1." and "1..2" are refused, while "1" and "1.2" are accepted.
    auto value = version_number(core.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (!value) return std::nullopt;
    *parts[count++] = *value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }

  if (hyphen != std::string_view::npos) {
    const std::string_view pre = before_plus(text.substr(hyphen + 1));
    // A hyphen needs something after it, so "1.0-" and "1.0-+x" are refused.
    if (pre.empty()) return std::nullopt;
    std::size_t from = 0;
    for (;;) {
      const std::size_t dot = pre.find('.', from);
      id.pre.push_back(pre_release_identifier(pre.substr(from, dot == std::string_view::npos ? dot : dot - from)));
      if (dot == std::string_view::npos) break;
      from = dot + 1;
    }
  }
  return id;
}

int compare_versions(const VersionId& a, const VersionId& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  // With equal numbers the side without a pre-release is newer: 0.2.1 ranks above 0.2.1-beta.51.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : a.pre.empty() ? 1 : -1;
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i)
    if (int order = compare_identifiers(a.pre[i], b.pre[i])) return order;
  // All shared identifiers tie, so the shorter list ranks lower: "beta" comes before "beta.1".
  return a.pre.size() == b.pre.size() ? 0 : a.pre.size() < b.pre.size() ? -1 : 1;
}

bool is_newer_version(std::string_view candidate, std::string_view reference) {
  auto a = parse_version(candidate);
  auto b = parse_version(reference);
  return a && b && compare_versions(*a, *b) > 0;
}

}  // namespace zarvo::updates
