#include "backend_runner/parse_runs.hpp"

#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shell/folders/app_dirs.hpp"
#include "shell/test_support.hpp"

namespace zarvo::backend_runner {
namespace {

using namespace std::chrono_literals;
using shell::testing::age_file;
using shell::testing::fresh_dir;
using shell::testing::read_file;
using shell::testing::write_file;

TEST(ParseRun, StartsRunningAndFinishes) {
  const fs::path data = fresh_dir("data");
  const std::uint64_t before = shell::now_unix_secs();
  const fs::path a = start_parse_run(data, "C:\\returns\\x.zip", false).value();
  const fs::path b = start_parse_run(data, "/r/y", true).value();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), data / "parse-runs");
  EXPECT_TRUE(std::regex_match(a.filename().string(), std::regex("[0-9]+-[0-9a-f]{12}")));
  EXPECT_TRUE(fs::is_directory(a / "tmp"));
  const std::string started = a.filename().string().substr(0, a.filename().string().find('-'));
  EXPECT_GE(std::stoull(started), before);
  EXPECT_EQ(read_file(a / "run.json"), R"({"source":"C:\\returns\\x.zip","forced":false,"state":"running","started":)" +
                                           started + R"(,"ended":0})");

  finish_parse_run(a, true);
  EXPECT_FALSE(fs::exists(a / "tmp"));
  auto record = read_run_record(a).value();
  EXPECT_EQ(record.state, "finished");
  EXPECT_EQ(record.source, "C:\\returns\\x.zip");
  EXPECT_GE(record.ended, record.started);

  const fs::path c = start_parse_run(data, "/r/z", false).value();
  finish_parse_run(c, false);
  EXPECT_EQ(read_run_record(c).value().state, "unfinished");
  // A forced parse that failed leaves nothing behind.
  finish_parse_run(b, false);
  EXPECT_FALSE(fs::exists(b));
}

TEST(ParseRun, StartFailsWhenTheFolderCannotBeMade) {
  const fs::path data = fresh_dir("blocked");
  write_file(data / "parse-runs", "a file in the way");
  auto run = start_parse_run(data, "/r", false);
  ASSERT_FALSE(run);
  EXPECT_NE(run.error().find("(os error"), std::string::npos) << run.error();
}

TEST(ReadRunRecord, AcceptsOnlyTheRecordShape) {
  struct Case {
    const char* text;
    bool valid;
    std::uint64_t ended;
  } cases[] = {
      {R"({"source":"s","forced":true,"state":"running","started":5,"ended":9})", true, 9},
      {R"({"ended":3,"started":5,"state":"x","forced":false,"source":"s","more":[1]})", true, 3},
      {R"({"source":"s","forced":true,"state":"running","started":5})", true, 0},
      {R"({"source":"s","forced":true,"state":"running","ended":5})", false, 0},
      {R"({"source":"s","forced":true,"state":"running","started":5,"started":6})", false, 0},
      {R"({"source":"s","forced":true,"state":"running","started":-5})", false, 0},
      {R"({"source":"s","forced":true,"state":"running","started":5.5})", false, 0},
      {R"({"source":"s","forced":"yes","state":"running","started":5})", false, 0},
      {R"({"source":"s","forced":true,"state":"running","started":5,"ended":null})", false, 0},
      {R"({"source":{"source":1,"source":2},"forced":true,"state":"r","started":5})", false, 0},
      {R"([1])", false, 0},
      {"{", false, 0},
  };
  for (const auto& c : cases) {
    const fs::path dir = fresh_dir("record");
    write_file(dir / "run.json", c.text);
    auto record = read_run_record(dir);
    EXPECT_EQ(record.has_value(), c.valid) << c.text;
    if (record) {
      EXPECT_EQ(record->ended, c.ended) << c.text;
    }
  }
  EXPECT_FALSE(read_run_record(fresh_dir("none")));
}

TEST(DirSize, CountsFilesBelowAndLinksAsThemselves) {
  const fs::path dir = fresh_dir("size");
  write_file(dir / "a", "12345");
  write_file(dir / "sub/b", "123");
  write_file(dir / "sub/deeper/c", "1");
  fs::create_directory_symlink(dir / "sub", dir / "link");  // its own size: the target text
  EXPECT_EQ(dir_size(dir), 9 + (dir / "sub").string().size());
  EXPECT_EQ(dir_size(dir / "missing"), 0u);
}

// A run folder "parse-runs/<name>" with a record (or none) and a modified time.
fs::path make_run(const fs::path& data, const std::string& name, const std::string& record, long folder_age) {
  const fs::path dir = data / "parse-runs" / name;
  fs::create_directories(dir);
  if (!record.empty()) write_file(dir / "run.json", record);
  write_file(dir / "message-stores/m.sqlite", "0123456789");
  age_file(dir, folder_age);
  return dir;
}

std::string record(const char* state, bool forced, std::uint64_t started, std::uint64_t ended) {
  return fmt::format(R"({{"source":"s","forced":{},"state":"{}","started":{},"ended":{}}})", forced, state, started,
                     ended);
}

