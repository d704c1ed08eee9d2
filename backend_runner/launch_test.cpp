#include "backend_runner/launch.hpp"

#include <unistd.h>

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "platform/desktop/user_dirs.hpp"
#include "shell/test_support.hpp"

namespace zarvo::backend_runner {
namespace {

using shell::testing::fresh_dir;
using shell::testing::write_file;

std::map<std::string, std::string> as_map(const EnvChanges& changes) {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : changes) out[name] = value;
  return out;
}

// Runs `body` with the process in `dir`, then goes back.
template <class F>
void in_folder(const fs::path& dir, F body) {
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  body();
  fs::current_path(before);
}

TEST(LocateBackendScript, ResourceFolderFirstThenThreeLevelsBelowIt) {
  const fs::path res = fresh_dir("res");
  write_file(res / "top.py", "");
  write_file(res / "deep/top.py", "");
  write_file(res / "a/b/three.py", "");     // two folders down
  write_file(res / "a/b/c/ok.py", "");      // three folders down: the deepest the search reaches
  write_file(res / "a/b/c/d/four.py", "");  // four folders down: out of reach
  write_file(res / "x/Case.py", "");
  fs::create_directories(res / "dir.py");  // a folder of the name is no hit
  const LaunchSearch search{res, false};

  struct Case {
    const char* name;
    fs::path want;
  } cases[] = {
      {"top.py", res / "top.py"},         {"three.py", res / "a/b/three.py"},
      {"ok.py", res / "a/b/c/ok.py"},     {"four.py", res / "four.py"},
      {"case.py", res / "case.py"},       {"dir.py", res / "dir.py"},  // exists, so step one takes it as it is
      {"b/three.py", res / "b/three.py"},                              // a folder part never matches in the tree
  };
  for (const auto& c : cases) EXPECT_EQ(locate_backend_script(c.name, search), c.want) << c.name;

  EXPECT_EQ(locate_backend_script((res / "x/Case.py").string(), search), res / "x/Case.py");
  EXPECT_EQ(locate_backend_script("top.py", LaunchSearch{std::nullopt, false}), fs::path("top.py"));
}

TEST(LocateBackendScript, CurrentFolderCandidatesOnlyInDeveloperBuilds) {
  const fs::path root = fresh_dir("dev");
  const fs::path cwd = root / "a/b/c";
  fs::create_directories(cwd);
  write_file(root / "a/up2.py", "");
  write_file(cwd / "here.py", "");
  const LaunchSearch installed{root / "no-resources", false};
  const LaunchSearch developer{root / "no-resources", true};
  in_folder(cwd, [&] {
    EXPECT_EQ(locate_backend_script("up2.py", developer), fs::absolute("../../up2.py"));
    EXPECT_EQ(locate_backend_script("here.py", developer), fs::absolute("here.py"));
    EXPECT_EQ(locate_backend_script("none.py", developer), fs::absolute("../../none.py"));
    for (const char* name : {"up2.py", "here.py", "none.py"})
      EXPECT_EQ(locate_backend_script(name, installed), root / "no-resources" / name) << name;
  });
}

TEST(LocatePython, ShippedElseBareName) {
  const fs::path root = fresh_dir("py");
  const fs::path shipped_res = root / "shipped";
  write_file(shipped_res / "python/bin/python3", "");
  EXPECT_EQ(locate_python({shipped_res, false}), (shipped_res / "python/bin/python3").string());
  EXPECT_EQ(locate_python({root / "empty", false}), "python3");
  EXPECT_EQ(locate_python({std::nullopt, false}), "python3");

  write_file(root / "resources/python/bin/python3", "");
  in_folder(root, [&] {
    EXPECT_EQ(locate_python({root / "empty", true}), (root / "resources/python/bin/python3").string());
    EXPECT_EQ(locate_python({root / "empty", false}), "python3");
  });
}

TEST(BackendWorkingDir, ScriptFolderOrThePrivateTemporaryFolder) {
  EXPECT_EQ(backend_working_dir("/opt/zarvo/resources/backend/backend_bridge.py"), "/opt/zarvo/resources/backend");
  EXPECT_EQ(backend_working_dir("backend_bridge.py"), desktop::temp_dir());
}

TEST(JoinPathList, LeavesOutEmptyEntriesAndRefusesColons) {
  EXPECT_EQ(join_path_list({"/a", "", "/b"}), "/a:/b");
  EXPECT_EQ(join_path_list({"", ""}), std::nullopt);
  EXPECT_EQ(join_path_list({}), std::nullopt);
  EXPECT_EQ(join_path_list({"/a", "/odd:name"}), std::nullopt);
}

EnvironmentInputs inputs_for(const fs::path& working_dir, std::string python) {
  EnvironmentInputs in;
  in.working_dir = working_dir;
  in.python = std::move(python);
  in.temp_dir = "/tmp/zarvo-1000";
  return in;
}

TEST(BuildBackendEnvironment, BareInterpreterAddsNoFolderOfItsOwn) {
  auto in = inputs_for("/app/resources/backend", "python3");
  in.inherited_path = ":/usr/bin::/bin:";
  in.inherited_pythonpath = "/extra";
  in.data_dir = "/data/Zarvo";
  const EnvChanges want{{"PYTHONPATH", "/app/resources/backend:/extra"},
                        {"PATH", "/usr/bin:/bin"},
                        {"PYTHONUTF8", "1"},
                        {"PYTHONIOENCODING", "utf-8"},
                        {"PYTHONDONTWRITEBYTECODE", "1"},
                        {"TMPDIR", "/tmp/zarvo-1000"},
                        {"ZARVO_DATA_DIR", "/data/Zarvo"}};
  EXPECT_EQ(build_backend_environment(in), want);

  // Nothing inherited and no folder of the interpreter: PATH stays as it is
  // rather than becoming an empty list (which would mean the current folder).
  auto bare = build_backend_environment(inputs_for("/app/resources/backend", "python3"));
  EXPECT_FALSE(as_map(bare).contains("PATH"));
  EXPECT_EQ(as_map(bare)["PYTHONPATH"], "/app/resources/backend");
  EXPECT_FALSE(as_map(bare).contains("ZARVO_DATA_DIR"));
  EXPECT_FALSE(as_map(bare).contains("PYTHONHOME"));
}

TEST(BuildBackendEnvironment, ShippedInterpreterBringsItsLibraryAndHome) {
  const fs::path res = fresh_dir("ship");
  const fs::path prefix = res / "python";
  write_file(prefix / "bin/python3", "");
  fs::create_directories(prefix / "lib/python3.9");
  fs::create_directories(prefix / "lib/python3.11/site-packages");
  write_file(prefix / "lib/python3.12", "");  // a file, not a library folder
  auto in = inputs_for(res / "backend", (prefix / "bin/python3").string());
  in.inherited_path = "/usr/bin";
  const auto env = as_map(build_backend_environment(in));
  const fs::path lib = prefix / "lib/python3.11";
  EXPECT_EQ(env.at("PYTHONPATH"),
            (res / "backend").string() + ":" + (lib / "site-packages").string() + ":" + lib.string());
  EXPECT_EQ(env.at("PATH"), (prefix / "bin").string() + ":/usr/bin");
  EXPECT_EQ(env.at("PYTHONHOME"), prefix.string());

  // Linked to the system interpreter, with no library beside it: no home.
  const fs::path linked = fresh_dir("linked");
  write_file(linked / "python/bin/python3", "");
  const auto plain =
      as_map(build_backend_environment(inputs_for(linked / "backend", (linked / "python/bin/python3").string())));
  EXPECT_FALSE(plain.contains("PYTHONHOME"));
  EXPECT_EQ(plain.at("PATH"), (linked / "python/bin").string());
}

TEST(BuildBackendEnvironment, ListsThatCannotBeWrittenStayInherited) {
  auto in = inputs_for("/odd:folder/backend", "/odd:folder/python/bin/python3");
  in.inherited_path = "/usr/bin";
  const auto env = as_map(build_backend_environment(in));
  EXPECT_FALSE(env.contains("PYTHONPATH"));
  EXPECT_FALSE(env.contains("PATH"));
  EXPECT_EQ(env.at("PYTHONUTF8"), "1");
}

TEST(BuildBackendEnvironment, CellularPackageOnlyWithItsInitFile) {
  struct Case {
    const char* layout;  // what lies at "cellular/__init__.py"
    bool set;
  } cases[] = {{"file", true}, {"folder", false}, {"none", false}};
  for (const auto& c : cases) {
    const fs::path res = fresh_dir("cell");
    fs::create_directories(res / "cellular");
    if (std::string(c.layout) == "file") write_file(res / "cellular/__init__.py", "");
    if (std::string(c.layout) == "folder") fs::create_directories(res / "cellular/__init__.py");
    const auto env = as_map(build_backend_environment(inputs_for(res / "backend", "python3")));
    EXPECT_EQ(env.contains("ZARVO_CELLULAR_DIR"), c.set) << c.layout;
    if (c.set) {
      EXPECT_EQ(env.at("ZARVO_CELLULAR_DIR"), (res / "cellular").string());
    }
  }
}

TEST(BuildBackendEnvironment, CallerVariablesComeLastAndMayReplace) {
  auto in = inputs_for("/app/backend", "python3");
  in.extra = {{"ZARVO_STORE_DIR", "/runs/1"}, {"PYTHONPATH", "/mine"}};
  const auto changes = build_backend_environment(in);
  ASSERT_GE(changes.size(), 2u);
  EXPECT_EQ(changes[changes.size() - 2], (std::pair<std::string, std::string>{"ZARVO_STORE_DIR", "/runs/1"}));
  EXPECT_EQ(changes.back(), (std::pair<std::string, std::string>{"PYTHONPATH", "/mine"}));

  auto env = process::apply_environment_changes({"PYTHONPATH=/old", "Pythonpath=/other", "HOME=/h"}, changes);
  EXPECT_EQ(std::count(env.begin(), env.end(), "PYTHONPATH=/mine"), 1);
  EXPECT_EQ(std::count_if(env.begin(), env.end(), [](auto& e) { return e.starts_with("PYTHONPATH="); }), 1);
  // Names are compared as the system compares them: exactly.
  EXPECT_EQ(std::count(env.begin(), env.end(), "Pythonpath=/other"), 1);
  EXPECT_EQ(std::count(env.begin(), env.end(), "HOME=/h"), 1);
}

}  // namespace
}  // namespace zarvo::backend_runner
