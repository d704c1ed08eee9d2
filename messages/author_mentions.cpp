#include "messages/author_mentions.hpp"

#include "messages/message_filter.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::messages {

namespace {

void fold_into(std::string& out, std::string_view text) {
  out.assign(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

}  // namespace

AuthorMatcher::AuthorMatcher(std::vector<std::string> patterns, std::vector<std::size_t> owners,
                             std::unordered_map<std::string, std::vector<std::size_t>> by_name, std::size_t authors)
    : owners_(std::move(owners)),
      searcher_(patterns),
      by_name_(std::move(by_name)),
      counts_(authors, 0),
      stamps_(authors, 0) {}

void AuthorMatcher::count_once(std::size_t author) {
  if (stamps_[author] == row_) return;
  stamps_[author] = row_;
  ++counts_[author];
}

std::optional<AuthorMatcher> build_author_matcher(const std::vector<std::string>& names) {
  std::vector<std::string> patterns;
  std::vector<std::size_t> owners;
  std::unordered_map<std::string, std::vector<std::size_t>> by_name;
  for (std::size_t j = 0; j < names.size(); ++j) {
    std::string folded = text::ascii_lower(text::trim_unicode_whitespace(names[j]));
    if (folded.empty()) continue;
    auto digits = phone_digits_variant(folded);
    patterns.push_back(folded);
    owners.push_back(j);
    if (digits) {
      patterns.push_back(std::move(*digits));
      owners.push_back(j);
    }
    by_name[std::move(folded)].push_back(j);
  }
  if (patterns.empty()) return std::nullopt;
  return AuthorMatcher(std::move(patterns), std::move(owners), std::move(by_name), names.size());
}

void count_author_mentions(AuthorMatcher& matcher, std::string_view author, std::string_view payload) {
  ++matcher.row_;
  fold_into(matcher.folded_, payload);
  matcher.searcher_.for_each_match(matcher.folded_,
                                   [&](std::size_t pattern, std::size_t) { matcher.count_once(matcher.owners_[pattern]); });
  const std::string row_author = text::ascii_lower(text::trim_unicode_whitespace(author));
  if (row_author.empty()) return;
  if (auto same = matcher.by_name_.find(row_author); same != matcher.by_name_.end())
    for (std::size_t j : same->second) matcher.count_once(j);
}

}  // namespace zarvo::messages
