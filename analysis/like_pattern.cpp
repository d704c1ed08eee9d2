#include "analysis/like_pattern.hpp"

namespace zarvo::analysis {

std::string like_contains_pattern(std::string_view term) {
  std::string pattern;
  pattern.reserve(term.size() + 2);
  pattern += '%';
  for (char c : term) {
    if (c == '\\' || c == '%' || c == '_') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

}  // namespace zarvo::analysis
