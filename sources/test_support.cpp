/*
 * Builds zips on disk and in memory for tests, and turns a member read into text that a test can
 * compare in one step.
 */
#include "sources/test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/zip/writer.hpp"
#include "shell/test_support.hpp"

namespace zarvo::sources::testing {

// A failed ASSERT leaves only this function, so callers such as zip_bytes carry on.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, Bytes>>& members) {
  fs::create_directories(path.parent_path());
  auto writer = zip::Writer::create(path);
  ASSERT_TRUE(writer) << writer.error();
  for (const auto& [name, content] : members) {
    ASSERT_TRUE(
        writer->add(name, content, zip::Compression::deflate, std::chrono::sys_days{std::chrono::year{2024} / 5 / 1}));
  }
  ASSERT_TRUE(writer->finish());
}

Bytes zip_bytes(const std::vector<std::pair<std::string, Bytes>>& members) {
  const fs::path path = shell::testing::fresh_dir("zip-bytes") / "member.zip";
  write_zip(path, members);
  return zip::testing::read_file(path);
}

std::string as_text(const std::expected<MediaMember, std::string>& read) {
  if (!read) return "error: " + read.error();
  const std::string text(read->bytes.begin(), read->bytes.end());
  // A mismatch still yields the bytes, so a test sees both the content and the mark.
  return read->integrity == MemberIntegrity::checksum_mismatch ? text + " [checksum mismatch]" : text;
}

}  // namespace zarvo::sources::testing
