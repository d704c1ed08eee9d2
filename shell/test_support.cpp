#include "shell/test_support.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "shell/folders/app_dirs.hpp"

namespace zarvo::shell::testing {

namespace {
TestWorld make_world() {
  TestWorld w;
  std::string pattern = (fs::temp_directory_path() / "zarvo-shell-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    // A full disk or an unwritable temporary folder: every test would fail
    // on a path made from nothing, so say why once and stop.
    std::fprintf(stderr, "cannot make the tests' folder %s: %s\n", pattern.c_str(), std::strerror(errno));
    std::abort();
  }
  w.root = pattern;
  w.home = w.root / "home";
  w.tmp = w.root / "tmp";
  w.data = w.root / "data";
  fs::create_directories(w.home);
  fs::create_directories(w.tmp);
  setenv("HOME", w.home.c_str(), 1);
  setenv("TMPDIR", w.tmp.c_str(), 1);
  setenv("ZARVO_TEST_DATA_ROOT", w.data.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_CACHE_HOME");
  return w;
}

class WorldEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    (void)world();
    setup_app();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(world().root, ec);
  }
};

[[maybe_unused]] auto* const registered = ::testing::AddGlobalTestEnvironment(new WorldEnvironment);
}  // namespace

const TestWorld& world() {
  static const TestWorld w = make_world();
  return w;
}

fs::path fresh_dir(const std::string& name) {
  static std::atomic<int> counter{0};
  fs::path dir = world().root / "cases" / (name + "-" + std::to_string(counter++));
  fs::create_directories(dir);
  return dir;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string read_file_once_present(const fs::path& path) {
  // Polled: a loaded machine may take long to start the child at all.
  for (int i = 0; i < 6000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return read_file(path);
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  previous_soft_ = limit.rlim_cur;
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
  // The limit would otherwise end the process with SIGXFSZ.
  previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = previous_soft_;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previous_handler_);
}

void age_file(const fs::path& path, long age_secs) {
  const std::time_t when = std::time(nullptr) - age_secs;
  timespec times[2] = {{when, 0}, {when, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace zarvo::shell::testing
