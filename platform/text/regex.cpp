#include "platform/text/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace zarvo::text {

namespace {

bool is_limit_error(int code) {
  return code == PCRE2_ERROR_MATCHLIMIT || code == PCRE2_ERROR_DEPTHLIMIT || code == PCRE2_ERROR_HEAPLIMIT ||
         code == PCRE2_ERROR_JIT_STACKLIMIT;
}

}  // namespace

struct Regex::Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  ~Compiled() {
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

Regex::Regex(std::string_view pattern, Limits limits) : compiled_(std::make_unique<Compiled>()) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  compiled_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                  PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr);
  if (!compiled_->code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw std::logic_error("pattern " + std::string(pattern) + " does not compile at " + std::to_string(offset) + ": " +
                           reinterpret_cast<const char*>(message));
  }
  // Without JIT support the interpreter runs the same pattern.
  pcre2_jit_compile(compiled_->code, PCRE2_JIT_COMPLETE);
  compiled_->context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(compiled_->context, limits.match);
  pcre2_set_depth_limit(compiled_->context, limits.depth);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::string_view Regex::Match::group(std::string_view subject, std::size_t index) const {
  if (index >= groups.size() || !groups[index]) return {};
  return subject.substr(groups[index]->first, groups[index]->second - groups[index]->first);
}

namespace {

using MatchData = std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)>;

Regex::Match match_of(pcre2_match_data* data) {
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  const std::uint32_t pairs = pcre2_get_ovector_count(data);
  Regex::Match match;
  match.groups.resize(pairs);
  for (std::uint32_t i = 0; i < pairs; ++i) {
    if (ovector[2 * i] == PCRE2_UNSET) continue;
    match.groups[i] = std::pair<std::size_t, std::size_t>(ovector[2 * i], ovector[2 * i + 1]);
  }
  return match;
}

}  // namespace

std::optional<Regex::Match> Regex::search(std::string_view text, std::size_t from) const {
  if (from > text.size()) return std::nullopt;
  MatchData data(pcre2_match_data_create_from_pattern(compiled_->code, nullptr), pcre2_match_data_free);
  if (!data) return std::nullopt;
  const int found = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0,
                                data.get(), compiled_->context);
  if (found <= 0) return std::nullopt;
  return match_of(data.get());
}

std::optional<Regex::Match> Regex::search_valid_past_limits(std::string_view text, std::size_t from,
                                                            std::size_t& limit_hits) const {
  MatchData data(pcre2_match_data_create_from_pattern(compiled_->code, nullptr), pcre2_match_data_free);
  if (!data) return std::nullopt;
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  auto run = [&](std::size_t start, std::uint32_t options) {
    return pcre2_match(compiled_->code, subject, text.size(), start, options | PCRE2_NO_UTF_CHECK, data.get(),
                       compiled_->context);
  };
  auto next_char = [&](std::size_t pos) {
    do ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80);
    return pos;
  };
  while (from <= text.size()) {
    const int found = run(from, 0);
    if (found > 0) return match_of(data.get());
    if (!is_limit_error(found)) return std::nullopt;
    // Some start at or after `from` ran past the limits, which count per
    // start. Walk the starts one by one up to it: the ones before it found
    // nothing in the search just made, so the walk ends at a match there or
    // at the start that gave up, after which the search goes on as before.
    for (;; from = next_char(from)) {
      if (from > text.size()) return std::nullopt;
      const int anchored = run(from, PCRE2_ANCHORED);
      if (anchored > 0) return match_of(data.get());
      if (is_limit_error(anchored)) {
        ++limit_hits;
        from = next_char(from);
        break;
      }
    }
  }
  return std::nullopt;
}

std::size_t Regex::group_number(std::string_view name) const {
  const std::string terminated(name);
  const int number =
      pcre2_substring_number_from_name(compiled_->code, reinterpret_cast<PCRE2_SPTR>(terminated.c_str()));
  if (number < 0) throw std::logic_error("the pattern has no group named " + terminated);
  return static_cast<std::size_t>(number);
}

std::string Regex::remove_first(std::string_view text) const {
  auto match = search(text);
  if (!match) return std::string(text);
  std::string out(text.substr(0, match->start()));
  out.append(text.substr(match->end()));
  return out;
}

std::string Regex::replace_all(std::string_view text, std::string_view replacement) const {
  std::string out;
  std::size_t copied = 0;
  std::size_t from = 0;
  while (auto match = search(text, from)) {
    out.append(text.substr(copied, match->start() - copied));
    out.append(replacement);
    copied = match->end();
    from = match->end();
    if (match->end() == match->start()) {
      // An empty match: step over one whole character so the search moves on.
      if (from >= text.size()) break;
      do ++from;
      while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80);
    }
  }
  out.append(text.substr(std::min(copied, text.size())));
  return out;
}

}  // namespace zarvo::text
