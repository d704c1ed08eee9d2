/*
 * Checks the parse checkpoint against real files: which results are written, in what form, how
 * both files are read back and how they are cleared. The tests share one folder, so they clear it
 * before a case and take away the files and folders they put in the way. Expected contents are
 * worked out with slim_parse_result() and json_text(), and the write has to reach the same
 * outcome. The metadata file tells that a result is complete, which is why the failure tests look
 * at both files and not just at the answer.
 */
#include "backend_runner/parse_checkpoint.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "backend_runner/slim_parse_result.hpp"
#include "platform/json/json.hpp"
#include "shell/folders/app_dirs.hpp"
#include "shell/test_support.hpp"

namespace zarvo::backend_runner {
namespace {

using shell::testing::names_in;
using shell::testing::outcome;
using shell::testing::read_file;
using shell::testing::write_file;

// value() throws when the folder cannot be had, so the test fails at once instead of going on with
// a wrong path.
fs::path folder() { return parse_checkpoint_dir().value(); }
fs::path result_file() { return folder() / kCheckpointResultFile; }
fs::path metadata_file() { return folder() / kCheckpointMetadataFile; }

// A failed ASSERT leaves only this helper: the failure is recorded, but the calling test goes on.
void clear() { ASSERT_TRUE(clear_parse_checkpoint()); }

// "answered", or the error text: readable when a case fails.
// `text` with blanks after it up to exactly `size` bytes, which JSON allows.
std::string padded(std::string text, std::size_t size = kCheckpointMinBytes) {
  // resize() also cuts, so `text` must not be longer than `size`, or the JSON would lose its end.
  // The 11 bytes of {"ok":true} get kCheckpointMinBytes - 11 blanks.
  text.resize(size, ' ');
  return text;
}

// Compact JSON with nothing to slim and no escapes, of exactly `size` bytes.
std::string compact_of_size(std::size_t size, const std::string& head = R"({"a":")") {
  std::string text = head;
  // Two bytes are left for the closing quote and brace: with the default head of 6 bytes, size 100
  // gives 92 x's. `head` must end inside an open string and be at most size - 2 bytes long.
  text.resize(size - 2, 'x');
  return text + "\"}";
}

// The write succeeds whether it keeps the result or passes it over, so only the files on disk tell
// the two apart. A field counts only with the expected type: "ok" refuses the result when it is
// false, but not when it is the text "false". A provider counts when something is left of it
// besides blanks.
TEST(WriteParseCheckpoint, WhichResultsAreKept) {
  struct Case {
    const char* what;
    std::string result;
    bool kept;
  } cases[] = {
      {"one byte short of the limit", padded(R"({"ok":true})", kCheckpointMinBytes - 1), false},
      {"exactly the limit", padded(R"({"ok":true})"), true},
      {"not JSON", padded(R"({"ok":true)"), false},
      {"a failed parse", padded(R"({"ok":false})"), false},
      {"ok that is not a boolean", padded(R"({"ok":"false"})"), true},
      {"waiting for a password", padded(R"({"requires_password":true})"), false},
      {"requires_password false", padded(R"({"requires_password":false})"), true},
      {"requires_password that is not a boolean", padded(R"({"requires_password":1})"), true},
      {"password_required", padded(R"({"password_required":true})"), false},
      {"a provider waiting for a password", padded(R"({"password_required_provider":"meta"})"), false},
      {"a provider of blanks", padded(R"({"password_required_provider":"  \t"})"), true},
      {"a provider of Unicode blanks", padded(R"({"password_required_provider":"\u3000\u2003"})"), true},
      {"a provider that is not a text", padded(R"({"password_required_provider":7})"), true},
      {"a top-level list", padded(R"([{"ok":false}])"), true},
  };
  for (const auto& c : cases) {
    // A result that is passed over removes nothing, so the files of a kept case would otherwise
    // still be there for the next one.
    clear();
    EXPECT_TRUE(write_parse_checkpoint("/r/a.zip", c.result, 3)) << c.what;
    EXPECT_EQ(fs::exists(result_file()), c.kept) << c.what;
    EXPECT_EQ(fs::exists(metadata_file()), c.kept) << c.what;
  }
}

TEST(WriteParseCheckpoint, AResultNotKeptLeavesTheEarlierCheckpoint) {
  clear();
  const std::string first = compact_of_size(kCheckpointMinBytes);
  ASSERT_TRUE(write_parse_checkpoint("/r/first", first, 1));
  const std::string metadata = read_file(metadata_file());
  // The first of these is too short, the second is long enough but reports a failed parse. Had
  // either been written, the metadata would name "/r/later" as its source.
  for (const std::string& later : {std::string(R"({"ok":true})"), padded(R"({"ok":false})")}) {
    ASSERT_TRUE(write_parse_checkpoint("/r/later", later, 1));
    EXPECT_EQ(read_file(result_file()), first);
    EXPECT_EQ(read_file(metadata_file()), metadata);
  }
}

TEST(WriteParseCheckpoint, StoresTheShorterOfTheResultAndItsSlimmedForm) {
  json parsed = {{"meta_message_store", {{"path", "/s/m.sqlite"}}}, {"meta_communications", json::array()}};
  // Forty messages beside a store with a path give slimming something to drop, and the é shows
  // whether text outside ASCII survives.
  for (int i = 0; i < 40; ++i)
    parsed["meta_communications"].push_back({{"body", "message \u00e9 " + std::to_string(i)}});
  json slimmed = parsed;
  slim_parse_result(slimmed);
  struct Case {
    const char* what;
    std::string result;
    // Empty when the result itself is to be stored. That holds where rewriting gains nothing:
    // {"b":1,"a":..} with its members sorted is just as long, and only a shorter text takes the
    // place of the original.
    std::string stored;
  } cases[] = {
      {"slimmed and compact", padded(parsed.dump(2)), json_text(slimmed)},
      {"escapes written out", padded(R"({"a":"\u00e9"})"), R"({"a":"é"})"},
      {"already compact with nothing to slim", compact_of_size(kCheckpointMinBytes), ""},
      {"members out of order, so only as long", compact_of_size(kCheckpointMinBytes + 9, R"({"b":1,"a":")"), ""},
  };
  for (auto& c : cases) {
    if (c.stored.empty()) c.stored = c.result;
    clear();
    // The time is taken on both sides of the write, so the check also holds when the second
    // changes in between.
    const auto before = shell::now_unix_secs();
    ASSERT_TRUE(write_parse_checkpoint("/r/ünïcode \"path\".zip", c.result, 42)) << c.what;
    const auto after = shell::now_unix_secs();
    EXPECT_EQ(read_file(result_file()), c.stored) << c.what;

    const std::string text = read_file(metadata_file());
    // ordered_json keeps the members as they stand in the file; plain json would sort them and
    // hide a wrong order.
    const ordered_json metadata = ordered_json::parse(text);
    EXPECT_EQ(text, json_text(metadata)) << "compact";
    std::vector<std::string> keys;
    for (const auto& [key, value] : metadata.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"sourcePath", "createdAt", "sizeBytes", "processingTimeSeconds"}));
    EXPECT_EQ(metadata["sourcePath"], "/r/ünïcode \"path\".zip");
    EXPECT_GE(metadata["createdAt"].get<std::uint64_t>(), before);
    EXPECT_LE(metadata["createdAt"].get<std::uint64_t>(), after);
    // The size is that of the stored text, not of the result passed in: the case with the escaped
    // é comes in with kCheckpointMinBytes bytes and is recorded with the 10 of {"a":"é"}.
    EXPECT_EQ(metadata["sizeBytes"], c.stored.size()) << c.what;
    EXPECT_EQ(metadata["processingTimeSeconds"], 42);
  }
}

