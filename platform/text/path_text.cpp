#include "platform/text/path_text.hpp"

#include <algorithm>

namespace zarvo::text {

PathComponents split_path_text(std::string_view text) {
  PathComponents out;
  if (text.size() >= 2 && ((text[0] == '\\' && text[1] == '\\') || (text[0] == '/' && text[1] == '/'))) {
    out.root = "//";
  } else if (!text.empty() && text[0] == '/') {
    out.root = "/";
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && !is_path_separator(text[end])) ++end;
    if (end > start) out.parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string join_path_text(std::string_view root, std::span<const std::string_view> parts) {
  std::string out(root);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

std::string path_text_key(std::string_view text) {
  const PathComponents split = split_path_text(text);
  std::vector<std::string_view> kept;
  for (std::size_t i = 0; i < split.parts.size(); ++i) {
    if (split.parts[i] != "." || i == 0) kept.push_back(split.parts[i]);
  }
  return join_path_text(split.root, kept);
}

std::string_view final_path_component(std::string_view text) {
  const PathComponents split = split_path_text(text);
  for (auto it = split.parts.rbegin(); it != split.parts.rend(); ++it) {
    if (*it == ".") continue;
    return *it == ".." ? std::string_view() : *it;
  }
  return {};
}

std::optional<std::string_view> file_name_extension(std::string_view name) {
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string with_forward_slashes(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace zarvo::text
