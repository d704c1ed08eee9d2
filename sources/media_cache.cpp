/*
 * Derives file names for cached archive members from the pair's text alone, so the same archive
 * and member spelling leads to the same file in each run.
 */
#include "sources/media_cache.hpp"

#include <fmt/format.h>

#include "platform/desktop/user_dirs.hpp"
#include "platform/text/path_text.hpp"
#include "platform/text/utf8.hpp"
#include "shell/folders/app_dirs.hpp"

namespace zarvo::sources {

std::uint64_t cache_text_hash(std::string_view text) {
  std::uint64_t h = 0;
  // The cast keeps bytes above 0x7F positive where char is signed; without it such names would
  // hash differently between platforms.
  for (const char c : text) h = h * 131 + static_cast<unsigned char>(c);
  return h;
}

std::filesystem::path media_cache_file_path(std::string_view archive, std::string_view member) {
  std::string name = fmt::format("{:x}", cache_text_hash(fmt::format("{}|{}", archive, member)));
  const auto extension = text::file_name_extension(text::final_path_component(member));
  if (extension && !extension->empty() && text::is_valid_utf8(*extension)) {
    name += '.';
    name += *extension;
  }
  return shell::work_subdir("media-cache") / name;
}

std::filesystem::path media_open_dir() {
  std::filesystem::path dir = desktop::temp_dir() / "zarvodesk-media-open";
  std::error_code ec;
  std::filesystem::create_directory(dir, ec);
  return dir;
}

}  // namespace zarvo::sources
