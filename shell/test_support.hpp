#pragma once
// The shell tests' world: every test process runs with its own HOME, TMPDIR
// and ZARVO_TEST_DATA_ROOT under one fresh folder, set up once.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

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
// The names in a folder, sorted; empty when it cannot be listed.
std::vector<std::string> names_in(const fs::path& folder);
// The file's content once it exists, for a file that a child process writes
// (whole, by a rename); empty when it is still missing after a minute.
std::string read_file_once_present(const fs::path& path);
void write_file(const fs::path& path, const std::string& content);
// Sets the file's modification time to `age_secs` before now.
void age_file(const fs::path& path, long age_secs);

// "answered" for a value, the error text for an error.
template <class T>
std::string outcome(const std::expected<T, std::string>& result) {
  return result ? "answered" : result.error();
}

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
