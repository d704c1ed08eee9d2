/*
 * Runs the parse jobs from end to end, with small Python scripts in the place of the bridge that
 * echo or note what they were given. A typical test lists the run folders, calls the job with a
 * recording sink, and then checks the answer, the events and the record in the new folder. Run
 * folders, checkpoint and the task kind "parse" are shared, so a new run is found by comparing
 * lists and the checkpoint test clears first. Arguments, count correction and disk space are
 * checked without a script.
 */
#include "backend_runner/parse_jobs.hpp"

#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "backend_runner/fake_backend.hpp"
#include "backend_runner/parse_checkpoint.hpp"
#include "backend_runner/parse_runs.hpp"
#include "backend_runner/runner.hpp"
#include "backend_runner/tasks.hpp"
#include "shell/folders/app_dirs.hpp"
#include "shell/test_support.hpp"

namespace zarvo::backend_runner {
namespace {

using testing::FakeBackend;
using testing::make_fake_backend;

// The same text answers a script that exits with an error and one whose output is not JSON, so the
// caller cannot tell them apart by it.
const char* const kFilesNotRead =
    "The files could not be read. What went wrong is in Zarvo's log: Settings, Support Log saves it to send to "
    "support.";
using testing::RecordingSink;
using Args = std::vector<std::string>;

TEST(ParseBackendArgs, OrderAndSpelling) {
  const Args fixed{"--prompt-mobile-categories", "--prompt-meta-media"};
  // Puts the two fixed flags between the arguments that go by position and the options, as
  // parse_backend_args() does: with({"/r"}, {"--skip-encrypted"}) makes four arguments.
  auto with = [&](Args head, Args tail = {}) {
    Args out = std::move(head);
    out.insert(out.end(), fixed.begin(), fixed.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  };
  struct Case {
    const char* what;
    ParseOptions options;
    Args want;
  } cases[] = {
      {"path only", {.path = "/r/a.zip"}, with({"/r/a.zip"})},
      {"plain provider", {.path = "/r", .provider = "batch_search"}, with({"/r", "batch_search"})},
      {"provider with a hyphen", {.path = "/r", .provider = "meta-x"}, with({"/r"})},
      {"provider with a non-ASCII letter", {.path = "/r", .provider = "m\xC3\xA9ta"}, with({"/r"})},
      {"empty provider", {.path = "/r", .provider = ""}, with({"/r", ""})},
      {"media scope", {.path = "/r", .meta_media_scope = "messages"}, with({"/r"}, {"--media-scope=messages"})},
      {"no categories", {.path = "/r", .mobile_parse_categories = Args{}}, with({"/r"}, {"--mobile-categories="})},
      {"two categories",
       {.path = "/r", .mobile_parse_categories = Args{"calls", "sms"}},
       with({"/r"}, {"--mobile-categories=calls,sms"})},
      {"blank password", {.path = "/r", .zip_password = " \t\u3000"}, with({"/r"})},
      {"password kept as given", {.path = "/r", .zip_password = " pw "}, with({"/r"}, {"--zip-password= pw "})},
      {"everything",
       {.path = "/r",
        .zip_password = "pw",
        .force_reparse = true,
        .skip_encrypted = true,
        .mobile_parse_categories = Args{"a"},
        .meta_media_scope = "all",
        .provider = "google"},
       with({"/r", "google"}, {"--media-scope=all", "--mobile-categories=a", "--force-reparse", "--skip-encrypted",
                               "--zip-password=pw"})},
  };
  // Whole lists are compared, so order counts too. The provider "meta-x" gives the same list as no
  // provider, while an empty one still adds an empty argument.
  for (const auto& c : cases) EXPECT_EQ(parse_backend_args(c.options), c.want) << c.what;

  // The scope has to match exactly, capitals included, and one that is given but empty is refused,
  // unlike one left out.
  for (const char* scope : {"All", "", "photos"}) {
    EXPECT_EQ(parse_backend_args({.path = "/r", .meta_media_scope = scope}),
              std::unexpected(std::string("Invalid Meta media selection")))
        << scope;
  }
}

// Answers with what it was given, after one progress line; exits with the
// code named in the return's path ("fail-N"), sleeps for a path "sleep".
constexpr const char* kEchoBridge = R"PY(
import json, os, sys, time
print(json.dumps({"__event": "parse_progress", "stage": "start"}), flush=True)
if sys.argv[1] == "sleep":
    time.sleep(1000)
if sys.argv[1].startswith("fail-"):
    sys.stderr.write("could not parse\n")
    sys.exit(int(sys.argv[1][5:]))
print(json.dumps({"args": sys.argv[1:], "store": os.environ.get("ZARVO_STORE_DIR"),
                  "layout": os.environ.get("ZARVO_BATCH_LAYOUT")}))
)PY";

FakeBackend bridge() {
  FakeBackend fake = make_fake_backend();
  // The script is stored under the name the jobs run, so they find it through fake.search().
  fake.script(kParseScript, kEchoBridge);
  return fake;
}

std::vector<fs::path> runs_now() { return parse_runs_dir(shell::data_dir()); }

// Needs a list taken before the job, because folders of earlier runs may still be there. The
// answer is an empty path when nothing was added, and the last new folder found when there are
// several.
fs::path the_new_run(const std::vector<fs::path>& before) {
  fs::path found;
  for (const auto& run : runs_now())
    if (std::find(before.begin(), before.end(), run) == before.end()) found = run;
  return found;
}

TEST(ParseWorkbook, RunsInAFreshRunFolderAndRecordsTheOutcome) {
  const FakeBackend fake = bridge();
  struct Case {
    const char* path;
    bool forced;
    // A failed parse leaves its folder behind as "unfinished", but a forced one that fails leaves
    // none.
    const char* state;  // nullptr: the run folder is gone
  } cases[] = {{"/r/ok.zip", false, "finished"},
               {"/r/ok.zip", true, "finished"},
               {"fail-3", false, "unfinished"},
               {"fail-3", true, nullptr}};
  for (const auto& c : cases) {
    const auto before = runs_now();
    RecordingSink sink;
    const ParseOptions options{.path = c.path, .force_reparse = c.forced};
    auto result = parse_workbook(sink, fake.search(), options, parse_backend_args(options).value());
    const fs::path run = the_new_run(before);
    // The failing cases report progress too, since the script prints that line before it looks at
    // the path. The result itself is not sent as an event.
    EXPECT_EQ(sink.events().size(), 1u);
    if (!c.state) {
      EXPECT_EQ(run, fs::path()) << c.path;
    } else {
      ASSERT_NE(run, fs::path()) << c.path;
      auto record = read_run_record(run);
      ASSERT_TRUE(record);
      EXPECT_EQ(record->state, c.state);
      EXPECT_EQ(record->source, c.path);
      EXPECT_EQ(record->forced, c.forced);
      // Closing a run must also take away its "tmp" folder.
      EXPECT_FALSE(fs::exists(run / "tmp"));
    }
    if (std::string(c.path).starts_with("fail-")) {
      EXPECT_TRUE(result.error().starts_with("The files could not be read.")) << result.error();
      continue;
    }
    ASSERT_TRUE(result) << result.error();
    const json answer = json::parse(*result);
    // The script saw the very folder whose record was checked above, so its stores would land in
    // the run being tracked.
    EXPECT_EQ(answer["store"], run.string());
    EXPECT_EQ(answer["args"], json(parse_backend_args(options).value()));
  }
}

TEST(ParseWorkbook, FinishesTheStoresOfASuccessfulParseBeforeItEnds) {
  const FakeBackend fake = bridge();
  for (const char* path : {"/r/ok.zip", "fail-3"}) {
    RecordingSink sink;
    std::vector<std::string> finished;  // the run folder and its state then
    const ParseStoreFinisher finisher = [&](const fs::path& run, shell::EventSink& events,
                                            const std::function<bool()>& cancelled) {
      EXPECT_EQ(&events, &sink);
      EXPECT_FALSE(cancelled());
      // The record is read while the finisher runs. "running" shows that the run is closed only
      // after the stores are finished.
      const auto record = read_run_record(run);
      finished = {run.string(), record ? record->state : "no record"};
      // Empty counts leave the script's result text as it is.
      return StoreCounts{};
    };
    const ParseOptions options{.path = path};
    const auto before = runs_now();
    auto result = parse_workbook(sink, fake.search(), options, parse_backend_args(options).value(), finisher);
    if (!result) {
      EXPECT_TRUE(finished.empty()) << "a failed parse leaves its stores to their first read";
      continue;
    }
    EXPECT_EQ(finished, (std::vector<std::string>{the_new_run(before).string(), "running"}));
  }
}

TEST(ParseWorkbook, ItsCancelStopsTheFinishingOfItsStores) {
  const FakeBackend fake = bridge();
  RecordingSink sink;
  std::vector<bool> seen;  // what the finisher was told before and after the Cancel
  // The Cancel is given from inside the finisher, when the script has already ended. It still
  // finds a task because parse_workbook() holds a step of its own under "parse", and that step is
  // what `cancelled` asks.
  const ParseStoreFinisher finisher = [&](const fs::path&, shell::EventSink&, const std::function<bool()>& cancelled) {
    seen.push_back(cancelled());
    EXPECT_EQ(cancel_backend_task("parse"), true) << "the parse is still there to cancel";
    seen.push_back(cancelled());
    // This count is not used: the cancel decides, and the result becomes an error.
    return StoreCounts{{"/some/store.sqlite", 1}};
  };
  const ParseOptions options{.path = "/r/ok.zip"};
  const auto before = runs_now();
  auto result = parse_workbook(sink, fake.search(), options, parse_backend_args(options).value(), finisher);
  EXPECT_EQ(result, std::unexpected(std::string(kOperationCanceled)));
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
  // The step ends with the parse, so a second Cancel has nothing to reach.
  EXPECT_FALSE(backend_task_running("parse"));
  EXPECT_EQ(cancel_backend_task("parse"), false) << "nothing is left of it";
  const auto record = read_run_record(the_new_run(before));
  ASSERT_TRUE(record);
  // The script succeeded, but the run is closed with the outcome after the cancel.
  EXPECT_EQ(record->state, "unfinished");
}

TEST(WithStoreCounts, GivesTheNamedStoresTheirRowsAndLeavesTheRest) {
  const StoreCounts counts{{"/run/m.sqlite", 12}};
  const std::string nested =
      R"({"profiles":[{"raw":{"meta_message_store":{"path":"/run/m.sqlite","count":13,"kind":"sqlite"},)"
      R"("media_store":{"path":"/run/media.sqlite","count":4}}}]})";
  // Compared as values, because a changed result is written out anew and its members may move. The
  // media store keeps its 4, as `counts` does not name its path.
  EXPECT_EQ(
      json::parse(with_store_counts(nested, counts)),
      json::parse(R"({"profiles":[{"raw":{"meta_message_store":{"path":"/run/m.sqlite","count":12,"kind":"sqlite"},)"
                  R"("media_store":{"path":"/run/media.sqlite","count":4}}}]})"));
  // These must come back byte for byte: a count that is a text, a count that is right already, a
  // text that is not JSON and a path that is not named.
  for (const std::string& unchanged :
       {std::string(R"({"store":{"path":"/run/m.sqlite","count":"13"}})"),
        std::string(R"({"store":{"path":"/run/m.sqlite","count":12}})"), std::string("not json {"),
        std::string(R"({"store":{"path":"/run/other.sqlite","count":13}})")})
    EXPECT_EQ(with_store_counts(unchanged, counts), unchanged);
}

TEST(ParseWorkbook, ALaterParseEndsTheEarlierOne) {
  const FakeBackend fake = bridge();
  const auto before = runs_now();
  RecordingSink first_sink;
  std::expected<std::string, std::string> first;
  // The first parse blocks until something ends it, so it needs a thread of its own.
  std::thread first_thread([&] {
    const ParseOptions options{.path = "sleep"};
    first = parse_workbook(first_sink, fake.search(), options, parse_backend_args(options).value());
  });
  // The event proves that the script is running, and the run folder is made before the script
  // starts. Without the wait, the second parse could come before there is anything to end, and the
  // folder might not be found.
  ASSERT_TRUE(first_sink.wait_for(1));
  const fs::path first_run = the_new_run(before);

  RecordingSink second_sink;
  const ParseOptions options{.path = "/r/second.zip"};
  auto second = parse_workbook(second_sink, fake.search(), options, parse_backend_args(options).value());
  // `first` is written by the other thread and may be read only once that thread has ended.
  first_thread.join();
  EXPECT_EQ(first, std::unexpected(std::string("Operation canceled.")));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(read_run_record(first_run).value().state, "unfinished");
  const fs::path second_run = json::parse(*second)["store"].get<std::string>();
  EXPECT_NE(second_run, first_run);
  EXPECT_EQ(read_run_record(second_run).value().state, "finished");
}

TEST(ParseWorkbook, KeepsALargeSuccessfulResultAsTheCheckpoint) {
  const FakeBackend fake = make_fake_backend();
  // "big-N": a compact result of N bytes after a second's work; "fail": exit 3.
  fake.script(kParseScript, R"PY(
import sys, time
what = sys.argv[1]
if what == "fail":
    sys.exit(3)
size = int(what.split("-")[1])
time.sleep(1.1)
print('{"a":"' + "x" * (size - 8) + '"}')
)PY");
  // The path is also the order to the script: "big-100" prints 100 bytes, 92 x's inside 8 bytes of
  // JSON.
  const auto parse = [&](const std::string& path) {
    RecordingSink sink;
    const ParseOptions options{.path = path};
    return parse_workbook(sink, fake.search(), options, parse_backend_args(options).value());
  };
  const fs::path dir = parse_checkpoint_dir().value();
  ASSERT_TRUE(clear_parse_checkpoint());

  const std::string big = "big-" + std::to_string(kCheckpointMinBytes);
  auto result = parse(big);
  ASSERT_TRUE(result) << result.error();
  // The result is compact and has nothing to slim, so the file holds the very text the parse
  // answered.
  EXPECT_EQ(shell::testing::read_file(dir / kCheckpointResultFile), *result);
  const json metadata = json::parse(read_parse_checkpoint_metadata().value());
  EXPECT_EQ(metadata["sourcePath"], big);
  EXPECT_EQ(metadata["sizeBytes"], kCheckpointMinBytes);
  // The script sleeps for 1.1 seconds and the time is cut to whole seconds, so 1 is the least it
  // can be. A slow machine may take longer, hence no exact value.
  EXPECT_GE(metadata["processingTimeSeconds"].get<std::uint64_t>(), 1u);

  // Neither a failed parse nor a small result replaces it.
  const std::string kept = read_parse_checkpoint_metadata().value();
  EXPECT_FALSE(parse("fail"));
  EXPECT_TRUE(parse("big-100"));
  // A new metadata file would name "big-100" or "fail" as its source, so equal texts mean that
  // neither run wrote one.
  EXPECT_EQ(read_parse_checkpoint_metadata().value(), kept);

  // A checkpoint that cannot be written costs a warning, not the parse.
  fs::remove_all(dir);
  // With a plain file under this name the folder cannot be made, and the checkpoint write inside
  // parse_workbook() fails.
  shell::testing::write_file(dir, "a file where the folder goes");
  ::testing::internal::CaptureStderr();
  result = parse(big);
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  // Removed ahead of the checks, because a failed ASSERT leaves the test at once and the file
  // would then block later checkpoints.
  fs::remove(dir);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->size(), kCheckpointMinBytes);
  // The line breaks at both ends of the text make sure that the warning stands on a line of its
  // own.
  EXPECT_NE(stderr_text.find("\n[zarvo] Warning: failed to write parse checkpoint: Failed to create parse checkpoint "
                             "directory: Not a directory (os error 20)\n"),
            std::string::npos)
      << stderr_text;
}

TEST(BatchSearch, ArgumentsAndLayoutVariable) {
  const FakeBackend fake = bridge();
  RecordingSink sink;
  auto none = json::parse(batch_search_columns(sink, fake.search(), {}).value());
  EXPECT_EQ(none["args"], json({"--batch-columns"}));
  // A path with a blank in it arrives as one argument, and the paths keep their order.
  auto two = json::parse(batch_search_columns(sink, fake.search(), {"/a b.csv", "/c.xlsx"}).value());
  EXPECT_EQ(two["args"], json({"--batch-columns", "/a b.csv", "/c.xlsx"}));
  // This job opens no run, so the script finds no ZARVO_STORE_DIR.
  EXPECT_EQ(two["store"], nullptr);

  const std::string layout = R"({"name":"L","headers":["a"],"roles":["phone"]})";
  auto saved = json::parse(save_batch_search_layout(sink, fake.search(), layout).value());
  // The argument list holds the flag alone; the layout arrives unchanged through the environment.
  EXPECT_EQ(saved["args"], json({"--batch-save-layout"}));
  EXPECT_EQ(saved["layout"], layout);
}

TEST(ParseJobRequiresMediaChoice, StopsAtTheFirstReturnThatNeedsIt) {
  const FakeBackend fake = make_fake_backend();
  // The script works out this place from its own path, two levels up, so it must lie in a folder
  // directly below `resources`. Its notes show how far the loop went: after "true" the third path
  // is not inspected.
  const fs::path seen = fake.resources / "inspected.txt";
  // The answer for each path is in its name: "false", "true", "1", "missing",
  // "array", "text", "extra" (a line after the answer) or "fail".
  fake.script(kParseScript, R"PY(
import os, sys
path = sys.argv[1]
open(os.path.join(os.path.dirname(os.path.dirname(sys.argv[0])), "inspected.txt"), "a").write(path + "\n")
assert sys.argv[2:] == ["--inspect-media-policy"]
answers = {"false": '{"requires_media_choice": false}', "true": '{"requires_media_choice": true}',
           "1": '{"requires_media_choice": 1}', "missing": '{"other": false}', "array": '[false]',
           "text": "not json"}
if path == "fail":
    sys.exit(5)
print(answers.get(path, '{"requires_media_choice": false}'))
if path == "extra":
    print("trailing line")
)PY");
  struct Case {
    std::vector<std::string> paths;
    std::expected<bool, std::string> want;
    std::string inspected;
  } cases[] = {
      {{}, true, ""},
      {{"false", "false"}, false, "false\nfalse\n"},
      {{"false", "true", "false"}, true, "false\ntrue\n"},
      {{"1"}, true, "1\n"},
      {{"missing", "false"}, true, "missing\n"},
      {{"array"}, true, "array\n"},
      {{"fail", "false"}, std::unexpected(std::string(kFilesNotRead)), "fail\n"},
  };
  for (const auto& c : cases) {
    // The script appends to its notes, so those of the case before have to go. With no paths the
    // file is not made at all, and reading it gives an empty text.
    fs::remove(seen);
    RecordingSink sink;
    EXPECT_EQ(parse_job_requires_media_choice(sink, fake.search(), c.paths), c.want) << c.inspected;
    EXPECT_EQ(shell::testing::read_file(seen), c.inspected);
  }
  // "extra" answers false and then prints another line. The whole output has to be one JSON text,
  // so this is an error and not a false.
  for (const char* path : {"text", "extra"}) {
    RecordingSink sink;
    auto refused = parse_job_requires_media_choice(sink, fake.search(), {path});
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error(), kFilesNotRead) << path;
  }
}

