/*
 * Turns recorded source and member paths into ones that can be opened or compared. For an archive
 * chain only the part before the first "!" names a file on disk, so that part is resolved and the
 * nested names are joined back unchanged. Resolution goes from certain to loose: the path as
 * given, its relocation, its repaired spelling, then a search by file name below the nearest
 * folder that exists. For members, one function lists spellings to try exactly and another builds
 * a folded key for comparing.
 */
#include "sources/member_paths.hpp"

#include <algorithm>
#include <limits>

#include "platform/text/path_text.hpp"
#include "platform/text/utf8.hpp"
#include "shell/files/file_commands.hpp"
#include "sources/file_search.hpp"
#include "sources/relocations.hpp"

namespace zarvo::sources {

namespace {

// Counts the ancestor's own files as level 1, so files up to five folders below it are reached.
constexpr std::size_t kChainSearchDepth = 6;

std::string join_chain(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '!';
    out += parts[i];
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement is not matched again. `from`
  // must not be empty, or the loop would not end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Folder names with "·" or "•" that were read as UTF-8 in one code page and
// written back in another, as happens when a return is unpacked on a system
// with another locale.
std::string repair_separators(std::string text) {
  replace_all(text, "\xE2\x94\xAC\xE2\x95\x96", "\xC2\xB7");
  replace_all(text, "\xC3\x83\xC2\xB7", "\xC2\xB7");
  replace_all(text, "\xC3\xA2\xE2\x82\xAC\xC2\xA2", "\xE2\x80\xA2");
  return text;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. At 1844674407370955161 a further digit 5 still fits,
    // giving the 64-bit maximum, while a 6 lowers the limit to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::vector<std::string> split_archive_chain(std::string_view source) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bang = source.find('!', start);
    // Empty parts are kept, so "a.zip!" gives "a.zip" and "", and an empty source gives one empty
    // part. Callers can thus take front() without a check, and joining restores the text exactly.
    parts.emplace_back(source.substr(start, bang == std::string_view::npos ? std::string_view::npos : bang - start));
    if (bang == std::string_view::npos) return parts;
    start = bang + 1;
  }
}

std::optional<std::string> resolve_relocated_path(std::string_view path) {
  const std::string trimmed(text::trim_unicode_whitespace(path));
  // Nothing is returned for a path that exists, so an empty result can mean that no relocation was
  // needed as well as that none was found.
  if (trimmed.empty() || shell::path_exists(trimmed)) return std::nullopt;
  const std::vector<SourceRelocation> relocations = source_relocations_snapshot();
  auto mapped = relocate_source_path(trimmed, relocations);
  if (mapped && shell::path_exists(*mapped)) return mapped;
  return std::nullopt;
}

std::string resolve_relocated_or_trimmed_path(std::string_view path) {
  if (auto relocated = resolve_relocated_path(path)) return std::move(*relocated);
  return std::string(text::trim_unicode_whitespace(path));
}

std::string resolve_archive_chain_path(std::string_view source) {
  if (text::trim_unicode_whitespace(source).empty()) return "";
  std::vector<std::string> parts = split_archive_chain(source);
  const std::string first = parts.front();
  // An existing archive returns the source untouched, before any looser step could point it at
  // another file.
  if (shell::path_exists(first)) return std::string(source);

  if (auto relocated = resolve_relocated_path(first)) {
    parts.front() = std::move(*relocated);
    return join_chain(parts);
  }

  const std::string repaired = repair_separators(first);
  if (repaired != first && shell::path_exists(repaired)) {
    parts.front() = repaired;
    return join_chain(parts);
  }

  // The repaired spelling goes first, as its corrected folder names may exist further down and
  // keep the search narrow. The original spelling is used when that yields no ancestor at all.
  auto ancestor = nearest_existing_ancestor(repaired);
  if (!ancestor) ancestor = nearest_existing_ancestor(first);
  const std::string_view file_name = text::final_path_component(first);
  if (ancestor && !file_name.empty() && text::is_valid_utf8(file_name)) {
    if (auto hit = find_first_file_named(*ancestor, file_name, kChainSearchDepth)) {
      parts.front() = text::utf8_lossy(hit->native());
      return join_chain(parts);
    }
  }
  return std::string(source);
}

// Reads "pdf-bytes/120-4096/x.jpg" as offset 120 and length 4096: the second number is a length,
// not an end position. What follows the second slash is ignored, but the slash itself is required.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_pdf_byte_range_member(std::string_view source,
                                                                                   std::string_view member) {
  if (source.find('!') != std::string_view::npos || !text::ascii_lower(source).ends_with(".pdf")) return std::nullopt;
  constexpr std::string_view kPrefix = "pdf-bytes/";
  if (!member.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = member.substr(kPrefix.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view range = rest.substr(0, slash);
  const std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto offset = parse_decimal(range.substr(0, dash));
  const auto length = parse_decimal(range.substr(dash + 1));
  if (!offset || !length) return std::nullopt;
  return std::pair{*offset, *length};
}

std::vector<std::string> member_name_candidates(std::string_view member) {
  const std::string trimmed(text::trim_unicode_whitespace(member));
  if (trimmed.empty()) return {};
  std::string forward = text::with_forward_slashes(trimmed);
  const std::size_t lead = forward.find_first_not_of('/');
  forward.erase(0, lead == std::string::npos ? forward.size() : lead);
  std::string backward = forward;
  std::replace(backward.begin(), backward.end(), '/', '\\');
  std::vector<std::string> candidates{trimmed, forward, backward};
  if (!(forward.size() >= 2 && forward.starts_with("./"))) candidates.push_back("./" + forward);
  // Sorting brings equal spellings together for unique, and it also sets the order in which they
  // are tried. "\Photos\a.jpg" gives "./Photos/a.jpg", "Photos/a.jpg", "Photos\a.jpg" and last the
  // path as given.
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  return candidates;
}

std::string normalize_member_relative_path(std::string_view member) {
  std::string_view rest = text::trim_unicode_whitespace(member);
  while (rest.starts_with("./")) rest.remove_prefix(2);
  while (rest.starts_with('/')) rest.remove_prefix(1);
  std::string key;
  key.reserve(rest.size());
  for (char c : text::ascii_lower(text::with_forward_slashes(rest))) {
    // Runs of slashes shrink to one, after backslashes were turned, so ".//A\\b.TXT" and "a/b.txt"
    // share the key "a/b.txt".
    if (c == '/' && !key.empty() && key.back() == '/') continue;
    key += c;
  }
  return key;
}

}  // namespace zarvo::sources
