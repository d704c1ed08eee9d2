/*
 * Runs check_apple_download_destination on real folders and holds its JSON reply to exact texts
 * and warnings. Whole-reply comparisons also pin the order of the keys. Warnings are long
 * sentences, so kinds_of turns them into short labels and folder_of_length makes paths that land
 * exactly on a length limit. The free-space probe stays set after the test that set it, so each
 * test that replaces it puts an empty one back before it ends.
 */
#include "providers/apple_warrant_download/destination_check.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/desktop/disk_space.hpp"
#include "shell/test_support.hpp"

namespace zarvo::providers {
namespace {

namespace fs = std::filesystem;
using shell::testing::fresh_dir;
using shell::testing::names_in;
using shell::testing::write_file;

// Pieces of the warning texts, one for each kind. Rewording a warning in one of these places means
// changing its piece here as well.
constexpr const char* kShortened = "so many file names in the return will be shortened";
constexpr const char* kDeepest = "The deepest files of a return would pass";
constexpr const char* kCloud = "This folder is synced to a cloud service";

ordered_json check(std::string_view destination) {
  return ordered_json::parse(check_apple_download_destination(destination).text);
}

// The warnings by which of the three they are.
std::vector<std::string> kinds_of(const ordered_json& reply) {
  // A text that matches none of the three is kept whole, so an unexpected warning shows up
  // readable in the failed comparison.
  std::vector<std::string> kinds;
  for (const auto& warning : reply["warnings"]) {
    const std::string text = warning;
    kinds.push_back(text.find(kShortened) != std::string::npos ? "shortened"
                    : text.find(kDeepest) != std::string::npos ? "deepest"
                    : text.find(kCloud) != std::string::npos   ? "cloud"
                                                               : text);
  }
  return kinds;
}

// A folder under `base` whose path is exactly `length` characters, its last
// name padded with `fill`.
fs::path folder_of_length(const fs::path& base, std::size_t length, std::string_view fill = "x") {
  // Counts UTF-8 characters by passing over continuation bytes (binary 10xxxxxx): "é" is the bytes
  // C3 A9 and counts once.
  const auto characters = [](std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
  };
  // `base` plus "/d" must not already be longer than `length`, and `fill` must be one character,
  // or the path overshoots. With a base of 40 characters and a length of 50, "/d" makes 42 and
  // eight fills follow.
  std::string path = (base / "d").string();
  while (characters(path) < length) path += fill;
  fs::create_directories(path);
  return path;
}

TEST(DestinationCheck, AMissingFolderOrAFileIsTheOneProblem) {
  const auto dir = fresh_dir("dest-missing");
  write_file(dir / "file.txt", "");
  // A path that exists but is a file, and an empty destination, get the same reply as a missing
  // folder, with the free space null and the drive empty.
  for (const auto& destination : {std::string("  /no/such/folder  "), (dir / "file.txt").string(), std::string()})
    EXPECT_EQ(check_apple_download_destination(destination).text,
              R"({"free_bytes":null,"free_text":"","drive":"","problem":"Choose a folder that exists.","warnings":[]})")
        << destination;
}

TEST(DestinationCheck, DriveAndFreeSpaceOfTheTrimmedFolder) {
  const auto dir = fresh_dir("dest-space");
  // Also checks that the probe is asked about the trimmed path. 5368709120 is 5 × 1024³, hence
  // "5.0 GB".
  desktop::set_free_disk_bytes_probe([&](const fs::path& path) -> std::optional<std::uint64_t> {
    if (path != dir) ADD_FAILURE() << "asked about " << path;
    return 5368709120ull;
  });
  EXPECT_EQ(check_apple_download_destination(" \t" + dir.string() + "\n ").text,
            R"({"free_bytes":5368709120,"free_text":"5.0 GB","drive":"/","problem":"","warnings":[]})");
  // A volume that does not tell its free space gives null and an empty text, but is not a problem
  // with the folder.
  desktop::set_free_disk_bytes_probe([](const fs::path&) { return std::optional<std::uint64_t>(); });
  EXPECT_EQ(check_apple_download_destination(dir.string()).text,
            R"({"free_bytes":null,"free_text":"","drive":"/","problem":"","warnings":[]})");
  desktop::set_free_disk_bytes_probe({});
  // The write test leaves nothing behind.
  EXPECT_TRUE(names_in(dir).empty());
}

TEST(DestinationCheck, PathLengthWarningsCountCharacters) {
  const auto base = fresh_dir("dl");
  // The shortest case needs room for "/50/d", five characters, after the base: 44 + 5 = 49 still
  // fits in 50, a longer base might not.
  ASSERT_LT(base.string().size(), 45u) << "the test folder's path is too long for these cases";
  struct Case {
    std::size_t length;
    std::string fill;
    std::vector<std::string> kinds;
  };
  // "é" is two bytes but one character.
  const std::vector<Case> cases = {
      {50, "é", {}},          {51, "x", {"shortened"}}, {87, "é", {"shortened"}},
      {88, "x", {"deepest"}}, {140, "x", {"deepest"}},
  };
  for (const auto& c : cases) {
    const auto folder = folder_of_length(base / std::to_string(c.length), c.length, c.fill);
    const auto reply = check(folder.string());
    EXPECT_EQ(kinds_of(reply), c.kinds) << folder;
    EXPECT_EQ(reply["problem"], "") << folder;
    if (!c.kinds.empty()) {
      EXPECT_THAT(reply["warnings"][0].get<std::string>(),
                  ::testing::HasSubstr(fmt::format("({} characters)", c.length)));
    }
  }
}

TEST(DestinationCheck, CloudFoldersByTheirNamesBeginning) {
  const auto base = fresh_dir("cl");
  // The service's name must begin a folder name, in either case, and may stand in a parent folder.
  // "MyOneDrive" has it in the middle, and "Google/Drive" splits it over two folders.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"OneDrive Backup/Case", true}, {"onedrive/Case", true},    {"DropBox", true},       {"Google Drive/x", true},
      {"iCloud Drive", true},         {"MyOneDrive/Case", false}, {"Google/Drive", false},
  };
  for (const auto& [folder, synced] : cases) {
    fs::create_directories(base / folder);
    const auto kinds = kinds_of(check((base / folder).string()));
    // Counts just the cloud label, so a length warning caused by a deep test folder does not
    // disturb these cases.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "cloud"), synced ? 1 : 0) << folder;
  }
  // A long path in a cloud folder gets both, the length first.
  const auto long_cloud = folder_of_length(base / "OneDrive", 70);
  EXPECT_EQ(kinds_of(check(long_cloud.string())), (std::vector<std::string>{"shortened", "cloud"}));
}

TEST(DestinationCheck, AFolderThatCannotBeWrittenStopsBeforeTheWarnings) {
  // Not even root can make a file there.
  const fs::path folder = "/sys/kernel";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no /sys/kernel";
  // 1536 bytes is 1.5 × 1024. The reply still carries space and drive when the write test fails.
  desktop::set_free_disk_bytes_probe([](const fs::path&) { return std::optional<std::uint64_t>(1536); });
  const auto reply = check(folder.string());
  desktop::set_free_disk_bytes_probe({});
  EXPECT_EQ(reply["free_bytes"], 1536);
  EXPECT_EQ(reply["free_text"], "1.5 KB");
  EXPECT_EQ(reply["drive"], "/");
  // The system's own error text and number differ between machines, so only their form is checked.
  EXPECT_THAT(
      reply["problem"].get<std::string>(),
      ::testing::MatchesRegex("Zarvo cannot write to this folder \\(.+ \\(os error [0-9]+\\)\\)\\. Choose another\\."));
  EXPECT_TRUE(reply["warnings"].empty());
}

}  // namespace
}  // namespace zarvo::providers
