#include "backend_runner/interrupted_parses.hpp"

#include <gtest/gtest.h>

#include "shell/test_support.hpp"

namespace zarvo::backend_runner {
namespace {

using shell::testing::age_file;
using shell::testing::fresh_dir;
using shell::testing::names_in;
using shell::testing::outcome;
using shell::testing::write_file;

// A checkpoint folder `name` with its metadata file, `age_secs` old.
void checkpoint(const fs::path& temp, const std::string& name, const std::string& metadata, long age_secs = 60) {
  fs::create_directories(temp / name);
  write_file(temp / (name + ".json"), metadata);
  age_file(temp / (name + ".json"), age_secs);
}

constexpr const char* kNone = "No interrupted parse checkpoint is available.";

TEST(ReadInterruptedParse, ReportsTheNewestThatCanBeResumedWithTheCount) {
  const fs::path temp = fresh_dir("temp");
  const fs::path source = fresh_dir("source") / "return.zip";
  write_file(source, "zip");
  checkpoint(temp, "zarvodesk-parse-old", R"({"provider":"meta","source_path":")" + source.string() + R"("})", 300);
  checkpoint(temp, "zarvodesk-parse-b", R"({"source_paths":[7,"/gone",")" + source.string() + R"("],
      "provider":"google", "pending":"stale", "checkpoint_path":"b"})",
             120);
  checkpoint(temp, "zarvodesk-parse-a", R"({"provider":"apple"})", 200);
  // Newer, but none of these is a resumable checkpoint.
  checkpoint(temp, "zarvodesk-parse-gone", R"({"source_paths":["/gone",""],"source_path":"/also-gone"})", 1);
  checkpoint(temp, "zarvodesk-parse-text", "not json", 1);
  checkpoint(temp, "zarvodesk-parse-bytes", "{\"x\":\"\xff\"}", 1);
  checkpoint(temp, "Zarvodesk-parse-case", "{}", 1);
  checkpoint(temp, "other", "{}", 1);
  write_file(temp / "zarvodesk-parse-upper.JSON", "{}");
  fs::create_directories(temp / "zarvodesk-parse-upper");
  write_file(temp / "zarvodesk-parse-lonely.json", "{}");
  checkpoint(temp, "zarvodesk-parse-\xff", "{}", 1);

  EXPECT_EQ(read_interrupted_parse(temp).value_or(""),
            R"({"checkpoint_path":"b","pending":3,"provider":"google","source_paths":[7,"/gone",")" + source.string() +
                R"("]})");
}

TEST(ReadInterruptedParse, ShapesOfTheReply) {
  struct Case {
    const char* what;
    const char* metadata;
    std::string want;
  } cases[] = {
      {"an object gets the count", R"({ "b": 1, "a": [ 1 ] })", R"({"a":[1],"b":1,"pending":1})"},
      {"a count already there is replaced", R"({"pending":99})", R"({"pending":1})"},
      {"a list is reported as it is", R"([ {"pending":5} ])", R"([{"pending":5}])"},
      {"a scalar too", "\"text\"", "\"text\""},
  };
  for (const auto& c : cases) {
    const fs::path temp = fresh_dir("temp");
    checkpoint(temp, "zarvodesk-parse-1", c.metadata);
    EXPECT_EQ(read_interrupted_parse(temp).value_or(""), c.want) << c.what;
  }
}

TEST(ReadInterruptedParse, NothingToReport) {
  const fs::path temp = fresh_dir("temp");
  EXPECT_EQ(outcome(read_interrupted_parse(temp)), kNone);
  write_file(temp / "zarvodesk-parse-1.json", "{}");
  EXPECT_EQ(outcome(read_interrupted_parse(temp)), kNone) << "a metadata file without its folder";
  EXPECT_EQ(outcome(read_interrupted_parse(temp / "missing")),
            "Failed to inspect parse checkpoints: No such file or directory (os error 2)");
}