// A result with something to cut is read without the items slimming drops:
// the stored text still reads as the slimmed value, whatever order and
// repetition its members come in.
TEST(WriteParseCheckpoint, StoresTheSlimmedValueOfResultsWithSomethingToCut) {
  // items(2, false) gives [0,1]. Nested items hold a list, objects and a store of their own, so
  // whoever skips a dropped item has to get past the brackets and members inside it.
  const auto items = [](int count, bool nested) {
    std::string text = "[";
    for (int i = 0; i < count; ++i)
      text += (i ? "," : "") + (nested ? R"({"n":)" + std::to_string(i) +
                                             R"(,"inner":{"deep":[{"a":1},{"b":2}]},"x_store":{"path":"/p"}})"
                                       : std::to_string(i));
    return text + "]";
  };
  const std::string twelve = items(12, false), messages = items(15, true);
  // Where a member is given twice, json::parse keeps the last one: a store with the path "/s" and
  // then " " ends up with a blank path. The stored text has to read as if that rule had been
  // applied before slimming.
  struct Case {
    const char* what;
    std::string result;
  } cases[] = {
      {"messages beside their store", R"({"meta_message_store":{"path":"/s"},"meta_communications":)" + messages + "}"},
      {"the list before its store, given twice", R"({"x":[1,2],"x":)" + messages + R"(,"x_store":{"path":"/s"}})"},
      {"a store whose later path is blank", R"({"x_store":{"path":"/s","path":" "},"x":)" + twelve + "}"},
      {"a store given again blank", R"({"meta_message_store":{"path":"/s"},"meta_message_store":{"path":""},)"
                                    R"("meta_communications":)" +
                                        twelve + "}"},
      {"a store given again as a number",
       R"({"ip_log_store":{"path":"/s"},"ip_log_store":5,"ip_logs":)" + twelve + "}"},
      {"a larger omitted count already there",
       R"({"ip_log_store":{"path":"/s"},"ip_logs":)" + twelve + R"(,"ip_logs_omitted_count":100})"},
      {"discord media and the media sample",
       R"({"media_store":{"path":"/s"},"meta_media_index_store":{"path":"/s"},"discord_media":)" + twelve +
           R"(,"meta_media_index":[1,2,3,4,5,6,7,8,9,10,11,{"url":"a/profile_picture_1.jpg"}]})"},
      {"profiles with and without a store",
       R"({"profiles":[{"meta_message_store":{"path":"/s"},"meta_communications":)" + messages +
           R"(},{"meta_communications":)" + messages + R"(},{"x_store":{"path":"/t"},"x":)" + messages + "}]}"},
      {"a list kept whole after lists that were cut",
       R"({"profiles":[{"meta_message_store":{"path":"/s"},"meta_communications":[{},{},{},{},{},{},{},{},{},{},{},{}]},)"
       R"({"meta_message_store":{"path":"/s"},"meta_communications":)" +
           twelve + R"(},{"meta_communications":)" + twelve + "}]}"},
  };
  for (const auto& c : cases) {
    clear();
    ASSERT_TRUE(write_parse_checkpoint("/r/a.zip", padded(c.result), 1)) << c.what;
    // The expected value is made the long way, by reading everything and slimming afterwards. Both
    // sides are compared as values, so spacing and member order play no part here.
    json slimmed = json::parse(c.result);
    slim_parse_result(slimmed);
    EXPECT_EQ(json::parse(read_file(result_file())), slimmed) << c.what;
  }
}

