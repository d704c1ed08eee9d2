/*
 * Exercises the compaction record and its log lines through real files, partly with whole jobs and
 * partly with records written by hand. The logs folder is set up once for the suite, so the tests
 * share one record file and two logs that keep growing. Each test therefore notes the size of both
 * logs before it starts and looks only at the text after that point. Tests that need a particular
 * record write it first instead of relying on what an earlier test left.
 */
#include "cellular/cell_site_db/compaction/record.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cellular/cell_site_db/compaction/compaction.hpp"
#include "cellular/cell_site_db/compaction/testing.hpp"
#include "shell/logs/logs.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a log that does not exist yet has size
// 0. Binary mode keeps string positions equal to byte offsets in the file.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each test reads the log lines that came after its start.
class CompactionRecord : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The first folder set up in the process stays the logs' folder.
    shell::prepare_logs_dir(stores::testing::fresh_dir("compaction-record-data"));
    // Taken back from the logs folder rather than from the folder just passed in, since another
    // suite in the same process may have set up the logs before.
    data = shell::logs_dir().parent_path();
  }
  void SetUp() override {
    diagnostics_from = file_text(shell::logs_dir() / "diagnostics.log").size();
    errors_from = file_text(shell::logs_dir() / "errors.log").size();
  }
  // The compaction's diagnostic lines, "at" taken out.
  std::vector<json> diagnostics() const {
    std::vector<json> lines;
    const std::string text = file_text(shell::logs_dir() / "diagnostics.log").substr(diagnostics_from);
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      // The JSON starts after the first "] " of the line, and the 2 steps over those two
      // characters.
      json record = *parse_json(line.substr(line.find("] ") + 2));
      record.erase("at");
      lines.push_back(record);
      start = end + 1;
    }
    return lines;
  }
  std::string errors() const { return file_text(shell::logs_dir() / "errors.log").substr(errors_from); }

  static inline fs::path data;
  std::size_t diagnostics_from = 0;
  std::size_t errors_from = 0;
};

TEST_F(CompactionRecord, LiesBesideTheLogsFolder) {
  ASSERT_EQ(shell::logs_dir(), data / "logs");
  EXPECT_EQ(compact_record_path(), data / "cell-site-compact.json");
}

TEST_F(CompactionRecord, AJobWritesItsRecordAndLinesInOrder) {
  const fs::path root = stores::testing::fresh_dir("compaction-record-job");
  {
    // The braces end this connection's life before the job is given the same folder.
    sql::Connection db = testing::open_test_db(root / "db");
    testing::add_market_list(db, root / "db", root / "lists", "att", "North", 30);
  }
  std::vector<StageProgress> forwarded;
  const std::atomic<bool> never{false};
  auto result =
      run_compact_job((root / "db").string(), 1234, 7, never, [&](const StageProgress& p) { forwarded.push_back(p); });
  ASSERT_TRUE(result) << result.error();

  const std::string text = file_text(compact_record_path());
  const json record = *parse_json(text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  // The exact list also shows that a successful job leaves no "error" key and that "state" is not
  // stored in the file.
  EXPECT_EQ(keys, (std::vector<std::string>{"before_bytes", "finished_at", "job", "outcome", "running", "started_at"}));
  EXPECT_EQ(text, json_text(record));  // compact, keys in order
  EXPECT_EQ(record["job"], 7);
  EXPECT_EQ(record["before_bytes"], 1234);
  EXPECT_EQ(record["running"], false);
  EXPECT_EQ(record["outcome"], *result);
  EXPECT_TRUE(record["started_at"].get<std::string>().ends_with("+00:00"));
  EXPECT_EQ(read_compact_record(false)["state"], "done");

  const std::vector<json> lines = diagnostics();
  // A start line, at least one stage line and an end line. The checks below on the first, the last
  // and the stage lines need them to exist.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), (json{{"phase", "cellSiteCompactStarted"}, {"beforeBytes", 1234}}));
  EXPECT_EQ(lines.back(), (json{{"phase", "cellSiteCompactDone"},
                                {"beforeBytes", (*result)["before_bytes"]},
                                {"afterBytes", (*result)["after_bytes"]},
                                {"seconds", (*result)["seconds"]}}));
  std::vector<std::string> stages;
  // Leaves out the first and last line, which are the job's start and end. Writing i + 1 < size
  // avoids subtracting from an unsigned size.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["phase"], "cellSiteCompactStage");
    stages.push_back(lines[i]["stage"]);
  }
  // Every report reached the job, each phase once in the log.
  std::vector<std::string> phases;
  for (const StageProgress& p : forwarded) {
    const std::string name = p.stage.substr(0, p.stage.find(':'));
    // Only the phase just before is compared, as log_compact_stage does, so a phase that came back
    // later would count again in both lists.
    if (phases.empty() || phases.back() != name) phases.push_back(name);
  }
  EXPECT_EQ(stages, phases);
  EXPECT_EQ(stages.back(), "Putting the compacted database in place");
  EXPECT_EQ(errors(), "");
}

