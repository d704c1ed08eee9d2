#pragma once
// How many messages involve each author of a store: the messages the author
// wrote and those whose stored text names the author anywhere, each message
// counted at most once per author, found in one pass over the messages.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/text/multi_pattern.hpp"

namespace zarvo::messages {

class AuthorMatcher {
 public:
  // One count per author, in the order of the names the matcher was built from.
  const std::vector<std::uint64_t>& mention_counts() const { return counts_; }

 private:
  friend std::optional<AuthorMatcher> build_author_matcher(const std::vector<std::string>& names);
  friend void count_author_mentions(AuthorMatcher& matcher, std::string_view author, std::string_view payload);

  AuthorMatcher(std::vector<std::string> patterns, std::vector<std::size_t> owners,
                std::unordered_map<std::string, std::vector<std::size_t>> by_name, std::size_t authors);
  void count_once(std::size_t author);

  std::vector<std::size_t> owners_;  // the author of each pattern
  text::MultiPatternSearcher searcher_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_name_;  // folded name -> its authors
  std::vector<std::uint64_t> counts_;
  // The row that last counted each author; they replace clearing a flag per
  // author before every row.
  std::vector<std::uint64_t> stamps_;
  std::uint64_t row_ = 0;
  std::string folded_;  // the current row's payload, A-Z folded
};

// Each name is trimmed and A-Z folded; it is looked for as itself and, for a
// phone number, as its digits run together. Nothing when no name is left to
// look for; the authors then keep the counts they came with.
std::optional<AuthorMatcher> build_author_matcher(const std::vector<std::string>& names);

// Records one message: every author named anywhere in the payload (any case,
// whole word or not) or equal to the row's author counts once.
void count_author_mentions(AuthorMatcher& matcher, std::string_view author, std::string_view payload);

}  // namespace zarvo::messages