// A result with nothing to cut is copied as it is read: each stored text is
// what writing the whole value compactly gives, and reads as the same value.
TEST(WriteParseCheckpoint, CopiesAResultWithNothingToCutCompactly) {
  json many = json::array();
  // Half a million strings make several million bytes, so the stored text has to come out whole
  // across the joins between pieces.
  for (int i = 0; i < 500'000; ++i) many.push_back("item " + std::to_string(i));
  const json store = {{"path", "/s/m.sqlite"}};
  // The long list of the last two cases. Each of them lacks one condition for cutting: the store's
  // path is blank, or the store is in another object than the list.
  const json eleven = json::array({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  struct Case {
    const char* what;
    std::string result;
  } cases[] = {
      {"numbers", padded(R"({"a": [0, -7, 18446744073709551615, -9223372036854775808, 1.0, 1e5, -0.0, 0.1, 2.5E-3]})")},
      {"escapes and Unicode", padded(R"({"\u00e9": "\"q\" \\ \/ \b\f\n\r\t \u0001 \u00e9 \ud83d\ude00 Straße"})")},
      {"empty and nested containers", padded(R"({"a": [], "b": {}, "c": [[{}], {"d": [null, true, false]}]})")},
      {"a top-level list", padded(R"([{"ok": true}, "x", 3])")},
      {"longer than one piece of the write", many.dump(1)},
      {"a store beside a short list",
       padded(json{{"meta_message_store", store}, {"meta_communications", json::array({1, 2})}}.dump(2))},
      {"a blank store path beside a long list",
       padded(json{{"meta_message_store", {{"path", " \t"}}}, {"meta_communications", eleven}}.dump(2))},
      {"a long list beside a store in another object",
       padded(json{{"a", {{"x_store", store}}}, {"x", eleven}}.dump(2))},
  };
  for (const auto& c : cases) {
    clear();
    ASSERT_TRUE(write_parse_checkpoint("/r/a.zip", c.result, 1)) << c.what;
    // json sorts members by name when it writes, so comparing texts works only because the cases
    // have their members in that order already, such as "a", "b", "c".
    EXPECT_EQ(read_file(result_file()), json_text(json::parse(c.result))) << c.what;
  }

  // Members stay in the order written.
  clear();
  // "b" before "a", and "d" before "c" inside it, is an order that a value read into json and
  // written again would lose.
  ASSERT_TRUE(write_parse_checkpoint("/r/a.zip", padded(R"({"b": 1, "a": {"d": 2, "c": 3}})"), 1));
  EXPECT_EQ(read_file(result_file()), R"({"b":1,"a":{"d":2,"c":3}})");
}

// Breaks the write at three points in turn. Together they fix its order: the new result is written
// aside, the old metadata is removed, the new result takes its place, and the new metadata comes
// last. Swapping the two middle steps could pair the new result with the old source path.
TEST(WriteParseCheckpoint, AFailedWriteNeverLeavesTheNewResultUnderTheOldMetadata) {
  const std::string old_result = compact_of_size(kCheckpointMinBytes, R"({"old":")");
  const std::string new_result = compact_of_size(kCheckpointMinBytes, R"({"new":")");

  // The disk fills up while the new result is written: the old checkpoint
  // stays whole.
  clear();
  ASSERT_TRUE(write_parse_checkpoint("/r/old", old_result, 1));
  const std::string old_metadata = read_file(metadata_file());
  std::expected<void, std::string> failed;
  {
    // Half the size of the result lets the write fail on its way. The braces end the limit before
    // the files are used again.
    shell::testing::FileSizeLimit full_disk(kCheckpointMinBytes / 2);
    failed = write_parse_checkpoint("/r/new", new_result, 1);
  }
  EXPECT_EQ(outcome(failed), "Failed to write parse checkpoint: File too large (os error 27)");
  EXPECT_EQ(read_file(result_file()), old_result);
  EXPECT_EQ(read_file(metadata_file()), old_metadata);
  // The folder may hold these two names only, so a partly written file must not stay behind.
  EXPECT_EQ(names_in(folder()), (std::vector<std::string>{kCheckpointMetadataFile, kCheckpointResultFile}));

  // Old metadata that cannot be removed keeps the old result in place.
  fs::remove(metadata_file());
  // Writing below the metadata file's name turns that name into a folder with something in it,
  // which cannot be removed as a file.
  write_file(metadata_file() / "inside", "x");
  failed = write_parse_checkpoint("/r/new", new_result, 1);
  EXPECT_EQ(outcome(failed), "Failed to remove parse checkpoint metadata: Is a directory (os error 21)");
  EXPECT_EQ(read_file(result_file()), old_result);
  // Left there, this folder would stop the next write as well; it is not empty, so plain remove()
  // would fail.
  fs::remove_all(metadata_file());

  // Once the new result is in place, a failure before its metadata is
  // written leaves no metadata at all, rather than the old one.
  ASSERT_TRUE(write_parse_checkpoint("/r/old", old_result, 1));
  // The last argument is the clock. A time five seconds before 1970 cannot become a time stamp,
  // and the failure comes after the old metadata is gone.
  failed = write_parse_checkpoint("/r/new", new_result, 1,
                                  [] { return std::chrono::system_clock::time_point(-std::chrono::seconds(5)); });
  EXPECT_TRUE(outcome(failed).starts_with("System clock is before Unix epoch: ")) << outcome(failed);
  EXPECT_EQ(read_file(result_file()), new_result);
  // A result without metadata does not count as a checkpoint, although its file is there.
  EXPECT_EQ(outcome(read_parse_checkpoint_metadata()), "No parse recovery checkpoint is available.");
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{kCheckpointResultFile});
}

// The result is handed over as bytes, without a check for JSON or UTF-8; the metadata, in
// contrast, is refused when it is not UTF-8.
TEST(ReadParseCheckpoint, AnswersTheFileAsItIs) {
  clear();
  // The length is given because a plain literal would end at the zero byte: 9 + 2 + 7 makes 18
  // bytes.
  const std::string bytes = std::string("not json \xff\x00 at all", 18);
  write_file(result_file(), bytes);
  auto read = read_parse_checkpoint();
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(std::string(read->begin(), read->end()), bytes);
}

TEST(ReadParseCheckpoint, RefusesAFileOverTheLimitAndKeepsIt) {
  clear();
  write_file(result_file(), "");
  // Growing an empty file gives it the size without writing the content. As reading does not look
  // at the content, only the size can be the reason for the refusal.
  fs::resize_file(result_file(), kCheckpointReadLimit + 1);
  EXPECT_EQ(outcome(read_parse_checkpoint()),
            "The completed extraction recovery file is too large to restore safely (384 MB). Recovery "
            "has stopped to prevent another crash. Your recovery file and source evidence have been "
            "preserved at " +
                result_file().string() + ".");
  EXPECT_EQ(fs::file_size(result_file()), kCheckpointReadLimit + 1);
}

TEST(ReadParseCheckpoint, FailureTexts) {
  clear();
  EXPECT_EQ(outcome(read_parse_checkpoint()),
            "Failed to inspect parse checkpoint: No such file or directory (os error 2)");
  // A folder passes the inspection, where a missing file fails, and is refused only when it is
  // read. The two steps therefore have error texts of their own.
  fs::create_directory(result_file());
  EXPECT_EQ(outcome(read_parse_checkpoint()), "Failed to read parse checkpoint: Is a directory (os error 21)");
  // clear() cannot remove a folder with this name, so leaving it would fail the tests that come
  // after.
  fs::remove(result_file());
}

// One file without the other answers the same as no files. With both there, the metadata is passed
// on unread: broken JSON comes back byte for byte, and an empty file gives an empty text.
TEST(ReadParseCheckpointMetadata, NeedsBothFilesAndAnswersTheTextUnparsed) {
  const std::string none = "No parse recovery checkpoint is available.";
  struct Case {
    const char* what;
    const char* result;    // nullptr: no file
    const char* metadata;  // nullptr: no file
    std::string want;      // the reply, or the error text
  } cases[] = {
      {"both files", "{}", R"({"sourcePath":"/r" , "broken)", R"({"sourcePath":"/r" , "broken)"},
      {"an empty metadata file", "{}", "", ""},
      {"metadata without the result", nullptr, "{}", none},
      {"the result without metadata", "{}", nullptr, none},
      {"neither", nullptr, nullptr, none},
      {"metadata that is not UTF-8", "{}", "{\"sourcePath\":\"\xff\"}",
       "Failed to read parse checkpoint metadata: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    clear();
    if (c.result) write_file(result_file(), c.result);
    if (c.metadata) write_file(metadata_file(), c.metadata);
    const auto read = read_parse_checkpoint_metadata();
    EXPECT_EQ(read ? *read : read.error(), c.want) << c.what;
  }
}

TEST(ClearParseCheckpoint, RemovesWhatIsThereAndKeepsTheFolder) {
  clear();
  // Clearing when nothing is there succeeds, so a caller need not ask first whether a checkpoint
  // exists.
  ASSERT_TRUE(clear_parse_checkpoint());
  EXPECT_TRUE(fs::is_directory(folder()));
  EXPECT_TRUE(fs::is_empty(folder()));

  write_file(result_file(), "{}");
  write_file(metadata_file(), "{}");
  ASSERT_TRUE(clear_parse_checkpoint());
  EXPECT_TRUE(fs::is_empty(folder()));

  // A result that cannot be removed stops the clearing before the metadata.
  write_file(result_file() / "inside", "x");
  write_file(metadata_file(), "{}");
  EXPECT_EQ(outcome(clear_parse_checkpoint()), "Failed to remove parse checkpoint: Is a directory (os error 21)");
  EXPECT_TRUE(fs::exists(metadata_file()));
  // The folder holds a file, so it takes remove_all(); the next clear() would fail on it.
  fs::remove_all(result_file());
}

TEST(ParseCheckpointFolder, EveryOperationMakesItOrSaysWhyNot) {
  // Put together without parse_checkpoint_dir(), so the check does not lean on the code it tests.
  const fs::path expected = shell::app_data_dir().value() / kCheckpointFolder;
  const std::function<bool()> operations[] = {
      [] { return read_parse_checkpoint().has_value(); },
      [] { return read_parse_checkpoint_metadata().has_value(); },
      [] { return clear_parse_checkpoint().has_value(); },
      [] { return write_parse_checkpoint("/r", compact_of_size(kCheckpointMinBytes), 0).has_value(); },
  };
  for (const auto& operation : operations) {
    fs::remove_all(expected);
    // The answer is ignored: with the folder just removed, the two reads find nothing and fail,
    // yet the folder has to be there afterwards.
    operation();
    EXPECT_TRUE(fs::is_directory(expected));
  }

  fs::remove_all(expected);
  write_file(expected, "a file where the folder goes");
  const std::string cannot = "Failed to create parse checkpoint directory: Not a directory (os error 20)";
  EXPECT_EQ(outcome(read_parse_checkpoint()), cannot);
  EXPECT_EQ(outcome(read_parse_checkpoint_metadata()), cannot);
  EXPECT_EQ(outcome(clear_parse_checkpoint()), cannot);
  // The result has the smallest size that is kept, so the write is not passed over before it needs
  // the folder.
  EXPECT_EQ(outcome(write_parse_checkpoint("/r", compact_of_size(kCheckpointMinBytes), 0)), cannot);
  // Later tests need this name free to make the folder again.
  fs::remove(expected);
}

}  // namespace
}  // namespace zarvo::backend_runner