struct PruneCase {
  const char* name;
  std::string record;
  long folder_age;
  bool removed;             // with finished_keep 900 s and unfinished_keep 86,400 s
  bool removed_discarding;  // with unfinished_keep 0
};

std::vector<PruneCase> prune_cases(std::uint64_t now) {
  return {
      {"finished-899", record("finished", false, now - 2000, now - 899), 0, false, false},
      {"finished-900", record("finished", false, now - 2000, now - 900), 0, true, true},
      {"finished-forced-young", record("finished", true, now, now), 0, false, false},
      {"running-forced", record("running", true, now, 0), 0, true, true},
      {"running-young", record("running", false, now - 86399, 0), 0, false, true},
      {"running-old", record("running", false, now - 86400, 0), 0, true, true},
      {"unfinished-zero-times-old-folder", record("unfinished", false, 0, 0), 90000, true, true},
      {"unfinished-zero-times-new-folder", record("unfinished", false, 0, 0), 0, false, true},
      {"no-record-old", "", 90000, true, true},
      {"no-record-new", "", 10, false, true},
      {"in-use", record("unfinished", false, 1, 1), 0, false, false},
  };
}

TEST(PruneParseRuns, KeepsWhatIsYoungActiveOrInUse) {
  const fs::path data = fresh_dir("prune");
  const std::set<std::string> in_use{"in-use"};
  for (bool discarding : {false, true}) {
    const auto unfinished_keep = discarding ? 0s : 86400s;
    // The cases sit one second either side of the limits, so a round is only
    // judged when the clock did not move on while it ran.
    bool judged = false;
    for (int attempt = 0; attempt < 10 && !judged; ++attempt) {
      fs::remove_all(data / "parse-runs");
      const std::uint64_t now = shell::now_unix_secs();
      const auto cases = prune_cases(now);
      for (const auto& c : cases) make_run(data, c.name, c.record, c.folder_age);
      const fs::path active = start_parse_run(data, "/r", false).value();
      const PruneResult dry = prune_parse_runs(data, in_use, 900s, unfinished_keep, true);
      const PruneResult real = prune_parse_runs(data, in_use, 900s, unfinished_keep, false);
      if (shell::now_unix_secs() != now) continue;
      judged = true;

      std::uint64_t expected_count = 0;
      for (const auto& c : cases) {
        const bool want = discarding ? c.removed_discarding : c.removed;
        EXPECT_EQ(fs::exists(data / "parse-runs" / c.name), !want) << c.name << " discarding=" << discarding;
        expected_count += want;
      }
      EXPECT_TRUE(fs::exists(active));
      EXPECT_EQ(real.count, expected_count);
      EXPECT_EQ(real.removed.size(), expected_count);
      EXPECT_EQ(dry.count, real.count);
      EXPECT_EQ(dry.bytes, real.bytes);
      EXPECT_EQ(std::set<fs::path>(dry.removed.begin(), dry.removed.end()),
                std::set<fs::path>(real.removed.begin(), real.removed.end()));
      EXPECT_GE(real.bytes, expected_count * 10);
      finish_parse_run(active, true);
    }
    EXPECT_TRUE(judged);
  }
}

TEST(ToBackslashPath, NamesTheRunFolder) {
  struct Case {
    const char* path;
    std::optional<std::string> want;
  } cases[] = {
      {"C:\\Data\\parse-runs\\17-abc\\message-stores\\m.sqlite", "17-abc"},
      {"/home/u/.local/share/Zarvo/parse-runs/17-abc/message-stores/m.sqlite", "17-abc"},
      {"/d/parse-runs/17-abc", "17-abc"},
      {"/d/parse-runs/", std::nullopt},
      {"/d/parse-runs//x", std::nullopt},
      {"/d/Parse-Runs/17-abc/m", std::nullopt},
      {"/d/message-stores/m.sqlite", std::nullopt},
      {"/d/parse-runs/a/parse-runs/b", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_backslash_path(c.path), c.want) << c.path;
}

TEST(IsOwnStoreFile, StoreFoldersOfTheDataFolderAndOfRunFolders) {
  const fs::path data = "/home/u/.local/share/Zarvo";
  struct Case {
    fs::path path;
    bool want;
  } cases[] = {
      {data / "message-stores/a.sqlite", true},
      {data / "media-stores/a.jsonl", true},
      {data / "parse-runs/17-abc/message-stores/a.sqlite", true},
      {data / "parse-runs/17-abc/record-stores/a.jsonl", true},
      {data / "parse-runs/17-abc/ip-log-stores/a.sqlite", true},
      {data / "parse-runs/17-abc/x/message-stores/a.sqlite", false},
      {data / "message-stores/deeper/a.sqlite", false},
      {data / "message-stores/a.SQLITE", false},
      {data / "message-stores/a.db", false},
      {data / "other-stores/a.sqlite", false},
      {"/elsewhere/message-stores/a.sqlite", false},
      {"message-stores/a.sqlite", false},
      {"a.sqlite", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_store_file(data, c.path), c.want) << c.path;
}

}  // namespace
}  // namespace zarvo::backend_runner