TEST(ParseSpace, CountsEachStoreOnceAndReportsFreeRoom) {
  const fs::path dir = shell::testing::fresh_dir("space");
  // 1000 and 24 bytes make the 1024 expected below, whether or not a path is repeated.
  shell::testing::write_file(dir / "a.sqlite", std::string(1000, 'a'));
  shell::testing::write_file(dir / "b.sqlite", std::string(24, 'b'));
  fs::create_directories(dir / "folder/inner");
  // These 5000 bytes must not turn up in the sum for the folder.
  shell::testing::write_file(dir / "folder/inner/big", std::string(5000, 'c'));
  const std::string a = (dir / "a.sqlite").string(), b = (dir / "b.sqlite").string();
  const std::string folder = (dir / "folder").string();
  // A folder counts as its own entry; what it holds is not walked.
  struct stat folder_stat{};
  ASSERT_EQ(::stat(folder.c_str(), &folder_stat), 0);
  // The size of a folder's entry depends on the file system, so it is measured here and not
  // written down as a number.
  const auto folder_entry = static_cast<std::uint64_t>(folder_stat.st_size);
  struct Case {
    std::vector<std::string> stores;
    std::uint64_t needed;
  } cases[] = {
      {{}, 0},
      {{a, b}, 1024},
      {{a, a, b, a}, 1024},
      {{a, (dir / "./a.sqlite").string()}, 2000},  // two texts for one file count twice
      {{(dir / "missing").string(), b}, 24},
      {{folder}, folder_entry},
  };
  for (const auto& c : cases) {
    const json reply = json::parse(parse_space(c.stores));
    EXPECT_EQ(reply["needed"], c.needed);
    // Free space changes from one moment to the next, so only its kind is checked; null would mean
    // that it could not be found out.
    ASSERT_TRUE(reply["free"].is_number_unsigned());
  }
  // json sorts members by name, so "free" comes first although parse_space() names "needed" first.
  EXPECT_TRUE(parse_space({}).starts_with(R"({"free":)"));
}

}  // namespace
}  // namespace zarvo::backend_runner
