#include "backend_runner/commands.hpp"

#include <future>

#include <gtest/gtest.h>

#include "backend_runner/fake_backend.hpp"
#include "backend_runner/hashing_stop.hpp"
#include "platform/desktop/resource_dir.hpp"
#include "shell/test_support.hpp"

namespace zarvo::backend_runner {
namespace {

using testing::RecordingSink;

// The commands take the back end from "resources" beside the executable, so
// these tests put a stand-in there. Every test process writes the same files,
// each through a rename, so processes running side by side never see half of
// one.
constexpr const char* kProgressBridge = R"PY(
import json, sys, time
print(json.dumps({"__event": "parse_progress", "path": sys.argv[1]}), flush=True)
if sys.argv[1] == "sleep":
    time.sleep(1000)
print(json.dumps({"parsed": sys.argv[1]}))
)PY";

void install_fake_backend() {
  const fs::path resources = desktop::resource_dir().value();
  const std::string unique = std::to_string(getpid());
  fs::create_directories(resources / "backend");
  fs::create_directories(resources / "python/bin");
  shell::testing::write_file(resources / ("backend/bridge." + unique), kProgressBridge);
  fs::rename(resources / ("backend/bridge." + unique), resources / "backend/backend_bridge.py");
  fs::create_symlink("/usr/bin/python3", resources / ("python/bin/python3." + unique));
  fs::rename(resources / ("python/bin/python3." + unique), resources / "python/bin/python3");
}

class BackendCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { install_fake_backend(); }

  BackendCommands() : dispatcher_(table_, runtime_, [] {}) { register_backend_runner_commands(table_); }

  std::future<shell::CommandResult> call(const std::string& name, json args,
                                         std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>()) {
    auto promise = std::make_shared<std::promise<shell::CommandResult>>();
    auto future = promise->get_future();
    const bool found = dispatcher_.dispatch_command(shell::CommandCall{
        name, shell::CommandArgs(name, std::move(args)), shell::CommandContext{sink, nullptr},
        [promise](shell::CommandResult result) { promise->set_value(std::move(result)); }});
    EXPECT_TRUE(found) << name;
    return future;
  }

  shell::CommandTable table_;
  shell::Runtime runtime_;
  shell::Dispatcher dispatcher_;
};

// The error text of a failed call; "answered" for a call that succeeded.
std::string error_of(const shell::CommandResult& result) { return result ? "answered" : result.error(); }

TEST_F(BackendCommands, CancelParseEndsTheRunningParse) {
  auto sink = std::make_shared<RecordingSink>();
  auto parse = call("parse_workbook", {{"path", "sleep"}}, sink);
  ASSERT_TRUE(sink->wait_for(1));
  auto cancelled = call("cancel_parse", json::object()).get();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->value(), true);
  EXPECT_EQ(error_of(parse.get()), "Operation canceled.");
  EXPECT_EQ(call("cancel_parse", json::object()).get()->value(), false);
}

TEST_F(BackendCommands, TwoParsesAtOnceTheNewerWins) {
  auto sink = std::make_shared<RecordingSink>();
  auto first = call("parse_workbook", {{"path", "sleep"}}, sink);
  ASSERT_TRUE(sink->wait_for(1));
  auto second = call("parse_workbook", {{"path", "/r/b.zip"}, {"forceReparse", nullptr}}).get();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->value(), R"({"parsed": "/r/b.zip"})");
  EXPECT_EQ(error_of(first.get()), "Operation canceled.");
}

TEST_F(BackendCommands, CancelExportAlwaysRaisesTheMediaHashingStop) {
  media_hashing_stop_request.store(false);
  auto answer = call("cancel_export", json::object()).get();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->value(), false);
  EXPECT_TRUE(media_hashing_stop_request.load());
}

TEST_F(BackendCommands, RefusalsBeforeAnythingStarts) {
  struct Case {
    const char* name;
    json args;
    std::string error;
  } cases[] = {
      {"parse_workbook", {{"path", "/r"}, {"metaMediaScope", "Messages"}}, "Invalid Meta media selection"},
      {"parse_workbook", {{"path", "/r"}, {"zipPassword", 5}},
       "invalid args `zipPassword` for command `parse_workbook`: invalid type: integer `5`, expected a string"},
      {"batch_search_columns", json::object(), "command batch_search_columns missing required key paths"},
      {"save_batch_search_layout", {{"layout", json::object()}},
       "invalid args `layout` for command `save_batch_search_layout`: invalid type: map, expected a string"},
      {"parse_job_requires_media_choice", {{"paths", {1}}},
       "invalid args `paths` for command `parse_job_requires_media_choice`: invalid type: integer `1`, expected a "
       "string"},
      {"parse_space", {{"stores", "x"}},
       "invalid args `stores` for command `parse_space`: invalid type: string \"x\", expected a sequence"},
  };
  for (const auto& c : cases) {
    auto sink = std::make_shared<RecordingSink>();
    EXPECT_EQ(error_of(call(c.name, c.args, sink).get()), c.error) << c.name;
    EXPECT_TRUE(sink->events().empty()) << c.name;
  }
  EXPECT_EQ(call("parse_job_requires_media_choice", {{"paths", json::array()}}).get()->value(), true);
}

}  // namespace
}  // namespace zarvo::backend_runner