TEST(DiscardInterruptedParse, RefusesEverythingButACheckpointInsideTheFolder) {
  const fs::path temp = fresh_dir("temp");
  const fs::path outside = fresh_dir("outside");
  const fs::path sibling = temp.string() + "-other";
  for (const fs::path& dir : {temp, outside, sibling}) {
    checkpoint(dir, "zarvodesk-parse-1", "{}");
    checkpoint(dir, "zarvodesk-parse-2", "{}");
    checkpoint(dir, "other", "{}");
  }
  const std::string refused = "Refusing to remove a path outside the parse checkpoint folder.";
  const std::string t = temp.string();
  const std::string paths[] = {
      (outside / "zarvodesk-parse-1").string(),
      (sibling / "zarvodesk-parse-1").string(),
      t + "/other",
      t + "/Zarvodesk-parse-1",
      t + "/zarvodesk-parse-1/../other",
      t + "/zarvodesk-parse-1/../../" + outside.filename().string() + "/zarvodesk-parse-2",
      t + "/../" + temp.filename().string() + "/zarvodesk-parse-2",
      t,
      t + "/",
      "zarvodesk-parse-1",
      "",
      // Read by the system only up to the NUL: the folder "other".
      t + "/other" + std::string(1, '\0') + "/zarvodesk-parse-1",
  };
  const auto before = std::vector{names_in(temp), names_in(outside), names_in(sibling)};
  for (const auto& path : paths) EXPECT_EQ(outcome(discard_interrupted_parse(temp, path)), refused) << path;
  EXPECT_EQ((std::vector{names_in(temp), names_in(outside), names_in(sibling)}), before);
}

TEST(DiscardInterruptedParse, RemovesTheFolderAndItsOwnMetadataFile) {
  const fs::path temp = fresh_dir("temp");
  checkpoint(temp, "zarvodesk-parse-1", "{}");
  checkpoint(temp, "zarvodesk-parse-1.2", "{}");
  write_file(temp / "zarvodesk-parse-1.2" / "work.db", "x");
  checkpoint(temp, "zarvodesk-parse-3", "{}");
  checkpoint(temp, "zarvodesk-parse-4", "{}");

  // "zarvodesk-parse-1.json" belongs to another checkpoint.
  EXPECT_EQ(outcome(discard_interrupted_parse(temp, (temp / "zarvodesk-parse-1.2").string())), "answered");
  // Written with a trailing "/" or a "." component: the same checkpoint.
  EXPECT_EQ(outcome(discard_interrupted_parse(temp, temp.string() + "/zarvodesk-parse-3/")), "answered");
  EXPECT_EQ(outcome(discard_interrupted_parse(temp, temp.string() + "/./zarvodesk-parse-4/.")), "answered");
  EXPECT_EQ(outcome(discard_interrupted_parse(temp, (temp / "zarvodesk-parse-none").string())), "answered");
  EXPECT_EQ(names_in(temp), (std::vector<std::string>{"zarvodesk-parse-1", "zarvodesk-parse-1.json"}));

  // A metadata file that cannot be removed.
  write_file(temp / "zarvodesk-parse-5.json" / "inside", "x");
  EXPECT_EQ(outcome(discard_interrupted_parse(temp, (temp / "zarvodesk-parse-5").string())),
            "Failed to remove parse checkpoint metadata: Is a directory (os error 21)");
}

TEST(DiscardAllInterruptedParses, RemovesEveryCheckpointAndEveryMetadataFileLeftAlone) {
  const fs::path temp = fresh_dir("temp");
  checkpoint(temp, "zarvodesk-parse-1", "{}");
  checkpoint(temp, "zarvodesk-parse-2.5", "{}");
  write_file(temp / "zarvodesk-parse-2.5" / "deep" / "file", "x");
  fs::create_directories(temp / "zarvodesk-parse-no-metadata");
  write_file(temp / "zarvodesk-parse-lonely.json", "{}");
  write_file(temp / "zarvodesk-parse-keep.txt", "not a checkpoint's file");
  checkpoint(temp, "Zarvodesk-parse-case", "{}");
  checkpoint(temp, "other", "{}");
  EXPECT_EQ(discard_all_interrupted_parses(temp).value_or(99), 3u);
  EXPECT_EQ(names_in(temp), (std::vector<std::string>{"Zarvodesk-parse-case", "Zarvodesk-parse-case.json", "other",
                                                      "other.json", "zarvodesk-parse-keep.txt"}));
  EXPECT_EQ(discard_all_interrupted_parses(temp).value_or(99), 0u);

  const fs::path only_metadata = fresh_dir("temp");
  write_file(only_metadata / "zarvodesk-parse-1.json", "{}");
  EXPECT_EQ(discard_all_interrupted_parses(only_metadata).value_or(99), 0u);
  EXPECT_TRUE(fs::is_empty(only_metadata));

  EXPECT_EQ(outcome(discard_all_interrupted_parses(temp / "missing")),
            "Failed to inspect parse checkpoints: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zarvo::backend_runner
