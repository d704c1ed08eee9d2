#include "backend_runner/launch.hpp"

#include <charconv>
#include <cstdlib>

#include "platform/desktop/file_checks.hpp"
#include "platform/desktop/resource_dir.hpp"
#include "platform/desktop/user_dirs.hpp"

namespace zarvo::backend_runner {

namespace {
std::vector<std::string> split_path_list(const std::optional<std::string>& value) {
  std::vector<std::string> out;
  if (!value) return out;
  std::string_view rest = *value;
  for (;;) {
    const auto colon = rest.find(':');
    out.emplace_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) return out;
    rest.remove_prefix(colon + 1);
  }
}

// "<prefix>/lib/python3.N" of a shipped interpreter, the newest N when there
// are several.
std::optional<fs::path> python_lib_dir(const fs::path& prefix) {
  std::error_code ec;
  fs::directory_iterator it(prefix / "lib", ec);
  if (ec) return std::nullopt;
  std::optional<fs::path> best;
  int best_minor = -1;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    constexpr std::string_view stem = "python3.";
    if (!name.starts_with(stem) || !desktop::is_folder(it->path())) continue;
    int minor = -1;
    const char* first = name.data() + stem.size();
    const char* last = name.data() + name.size();
    auto [end, err] = std::from_chars(first, last, minor);
    if (err != std::errc() || end != last || first == last) continue;
    if (minor > best_minor) best_minor = minor, best = it->path();
  }
  return best;
}
}  // namespace

LaunchSearch LaunchSearch::program() {
#ifdef ZARVO_DEVELOPER_FALLBACKS
  constexpr bool developer = true;
#else
  constexpr bool developer = false;
#endif
  return LaunchSearch{desktop::resource_dir(), developer};
}

std::optional<fs::path> find_script_in_tree(const fs::path& folder, std::string_view name, int depth) {
  if (depth <= 0) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    const fs::path& path = it->path();
    if (desktop::is_file(path) && path.filename().string() == name) return path;
    std::error_code type_ec;
    // Links to folders are not followed, so a link loop cannot send the
    // search round in circles.
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) {
      if (auto hit = find_script_in_tree(path, name, depth - 1)) return hit;
    }
  }
  return std::nullopt;
}

fs::path locate_backend_script(std::string_view name, const LaunchSearch& search) {
  const fs::path script(name);
  if (search.resource_dir) {
    if (const fs::path joined = *search.resource_dir / script; desktop::path_present(joined)) return joined;
    if (auto hit = find_script_in_tree(*search.resource_dir, name, 4)) return *hit;
  }
  if (search.developer_fallbacks) {
    // Made absolute here: the child runs in the script's folder, where a path
    // relative to our folder would point elsewhere.
    for (const char* up : {"../..", "../../..", "..", ""}) {
      const fs::path candidate = fs::path(up) / script;
      if (desktop::path_present(candidate)) return fs::absolute(candidate);
    }
    return fs::absolute(fs::path("../..") / script);
  }
  // Not there: the child then says so on its standard error.
  return search.resource_dir ? *search.resource_dir / script : script;
}

std::string locate_python(const LaunchSearch& search) {
  if (search.resource_dir) {
    if (const fs::path shipped = *search.resource_dir / "python/bin/python3"; desktop::path_present(shipped))
      return shipped.string();
  }
  if (search.developer_fallbacks) {
    if (const fs::path local = "resources/python/bin/python3"; desktop::path_present(local))
      return fs::absolute(local).string();
  }
  return "python3";
}

fs::path backend_working_dir(const fs::path& script) {
  const fs::path parent = script.parent_path();
  return parent.empty() ? desktop::temp_dir() : parent;
}

std::optional<std::string> join_path_list(const std::vector<std::string>& entries) {
  std::string joined;
  bool any = false;
  for (const auto& entry : entries) {
    // An empty entry would mean the child's current folder.
    if (entry.empty()) continue;
    if (entry.find(':') != std::string::npos) return std::nullopt;
    if (any) joined.push_back(':');
    joined += entry;
    any = true;
  }
  if (!any) return std::nullopt;
  return joined;
}

EnvChanges build_backend_environment(const EnvironmentInputs& inputs) {
  EnvChanges out;
  const fs::path bin = fs::path(inputs.python).parent_path();
  // A bare interpreter name has no folder: then nothing is derived from one,
  // rather than names relative to wherever the program was started.
  const std::optional<fs::path> lib = bin.empty() ? std::nullopt : python_lib_dir(bin.parent_path());

  std::vector<std::string> python_path{inputs.working_dir.string()};
  if (lib) {
    if (desktop::is_folder(*lib / "site-packages")) python_path.push_back((*lib / "site-packages").string());
    python_path.push_back(lib->string());
  }
  for (auto& entry : split_path_list(inputs.inherited_pythonpath)) python_path.push_back(std::move(entry));
  if (auto joined = join_path_list(python_path)) out.emplace_back("PYTHONPATH", std::move(*joined));

  std::vector<std::string> path;
  if (!bin.empty()) path.push_back(bin.string());
  for (auto& entry : split_path_list(inputs.inherited_path)) path.push_back(std::move(entry));
  if (auto joined = join_path_list(path)) out.emplace_back("PATH", std::move(*joined));

  if (lib) out.emplace_back("PYTHONHOME", bin.parent_path().string());

  out.emplace_back("PYTHONUTF8", "1");
  out.emplace_back("PYTHONIOENCODING", "utf-8");
  out.emplace_back("PYTHONDONTWRITEBYTECODE", "1");
  out.emplace_back("TMPDIR", inputs.temp_dir.string());
  if (!inputs.data_dir.empty()) out.emplace_back("ZARVO_DATA_DIR", inputs.data_dir.string());
  if (const fs::path cellular = inputs.working_dir.parent_path() / "cellular";
      desktop::is_file(cellular / "__init__.py"))
    out.emplace_back("ZARVO_CELLULAR_DIR", cellular.string());
  for (const auto& change : inputs.extra) out.push_back(change);
  return out;
}

}  // namespace zarvo::backend_runner
