#include "messages/search_text.hpp"

#include <algorithm>

#include "platform/json/json.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::messages {

namespace {

constexpr char kScopeSeparator = '\x1f';

using text::append_utf8;

// The two rows of the matcher, kept per thread so that testing a million
// rows allocates nothing per row.
struct MatchRows {
  std::vector<char> old_row, new_row;
};

bool wildcard_matches_lowered(std::string_view lowered, const SearchPattern& pattern) {
  if (pattern.literal_only()) return lowered.find(pattern.literal_text()) != std::string_view::npos;

  const auto& items = pattern.items();
  const std::size_t n = items.size();
  thread_local MatchRows rows;
  auto& old_row = rows.old_row;
  auto& new_row = rows.new_row;
  old_row.assign(n + 1, 0);
  new_row.assign(n + 1, 0);
  old_row[0] = 1;
  for (std::size_t j = 1; j <= n; ++j) old_row[j] = old_row[j - 1] && items[j - 1].kind == SearchPattern::Kind::AnyRun;
  if (old_row[n]) return true;

  for (std::size_t pos = 0; pos < lowered.size();) {
    const char32_t c = text::next_code_point(lowered, pos);
    new_row[0] = 1;  // a match may begin at every character
    for (std::size_t j = 1; j <= n; ++j) {
      const auto& item = items[j - 1];
      switch (item.kind) {
        case SearchPattern::Kind::Literal: new_row[j] = old_row[j - 1] && c == item.literal; break;
        case SearchPattern::Kind::AnyOne: new_row[j] = old_row[j - 1]; break;
        case SearchPattern::Kind::AnyRun: new_row[j] = new_row[j - 1] || old_row[j]; break;
      }
    }
    if (new_row[n]) return true;
    std::swap(old_row, new_row);
  }
  return false;
}

}  // namespace

SearchScopes search_scopes(const std::optional<std::vector<std::string>>& search_in) {
  if (!search_in) return {};
  const auto has = [&](std::string_view name) {
    return std::find(search_in->begin(), search_in->end(), name) != search_in->end();
  };
  return {has("messages"), has("shared"), has("likes"), has("activity")};
}

std::string scoped_search_text(std::string_view search, const SearchScopes& scopes) {
  if (search.empty() || scopes.all()) return std::string(search);
  std::string out;
  if (scopes.messages) out += 'm';
  if (scopes.shared) out += 's';
  if (scopes.likes) out += 'l';
  if (scopes.activity) out += 'a';
  out += kScopeSeparator;
  out += search;
  return out;
}

ScopedSearch split_scoped_search_text(std::string_view query) {
  ScopedSearch out;
  std::string_view rest = query;
  if (const auto mark = query.find(kScopeSeparator); mark != std::string_view::npos) {
    const std::string_view letters = query.substr(0, mark);
    const auto has = [&](char letter) { return letters.find(letter) != std::string_view::npos; };
    out.scopes = {has('m'), has('s'), has('l'), has('a')};
    rest = query.substr(mark + 1);
  }
  out.text = text::unicode_lower(text::trim_unicode_whitespace(rest));
  return out;
}

SearchPattern compile_search_pattern(std::string_view lowered) {
  SearchPattern pattern;
  auto literal = [&](char32_t c) {
    pattern.items_.push_back({SearchPattern::Kind::Literal, c});
    append_utf8(pattern.literal_text_, c);
  };
  for (std::size_t pos = 0; pos < lowered.size();) {
    const char32_t c = text::next_code_point(lowered, pos);
    if (c == U'\\') {
      std::size_t next = pos;
      const char32_t quoted = next < lowered.size() ? text::next_code_point(lowered, next) : 0;
      if (quoted == U'*' || quoted == U'?' || quoted == U'\\') {
        literal(quoted);
        pos = next;
      } else {
        literal(U'\\');  // the next character is read on its own
      }
    } else if (c == U'*') {
      if (pattern.items_.empty() || pattern.items_.back().kind != SearchPattern::Kind::AnyRun)
        pattern.items_.push_back({SearchPattern::Kind::AnyRun});
      pattern.literal_only_ = false;
    } else if (c == U'?') {
      pattern.items_.push_back({SearchPattern::Kind::AnyOne});
      pattern.literal_only_ = false;
    } else {
      literal(c);
    }
  }
  if (!pattern.literal_only_) pattern.literal_text_.clear();
  return pattern;
}

bool wildcard_text_matches(std::string_view text, const SearchPattern& pattern) {
  return wildcard_matches_lowered(text::unicode_lower(text), pattern);
}

CompiledSearch compile_search(std::string_view query) {
  ScopedSearch scoped = split_scoped_search_text(query);
  CompiledSearch out;
  out.scopes = scoped.scopes;
  out.empty = scoped.text.empty();
  out.pattern = compile_search_pattern(scoped.text);
  return out;
}

bool search_matches_message(const CompiledSearch& search, std::optional<std::string_view> body,
                            std::optional<std::string_view> share_text, std::string_view kind) {
  const bool body_in_scope = kind == "like"       ? search.scopes.likes
                             : kind == "activity" ? search.scopes.activity
                                                  : search.scopes.messages;
  if (body && body_in_scope && wildcard_text_matches(*body, search.pattern)) return true;
  return share_text && search.scopes.shared && wildcard_text_matches(*share_text, search.pattern);
}

bool payload_matches_search(std::string_view payload, const CompiledSearch& search) {
  if (search.empty) return true;
  const auto message = parse_json(payload);
  if (!message) return false;
  if (!message->is_object()) return false;  // no member at all, so no text to find
  const auto artifact_type = json_string_member(*message, "artifact_type");
  const auto category = json_string_member(*message, "category");
  if (artifact_type == "call" || category == "Calls") return false;
  const char* kind = artifact_type == "like" || artifact_type == "comment_like" ? "like"
                     : category && !category->empty()                           ? "activity"
                                                                                : "message";
  return search_matches_message(search, json_string_member(*message, "body"),
                                json_string_member(*message, "share_text"), kind);
}

bool payload_matches_search(std::string_view payload, std::string_view query) {
  return payload_matches_search(payload, compile_search(query));
}

}  // namespace zarvo::messages
