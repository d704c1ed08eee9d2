#include "messages/conversation_export.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend_runner/commands.hpp"
#include "backend_runner/fake_backend.hpp"
#include "messages/commands.hpp"
#include "platform/desktop/resource_dir.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "shell/test_support.hpp"

namespace zarvo::messages {
namespace {

using backend_runner::testing::make_fake_backend;
using backend_runner::testing::RecordingSink;
// The shell's test folders are named in full: the stores' test helpers of the
// same names are in this program too.
using shell::testing::read_file;
using std::chrono::milliseconds;
using std::chrono::system_clock;
namespace fs = std::filesystem;

const system_clock::time_point kAt{milliseconds(1'700'000'000'123)};
const std::string kFirstName = "zarvodesk-conversation-messages-1700000000123.json";

mode_t permissions(const fs::path& path) {
  struct stat info{};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The description files the exports left in the program's temporary folder.
std::vector<std::string> descriptions_left() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(desktop::temp_dir()))
    if (entry.path().filename().string().starts_with("zarvodesk-conversation-messages-"))
      names.push_back(entry.path().filename().string());
  return names;
}

TEST(ConversationExportDescription, ExportsOfOneMillisecondEachGetAFileOfTheirOwn) {
  const fs::path folder = shell::testing::fresh_dir("descriptions");
  auto first = backend_runner::write_json_export_document(folder, kConversationExport, R"({"title":"A"})", kAt);
  auto second = backend_runner::write_json_export_document(folder, kConversationExport, R"({"title":"B"})", kAt);
  auto third = backend_runner::write_json_export_document(folder, kConversationExport, "", kAt);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->filename(), kFirstName);
  EXPECT_EQ(second->filename(), "zarvodesk-conversation-messages-1700000000123-2.json");
  EXPECT_EQ(third->filename(), "zarvodesk-conversation-messages-1700000000123-3.json");
  EXPECT_EQ(read_file(*first), R"({"title":"A"})");
  EXPECT_EQ(read_file(*second), R"({"title":"B"})");
  EXPECT_EQ(read_file(*third), "");
  for (const auto& path : {*first, *second, *third}) EXPECT_EQ(permissions(path), 0600) << path;
}

TEST(ConversationExportDescription, NeverWritesThroughWhatAlreadyHasTheName) {
  const fs::path folder = shell::testing::fresh_dir("planted");
  const fs::path victim = folder / "victim.txt";
  shell::testing::write_file(victim, "keep me");
  fs::create_symlink(victim, folder / kFirstName);
  auto written = backend_runner::write_json_export_document(folder, kConversationExport, "evidence", kAt);
  ASSERT_TRUE(written) << written.error();
  EXPECT_NE(written->filename(), kFirstName);
  EXPECT_EQ(read_file(victim), "keep me");
  EXPECT_EQ(read_file(*written), "evidence");
}

TEST(ConversationExportDescription, FailuresNameTheirStepAndLeaveNothing) {
  const fs::path folder = shell::testing::fresh_dir("failures");
  EXPECT_EQ(backend_runner::write_json_export_document(folder, kConversationExport, "x",
                                                       system_clock::time_point{milliseconds(-1)})
                .error(),
            "Failed to create conversation export temp file name: the system clock is set before 1970-01-01");
  EXPECT_EQ(backend_runner::write_json_export_document(folder / "gone", kConversationExport, "x", kAt).error(),
            "Failed to write conversation export temp file: No such file or directory (os error 2)");
  {
    shell::testing::FileSizeLimit limit(4);
    EXPECT_EQ(
        backend_runner::write_json_export_document(folder, kConversationExport, "more than four bytes", kAt).error(),
        "Failed to write conversation export temp file: File too large (os error 27)");
  }
  EXPECT_TRUE(fs::is_empty(folder));
}

// Writes where it was told, reports one progress line, and answers with what
// it was given.
constexpr const char* kEchoScript = R"PY(
import json, sys
description, output = sys.argv[1], sys.argv[2]
with open(description, "rb") as stream:
    text = stream.read().decode("utf-8")
print(json.dumps({"__event": "export_progress", "stage": "Writing"}), flush=True)
with open(output, "w") as stream:
    stream.write(text)
print(json.dumps({"ok": True, "output": output, "description": description}))
)PY";

TEST(ConversationExport, HandsTheDescriptionToTheScriptAndRemovesItAfterwards) {
  auto fake = make_fake_backend();
  fake.script(kConversationExportScript, kEchoScript);
  const fs::path output = shell::testing::fresh_dir("out") / "exhibit.pdf";
  const std::string description = R"({"title":"Caf\u00e9 \u2014 \ud83d\ude00","messages":[]})";
  RecordingSink sink;
  auto reply = backend_runner::run_json_export(sink, fake.search(), kConversationExport, description, output.string());
  ASSERT_TRUE(reply) << reply.error();
  const json answer = json::parse(*reply);
  EXPECT_EQ(answer["output"], output.string());
  EXPECT_EQ(fs::path(answer["description"].get<std::string>()).parent_path(), desktop::temp_dir());
  EXPECT_EQ(read_file(output), description);
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_EQ(sink.events()[0].first, "export-progress");
  EXPECT_THAT(descriptions_left(), ::testing::IsEmpty());
}

