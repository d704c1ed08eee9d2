#include "support/support_bundle.hpp"

#include <ctime>

#include <gtest/gtest.h>

#include "platform/zip/reader.hpp"
#include "shell/test_support.hpp"

namespace zarvo::support {
namespace {

namespace fs = std::filesystem;
using shell::testing::fresh_dir;
using shell::testing::read_file;
using shell::testing::write_file;

constexpr std::uint64_t kNow = 1'800'000'000;

std::string stamped(std::uint64_t at, const std::string& text) { return fmt::format("[{}] {}", at, text); }

TEST(RecentLogText, DropsOnlyStampedLinesOlderThanAWeek) {
  const fs::path logs = fresh_dir("recent-log-age");
  write_file(logs / "diagnostics.1.log", stamped(kNow - 604'801, "too old") + "\n" +
                                             stamped(kNow - 604'800, "a week old") + "\r\n" + "[abc] not a stamp\n" +
                                             "[] empty\n[+] sign alone\n");
  write_file(logs / "diagnostics.log", "unstamped\n" + stamped(kNow + 50, "from the future") + "\n[+" +
                                           std::to_string(kNow - 604'801) + "] plus sign, too old\n" +
                                           "[99999999999999999999] past 64 bits\nno final line end");
  EXPECT_EQ(recent_log_text(logs, "diagnostics.log", kNow, 1 << 20),
            stamped(kNow - 604'800, "a week old") + "\n[abc] not a stamp\n[] empty\n[+] sign alone\nunstamped\n" +
                stamped(kNow + 50, "from the future") + "\n[99999999999999999999] past 64 bits\nno final line end\n");
  // With the clock before the epoch nothing is too old.
  EXPECT_NE(recent_log_text(logs, "diagnostics.log", 0, 1 << 20).find("too old"), std::string::npos);
}

TEST(RecentLogText, KeepsTheNewestWholeLinesThatFitTheCap) {
  const fs::path logs = fresh_dir("recent-log-cap");
  write_file(logs / "media-stream.1.log", "older-1\nolder-2\n");
  write_file(logs / "media-stream.log", "newest-a\nnewest-b\n");
  struct Case {
    std::uint64_t cap;
    const char* kept;
  };
  const Case cases[] = {
      {18, "newest-a\nnewest-b\n"},  // exactly two lines of 8 bytes and their line feeds
      {17, "newest-b\n"},
      {26, "older-2\nnewest-a\nnewest-b\n"},
      {8, ""},  // the last line alone does not fit
      {1000, "older-1\nolder-2\nnewest-a\nnewest-b\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(recent_log_text(logs, "media-stream.log", kNow, c.cap), c.kept) << c.cap;
  EXPECT_EQ(recent_log_text(logs, "diagnostics.log", kNow, 1000), "");
  fs::remove(logs / "media-stream.1.log");
  EXPECT_EQ(recent_log_text(logs, "media-stream.log", kNow, 1000), "newest-a\nnewest-b\n");
}

TEST(SupportBundle, CountsFolderTreesWithoutFollowingLinks) {
  const fs::path dir = fresh_dir("folder-tree");
  write_file(dir / "a/one", "12345");
  write_file(dir / "a/b/c/two", "123");
  fs::create_directories(dir / "a/empty");
  write_file(dir / "outside/big", std::string(1000, 'x'));
  fs::create_symlink(dir / "outside", dir / "a/linked-folder");
  fs::create_symlink(dir / "outside/big", dir / "a/linked-file");
  const FolderCount count = count_folder_tree(dir / "a");
  EXPECT_EQ(count.files, 2u);
  EXPECT_EQ(count.bytes, 8u);
  EXPECT_EQ(count_folder_tree(dir / "missing").files, 0u);
}

struct ReadBack {
  std::vector<std::string> names;
  std::map<std::string, std::string> texts;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> stamps;
};

ReadBack read_bundle(const fs::path& path) {
  ReadBack out;
  auto archive = zip::Archive::open_file(path);
  EXPECT_TRUE(archive) << archive.error();
  if (!archive) return out;
  for (std::size_t i = 0; i < archive->entries().size(); ++i) {
    const auto& entry = archive->entries()[i];
    EXPECT_EQ(entry.method, 8) << entry.name;
    out.names.push_back(entry.name);
    out.stamps.emplace_back(entry.dos_date, entry.dos_time);
    auto reader = archive->open_entry(i);
    std::string text;
    std::uint8_t buffer[4096];
    for (;;) {
      auto n = reader->read(buffer);
      if (!n || *n == 0) break;
      text.append(reinterpret_cast<const char*>(buffer), *n);
    }
    out.texts[entry.name] = text;
  }
  return out;
}

SupportBundleContents contents_in(const fs::path& data, bool hide) {
  return {.note = "  it froze  ",
          .data_folder = data,
          .system_facts = json{{"zarvoVersion", "0.2.1-beta.51"}, {"windows", nullptr}},
          .case_check = json{{"caseName", "Smith"}, {"path", "/home/alice/Cases/Smith/x.zip"}},
          .settings = json{{"textSizePercent", 100}},
          .hide_names = hide};
}

TEST(SupportBundle, WritesTheEntriesInOrderWithOneUtcTime) {
  const fs::path data = fresh_dir("bundle-data");
  const fs::path logs = data / "logs";
  write_file(logs / "errors.1.log", "[1] {\"message\":\"first /home/alice/Cases/a.zip\"}\n");
  write_file(logs / "errors.log", "[2] second\n");
  write_file(logs / "diagnostics.log", "[1800000000] {\"phase\":\"x\"}\n");
  write_file(data / "message-stores/a.sqlite", "12345");
  write_file(data / "loose-file", "not listed");
  fs::create_directories(data / "empty-folder");
  fs::create_symlink(data / "message-stores", data / "linked");

  const auto now = std::chrono::system_clock::from_time_t(1'800'000'000) + std::chrono::milliseconds(89);
  const fs::path out = data / "bundle.zip";
  ASSERT_TRUE(write_support_zip(out, logs, contents_in(data, false), now));
  ReadBack plain = read_bundle(out);
  EXPECT_EQ(plain.names, (std::vector<std::string>{"README.txt", "what-happened.txt", "system.json", "case-check.json",
                                                   "settings.json", "data-folders.json", "logs/errors.log",
                                                   "logs/diagnostics.log", "logs/media-stream.log"}));
  EXPECT_TRUE(plain.texts["README.txt"].starts_with("Zarvo support log, saved 2027-01-15T08:00:00.089Z.\r\n\r\n"));
  EXPECT_TRUE(plain.texts["README.txt"].ends_with(
      "\r\nNames are shown. This file can contain case, account and file names.\r\n"));
  EXPECT_EQ(plain.texts["what-happened.txt"], "  it froze  ");
  EXPECT_EQ(plain.texts["system.json"], "{\n  \"windows\": null,\n  \"zarvoVersion\": \"0.2.1-beta.51\"\n}");
  EXPECT_EQ(plain.texts["data-folders.json"],
            "{\n  \"empty-folder\": {\n    \"bytes\": 0,\n    \"files\": 0\n  },\n"
            "  \"logs\": {\n    \"bytes\": 86,\n    \"files\": 3\n  },\n"
            "  \"message-stores\": {\n    \"bytes\": 5,\n    \"files\": 1\n  }\n}");
  EXPECT_EQ(plain.texts["logs/errors.log"], "[1] {\"message\":\"first /home/alice/Cases/a.zip\"}\n[2] second\n");
  EXPECT_EQ(plain.texts["logs/diagnostics.log"], "[1800000000] {\"phase\":\"x\"}\n");
  EXPECT_EQ(plain.texts["logs/media-stream.log"], "");
  // 2027-01-15 08:00:00 UTC in MS-DOS form, whatever the local zone.
  const std::pair<std::uint16_t, std::uint16_t> eight_am{0x5E2F, 0x4000};
  for (const auto& stamp : plain.stamps) EXPECT_EQ(stamp, eight_am);

  write_file(data / "parse-checkpoint/last-parse-metadata.json", "{\"sourcePath\":\"C:\\\\Cases\\\\Smith\\\\r.zip\"}");
  auto hidden_contents = contents_in(data, true);
  hidden_contents.note = " \n\t ";
  ASSERT_TRUE(write_support_zip(out, logs, hidden_contents, now));
  ReadBack hidden = read_bundle(out);
  ASSERT_EQ(hidden.names.size(), 10u);
  EXPECT_EQ(hidden.names.back(), "last-parse.json");
  EXPECT_EQ(hidden.texts["last-parse.json"], "{\n  \"sourcePath\": \"C:\\\\<folder>\\\\<folder>\\\\<file>.zip\"\n}");
  EXPECT_EQ(hidden.texts["what-happened.txt"], "(Nothing was written.)");
  EXPECT_EQ(hidden.texts["case-check.json"],
            "{\n  \"caseName\": \"<hidden>\",\n  \"path\": \"/home/<user>/<folder>/<folder>/<file>.zip\"\n}");
  EXPECT_EQ(hidden.texts["logs/errors.log"],
            "[1] {\"message\":\"first /home/<user>/<folder>/<file>.zip\"}\n[2] second\n");
  EXPECT_TRUE(hidden.texts["README.txt"].ends_with(
      "\r\nNames are hidden: folder, file, case and account names are replaced with placeholders such as <folder> "
      "and <file>.jpg. Other text, such as an error message, can still contain a name.\r\n"));

  // Metadata that is not JSON leaves the entry out.
  write_file(data / "parse-checkpoint/last-parse-metadata.json", "{not json");
  ASSERT_TRUE(write_support_zip(out, logs, hidden_contents, now));
  EXPECT_EQ(read_bundle(out).names.size(), 9u);
}

TEST(SupportBundle, AFailedWriteKeepsTheBundleItWasToReplace) {
  const fs::path data = fresh_dir("bundle-failure");
  const fs::path out = data / "bundle.zip";
  write_file(out, "the earlier bundle");
  write_file(data / "logs/diagnostics.log", std::string(200'000, 'x') + "\n");
  {
    // No file may grow past a few bytes, as on a full disk.
    shell::testing::FileSizeLimit full_disk(64);
    auto written = write_support_zip(out, data / "logs", contents_in(data, false));
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with("Could not write the support log: ") ||
                written.error().starts_with("Could not finish the support log: "))
        << written.error();
  }
  EXPECT_EQ(read_file(out), "the earlier bundle");
  EXPECT_EQ(shell::testing::names_in(data), (std::vector<std::string>{"bundle.zip", "logs"}));

  auto missing = write_support_zip(data / "no-folder/bundle.zip", data / "logs", contents_in(data, false));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Could not create the support log: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(data / "no-folder"));
}

TEST(SupportBundle, OperatingSystemFromOsReleaseAndTheKernel) {
  const fs::path dir = fresh_dir("os-release");
  write_file(dir / "os-release", "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
  const auto text = operating_system_text(dir / "os-release");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("Debian GNU/Linux 12 (bookworm), Linux ")) << *text;
  EXPECT_TRUE(operating_system_text(dir / "missing")->starts_with("Linux "));
}

}  // namespace
}  // namespace zarvo::support