TEST_F(CompactionRecord, AFailedAndACancelledJobSayHowTheyEnded) {
  const fs::path root = stores::testing::fresh_dir("compaction-record-ends");
  const std::atomic<bool> never{false};
  // Nothing has created the "none" folder. The empty reporter also covers a job that has nobody to
  // report to.
  auto failed = run_compact_job((root / "none").string(), 0, 3, never, {});
  ASSERT_FALSE(failed);
  json record = *parse_json(file_text(compact_record_path()));
  EXPECT_EQ(record["error"], "There is no cell site database in this folder to compact.");
  EXPECT_FALSE(record.contains("outcome"));
  EXPECT_EQ(read_compact_record(false)["state"], "failed");
  EXPECT_EQ(diagnostics().back(), (json{{"phase", "cellSiteCompactFailed"},
                                        {"error", "There is no cell site database in this folder to compact."}}));
  // This test has logged a single error so far, so everything after the prefix is one JSON value
  // and a trailing newline.
  const json error = *parse_json(errors().substr(errors().find("] ") + 2));
  EXPECT_EQ(error["source"], "cell site database");
  EXPECT_EQ(error["context"], "compact");
  EXPECT_EQ(error["message"], "There is no cell site database in this folder to compact.");

  {
    // Gives the second job a database to find, so that it ends by its cancel flag and not with the
    // error checked above.
    sql::Connection db = testing::open_test_db(root / "db");
  }
  const std::atomic<bool> cancelled{true};
  auto stopped = run_compact_job((root / "db").string(), 0, 4, cancelled, {});
  // Cancelling counts as a result, not as an error; the record tells it from a finished job by the
  // outcome's "cancelled".
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ((*stopped)["cancelled"], true);
  EXPECT_EQ(read_compact_record(false)["state"], "canceled");
  const json last = diagnostics().back();
  EXPECT_EQ(last["phase"], "cellSiteCompactCanceled");
  EXPECT_EQ(last["afterBytes"], 0);
  EXPECT_EQ(last["seconds"], 0);
}

TEST_F(CompactionRecord, ItsStateIsReadFromTheRecordAndWhetherACompactionRuns) {
  struct Case {
    const char* text;
    bool compacting;
    json state;  // null: no record
  };
  // The cases take each branch of the state rule and its type checks: "cancelled":"yes" is no
  // boolean and so reads as done, and a stored "state" of "old" is replaced. The last two, JSON
  // cut short and an array, count as no record.
  const std::vector<Case> cases = {
      {R"({"job":1,"running":true})", true, "running"},
      {R"({"job":1,"running":true})", false, "stopped"},
      {R"({"running":false,"error":"It broke."})", false, "failed"},
      {R"({"running":false,"error":null,"outcome":{"cancelled":true}})", false, "canceled"},
      {R"({"running":false,"outcome":{"cancelled":false}})", false, "done"},
      {R"({"running":false,"outcome":{"cancelled":"yes"}})", false, "done"},
      {R"({"running":false,"state":"old"})", false, "done"},
      {R"({"running":tr)", false, nullptr},
      {R"([1,2])", false, nullptr},
  };
  for (const Case& c : cases) {
    stores::testing::write_file(compact_record_path(), c.text);
    const json read = read_compact_record(c.compacting);
    if (c.state.is_null()) {
      EXPECT_TRUE(read.is_null()) << c.text;
      continue;
    }
    EXPECT_EQ(read["state"], c.state) << c.text;
    // One case brings a "state" of its own, so the key is removed from both sides before the rest
    // is compared.
    json without = read;
    without.erase("state");
    json original = *parse_json(c.text);
    original.erase("state");
    EXPECT_EQ(without, original) << c.text;
  }
  fs::remove(compact_record_path());
  EXPECT_TRUE(read_compact_record(false).is_null());
}

TEST_F(CompactionRecord, IsDismissedOnlyWhileNoCompactionRuns) {
  stores::testing::write_file(compact_record_path(), R"({"running":true})");
  EXPECT_FALSE(dismiss_compact_record(true));
  EXPECT_TRUE(fs::exists(compact_record_path()));
  EXPECT_TRUE(dismiss_compact_record(false));
  EXPECT_FALSE(fs::exists(compact_record_path()));
  // With the file already gone the answer is still true: it tells whether dismissing was allowed,
  // not whether a file was deleted.
  EXPECT_TRUE(dismiss_compact_record(false));
}

TEST_F(CompactionRecord, AStageLineIsWrittenOncePerPhase) {
  // Starting empty makes the first phase differ, so it is logged.
  std::string last;
  std::vector<std::string> passed;
  const StageReporter report = [&](const StageProgress& p) { passed.push_back(p.stage); };
  // The third stage has a no-break space in front and a space and tab before its colon. Trimmed,
  // it equals the phase before it, so five reports give three lines.
  for (const char* stage : {"Copying the lists: 10%", "Copying the lists: 55%", "\u00a0Copying the lists \t: 60%",
                            "Packing the carriers' rows: 3%", "Putting the compacted database in place"}) {
    StageProgress p;
    p.stage = stage;
    log_compact_stage(last, report, p);
  }
  EXPECT_EQ(passed.size(), 5u);
  // Trimming touches the logged phase alone; the listener gets the stage with its spacing intact.
  EXPECT_EQ(passed[2], "\u00a0Copying the lists \t: 60%");
  std::vector<std::string> stages;
  for (const json& line : diagnostics()) stages.push_back(line["stage"]);
  EXPECT_EQ(stages, (std::vector<std::string>{"Copying the lists", "Packing the carriers' rows",
                                              "Putting the compacted database in place"}));
  EXPECT_EQ(last, "Putting the compacted database in place");
}

}  // namespace
}  // namespace zarvo::cell_site_db