TEST(ConversationExport, AFailedScriptAnswersTheRunnersErrorAndStillCleansUp) {
  auto fake = make_fake_backend();
  fake.script(kConversationExportScript, "import sys\nsys.stderr.write('cannot write it')\nsys.exit(1)\n");
  RecordingSink sink;
  auto reply = backend_runner::run_json_export(sink, fake.search(), kConversationExport, "{}", "/nowhere/x.pdf");
  EXPECT_TRUE(reply.error().starts_with("The export could not be written.")) << reply.error();
  EXPECT_EQ(reply.error().find("cannot write it"), std::string::npos) << reply.error();
  EXPECT_THAT(descriptions_left(), ::testing::IsEmpty());
}

TEST(ConversationExport, AFileThatCannotBeRemovedIsAWarningNotAFailure) {
  auto fake = make_fake_backend();
  // Puts a folder with something in it where the description was.
  fake.script(kConversationExportScript, R"PY(
import os, sys
os.remove(sys.argv[1])
os.mkdir(sys.argv[1])
open(os.path.join(sys.argv[1], "held"), "w").close()
print('{"ok":true}')
)PY");
  RecordingSink sink;
  ::testing::internal::CaptureStderr();
  auto reply = backend_runner::run_json_export(sink, fake.search(), kConversationExport, "{}", "/tmp/x.pdf");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, R"({"ok":true})");
  const auto left = descriptions_left();
  ASSERT_EQ(left.size(), 1u);
  const fs::path held = desktop::temp_dir() / left[0];
  EXPECT_THAT(err, ::testing::HasSubstr("[zarvo] Warning: failed to remove conversation export temp file " +
                                        held.string() + ": Directory not empty (os error 39)\n"));
  fs::remove_all(held);
}

// The commands find the back end in "resources" beside the test program;
// every test process installs the same stand-in, each through a rename.
constexpr const char* kSlowScript = R"PY(
import json, sys, time
print(json.dumps({"__event": "export_progress", "description": sys.argv[1]}), flush=True)
time.sleep(1000)
)PY";

void install_slow_export_script() {
  const fs::path resources = desktop::resource_dir().value();
  const std::string unique = std::to_string(getpid());
  fs::create_directories(resources / "backend");
  fs::create_directories(resources / "python/bin");
  shell::testing::write_file(resources / ("backend/export." + unique), kSlowScript);
  fs::rename(resources / ("backend/export." + unique), resources / "backend" / kConversationExportScript);
  fs::create_symlink("/usr/bin/python3", resources / ("python/bin/python3." + unique));
  fs::rename(resources / ("python/bin/python3." + unique), resources / "python/bin/python3");
}

class ExportCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { install_slow_export_script(); }

  ExportCommands() : dispatcher_(table_, runtime_, [] {}) {
    register_messages_commands(table_);
    backend_runner::register_backend_runner_commands(table_);
  }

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

TEST_F(ExportCommands, CancelExportEndsTheExportAndItsDescriptionFile) {
  auto sink = std::make_shared<RecordingSink>();
  auto exported = call("export_conversation_messages",
                       {{"messagesJson", R"({"messages":[]})"}, {"outputPath", "/tmp/x.pdf"}}, sink);
  ASSERT_TRUE(sink->wait_for(1));
  const fs::path description = sink->events()[0].second["description"].get<std::string>();
  EXPECT_EQ(read_file(description), R"({"messages":[]})");
  auto cancelled = call("cancel_export", json::object()).get();
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_EQ(cancelled->value(), true);
  auto result = exported.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Operation canceled.");
  EXPECT_FALSE(fs::exists(description));
}

TEST_F(ExportCommands, BothArgumentsAreRequiredTexts) {
  struct Case {
    json args;
    std::string error;
  } cases[] = {
      {{{"outputPath", "/tmp/x.pdf"}}, "command export_conversation_messages missing required key messagesJson"},
      {{{"messagesJson", "{}"}}, "command export_conversation_messages missing required key outputPath"},
      {{{"messagesJson", json::object()}, {"outputPath", "/tmp/x.pdf"}},
       "invalid args `messagesJson` for command `export_conversation_messages`: invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    auto result = call("export_conversation_messages", c.args).get();
    ASSERT_FALSE(result) << c.args.dump();
    EXPECT_EQ(result.error(), c.error) << c.args.dump();
  }
  EXPECT_THAT(descriptions_left(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace zarvo::messages
