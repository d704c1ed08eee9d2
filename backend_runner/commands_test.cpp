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
import json, os, sys, time
print(json.dumps({"__event": "parse_progress", "path": sys.argv[1]}), flush=True)
if sys.argv[1] == "sleep":
    time.sleep(1000)
while sys.argv[1].startswith("/") and sys.argv[1].endswith(".until") and not os.path.exists(sys.argv[1]):
    time.sleep(0.02)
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
    const bool found = dispatcher_.dispatch_command(
        shell::CommandCall{name, shell::CommandArgs(name, std::move(args)), shell::CommandContext{sink, nullptr},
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

TEST_F(BackendCommands, APageLoadedAgainFindsTheRunningParseAndWaitsWithItForItsResult) {
  EXPECT_EQ(call("running_parse", json::object()).get()->value(), nullptr);
  EXPECT_EQ(error_of(call("join_parse", json::object()).get()), "No parse is running.");

  const fs::path go = fs::temp_directory_path() / ("zarvo-join-" + std::to_string(getpid()) + ".until");
  fs::remove(go);
  auto sink = std::make_shared<RecordingSink>();
  auto parse = call("parse_workbook", {{"path", go.string()}}, sink);
  ASSERT_TRUE(sink->wait_for(1));
  const json state = call("running_parse", json::object()).get()->value();
  EXPECT_EQ(state["path"], go.string());
  EXPECT_EQ(state["progress"]["path"], go.string());
  EXPECT_TRUE(state["seconds"].is_number_integer());
  // Two pages wait; both get the result the parse's own call gets.
  auto first = call("join_parse", json::object());
  auto second = call("join_parse", json::object());
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  shell::testing::write_file(go, "");
  const auto own = parse.get();
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(own->value(), "{\"parsed\": \"" + go.string() + "\"}");
  for (auto* page : {&first, &second}) {
    const auto joined = page->get();
    ASSERT_TRUE(joined) << joined.error();
    EXPECT_EQ(joined->value(), own->value());
  }
  EXPECT_EQ(call("running_parse", json::object()).get()->value(), nullptr);
  fs::remove(go);

  // A cancelled parse answers its waiting page as it answers its own call.
  auto sleeping = call("parse_workbook", {{"path", "sleep"}}, sink);
  ASSERT_TRUE(sink->wait_for(2));
  auto joined = call("join_parse", json::object());
  ASSERT_TRUE(call("cancel_parse", json::object()).get());
  EXPECT_EQ(error_of(sleeping.get()), "Operation canceled.");
  EXPECT_EQ(error_of(joined.get()), "Operation canceled.");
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
      {"parse_workbook",
       {{"path", "/r"}, {"zipPassword", 5}},
       "invalid args `zipPassword` for command `parse_workbook`: invalid type: integer `5`, expected a string"},
      {"batch_search_columns", json::object(), "command batch_search_columns missing required key paths"},
      {"save_batch_search_layout",
       {{"layout", json::object()}},
       "invalid args `layout` for command `save_batch_search_layout`: invalid type: map, expected a string"},
      {"parse_job_requires_media_choice",
       {{"paths", {1}}},
       "invalid args `paths` for command `parse_job_requires_media_choice`: invalid type: integer `1`, expected a "
       "string"},
      {"parse_space",
       {{"stores", "x"}},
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
