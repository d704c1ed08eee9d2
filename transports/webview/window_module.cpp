#include <dlfcn.h>

#include "platform/process/child.hpp"
#include "transports/webview/native_shell.hpp"

namespace zarvo::webview {

namespace {
constexpr const char* kModuleFile = "zarvo-window.so";

std::unexpected<std::string> not_loaded(const std::string& why) {
  return std::unexpected("The window module could not be loaded: " + why);
}
}  // namespace

std::expected<const WindowModule*, std::string> load_window_module() {
  const auto program = process::executable_path();
  if (!program) return not_loaded("the program's own path is unknown");
  const std::string file = (program->parent_path() / kModuleFile).string();
  // Bound at once, so a module that does not fit this program fails here with
  // the missing name rather than at its first use.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return not_loaded(::dlerror());
  auto* entry = reinterpret_cast<const WindowModule* (*)()>(::dlsym(handle, kWindowModuleEntry));
  if (!entry) return not_loaded(::dlerror());
  return entry();
}

}  // namespace zarvo::webview
