#include "platform/spreadsheet/number_formats.hpp"

namespace zarvo::spreadsheet {

bool is_date_format_id(std::uint32_t id) { return (id >= 14 && id <= 22) || (id >= 45 && id <= 47); }

bool is_date_format_code(std::string_view code) {
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    switch (c) {
      case '"': {
        const auto close = code.find('"', i + 1);
        if (close == std::string_view::npos) return false;
        i = close;
        break;
      }
      case '[': {
        const auto close = code.find(']', i + 1);
        if (close == std::string_view::npos) return false;
        i = close;
        break;
      }
      // Each of these takes the next character literally: an escape, a
      // space as wide as it, a fill with it.
      case '\\':
      case '_':
      case '*': ++i; break;
      case 'd':
      case 'D':
      case 'm':
      case 'M':
      case 'y':
      case 'Y':
      case 'h':
      case 'H':
      case 's':
      case 'S': return true;
      default: break;
    }
  }
  return false;
}

}  // namespace zarvo::spreadsheet
