#pragma once
// What a back-end child is started with: its script, the interpreter, its
// working folder and the changes to the environment it inherits. Pure
// decisions over the file system and the inputs; nothing here fails, every
// missing candidate falls through to the next.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process/child.hpp"

namespace zarvo::backend_runner {

namespace fs = std::filesystem;

// Environment variables in order; a later one replaces an earlier one of the
// same name.
using process::EnvChanges;

struct LaunchSearch {
  // The shipped resources; nothing when unknown.
  std::optional<fs::path> resource_dir;
  // Candidates relative to the program's current folder, for running from a
  // source checkout. Only developer builds use them: an installed program
  // never takes code from whatever folder it was started in.
  bool developer_fallbacks = false;

  // The running program's: its resource folder and its build's choice.
  static LaunchSearch program();
};

// The script to run for `name` (a file name or relative path).
fs::path locate_backend_script(std::string_view name, const LaunchSearch& search);
// The first regular file named exactly `name` in `folder` and `depth - 1`
// levels of folders below it, depth first in listing order.
std::optional<fs::path> find_script_in_tree(const fs::path& folder, std::string_view name, int depth);
// The interpreter: the shipped one, else the bare name "python3" for the
// system to find on PATH.
std::string locate_python(const LaunchSearch& search);
// The child's working folder: the script's folder, or the program's private
// temporary folder for a script path without one.
fs::path backend_working_dir(const fs::path& script);

struct EnvironmentInputs {
  fs::path working_dir;
  std::string python;
  // The program's own values; nothing when unset.
  std::optional<std::string> inherited_path;
  std::optional<std::string> inherited_pythonpath;
  fs::path data_dir;  // empty when none was chosen
  fs::path temp_dir;
  EnvChanges extra;
};

// The changes to the inherited environment, in the order they apply.
EnvChanges build_backend_environment(const EnvironmentInputs& inputs);

// Folders joined with ":", empty entries left out; nothing when an entry holds
// ":" (it cannot be written in such a list) or no entry is left.
std::optional<std::string> join_path_list(const std::vector<std::string>& entries);

}  // namespace zarvo::backend_runner
