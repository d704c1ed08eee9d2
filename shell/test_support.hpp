#pragma once
// The shell tests' world: every test process runs with its own HOME, TMPDIR
// and ZARVO_TEST_DATA_ROOT under one fresh folder, set up once.
#include <cstdint>
#include <filesystem>
#include <string>

namespace zarvo::shell::testing {

namespace fs = std::filesystem;

struct TestWorld {
  fs::path root;
  fs::path home;
  fs::path tmp;
  fs::path data;
};
const TestWorld& world();

// A fresh empty folder under the world's root.
fs::path fresh_dir(const std::string& name);
std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& content);
// Sets the file's modification time to `age_secs` before now.
void age_file(const fs::path& path, long age_secs);

// While alive, no file of the process can grow past `bytes`: a write beyond
// fails with EFBIG, as one would on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes);
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit();

 private:
  std::uint64_t previous_soft_;
  void (*previous_handler_)(int);
};

}  // namespace zarvo::shell::testing
