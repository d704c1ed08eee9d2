/*
 * Finds a path's extension by cutting after its last dot and lower-casing the rest beyond ASCII
 * too.
 */
#include "cellular/cell_site_db/intake/list_sink.hpp"

#include "platform/text/unicode.hpp"

namespace zarvo::cell_site_db {

std::string list_path_extension(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  return text::unicode_lower(path.substr(dot + 1));
}

}  // namespace zarvo::cell_site_db
