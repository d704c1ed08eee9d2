#pragma once
// Regular expressions over UTF-8 text through PCRE2, one way for the whole
// program: UTF mode with Unicode properties, so "\s", "\d", "\w" and "\b"
// follow Unicode rules; "$" matches only at the very end of the text (never
// before a final line feed); alternatives are tried leftmost-first as in Perl.
// Inline options such as "(?i)" work as usual.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::text {

class Regex {
 public:
  // How much backtracking one start of a search may do before it gives up.
  // The defaults are enough for any pattern of ours on texts a person types,
  // and keep a hostile text from holding a thread for long.
  struct Limits {
    std::uint32_t match = 1'000'000;
    std::uint32_t depth = 10'000;
  };

  // The pattern must be valid: a pattern is part of the program, so one that
  // does not compile is a programming error and throws std::logic_error.
  explicit Regex(std::string_view pattern) : Regex(pattern, Limits{}) {}
  Regex(std::string_view pattern, Limits limits);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // Byte offsets of a match and its capture groups; group 0 is the whole
  // match. A group that took no part in the match is nothing.
  struct Match {
    std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groups;
    std::size_t start() const { return groups[0]->first; }
    std::size_t end() const { return groups[0]->second; }
    // The group's text within `subject`; empty when it did not take part.
    std::string_view group(std::string_view subject, std::size_t index) const;
  };

  // The leftmost match starting at or after `from`. Text that is not valid
  // UTF-8 never matches, nor does a search that runs past the match limits.
  std::optional<Match> search(std::string_view text, std::size_t from = 0) const;

  // The leftmost match starting at or after `from` in a text the caller has
  // checked to be valid UTF-8 once (it is not checked again on every search
  // of the same text), with `from` at a character boundary. A start at which
  // the search runs past the limits counts as no match there and the search
  // goes on at the next character; `limit_hits` counts those starts.
  std::optional<Match> search_valid_past_limits(std::string_view text, std::size_t from, std::size_t& limit_hits) const;

  // The number of the named group; a name the pattern lacks is a
  // programming error and throws std::logic_error.
  std::size_t group_number(std::string_view name) const;

  // The text without its first match.
  std::string remove_first(std::string_view text) const;
  // Every match replaced by `replacement`, taken literally.
  std::string replace_all(std::string_view text, std::string_view replacement) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace zarvo::text
