#include "platform/desktop/resource_dir.hpp"

namespace zarvo::desktop {

std::optional<std::filesystem::path> resource_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path() / "resources";
}

}  // namespace zarvo::desktop
