#include "shell/dispatch/shell_operations.hpp"

#include <gtest/gtest.h>

#include "shell/test_support.hpp"

namespace zarvo::shell {
namespace {

class RecordingHost final : public ShellHost {
 public:
  void dialog_open(const CommandArgs& args, Resolver reply) override { answer("dialog_open", args, reply); }
  void dialog_save(const CommandArgs& args, Resolver reply) override { answer("dialog_save", args, reply); }
  void message_box(const CommandArgs& args, Resolver reply) override {
    (void)args.required<std::string>("message");
    answer("message_box", args, reply);
  }
  void window_close(Resolver reply) override { answer("window_close", CommandArgs("", json::object()), reply); }
  void reload(Resolver reply) override { answer("reload", CommandArgs("", json::object()), reply); }
  std::vector<std::string> asked;

 private:
  void answer(const std::string& what, const CommandArgs&, const Resolver& reply) {
    asked.push_back(what);
    reply(Reply{json("host:" + what)});
  }
};

// The operation's answer as text: the JSON reply, or "error: ...".
std::string run(std::string_view operation, const json& args, ShellHost& host, DialogScript* script) {
  std::string out = "no answer";
  run_shell_operation(operation, args, host, script, [&](CommandResult result) {
    out = result ? json_text(result->value()) : "error: " + result.error();
  });
  return out;
}

TEST(ShellOperations, RoutesToTheHostWithoutAScript) {
  RecordingHost host;
  EXPECT_EQ(run("dialog_open", {{"multiple", true}}, host, nullptr), R"("host:dialog_open")");
  EXPECT_EQ(run("dialog_save", json::object(), host, nullptr), R"("host:dialog_save")");
  EXPECT_EQ(run("message_box", {{"title", "t"}, {"message", "m"}}, host, nullptr), R"("host:message_box")");
  EXPECT_EQ(run("message_box", {{"title", "t"}}, host, nullptr),
            "error: command message_box missing required key message");
  EXPECT_EQ(run("window_close", json::object(), host, nullptr), R"("host:window_close")");
  EXPECT_EQ(run("reload", json::object(), host, nullptr), R"("host:reload")");
  EXPECT_EQ(run("app_version", json::object(), host, nullptr), R"("0.2.1-beta.51")");
  EXPECT_EQ(run("reveal_path", json::object(), host, nullptr), "error: command reveal_path missing required key path");
  EXPECT_EQ(run("reveal_path", {{"path", "/no/such/zarvo/file"}}, host, nullptr),
            "error: File does not exist: /no/such/zarvo/file");
  EXPECT_EQ(run("dialog_opens", json::object(), host, nullptr), "error: Shell operation dialog_opens not found");
}

TEST(ShellOperations, ScriptedDialogAnswersComeInOrder) {
  const std::filesystem::path dir = testing::fresh_dir("dialog-script");
  testing::write_file(dir / "answers.json",
                      R"({"dialog_open": ["/a/one.zip", ["/b/1", "/b/2"], null], "message_box": [false]})");
  DialogScript script(dir / "answers.json");
  RecordingHost host;
  EXPECT_EQ(run("dialog_open", json::object(), host, &script), R"("/a/one.zip")");
  EXPECT_EQ(run("dialog_open", json::object(), host, &script), R"(["/b/1","/b/2"])");
  EXPECT_EQ(run("dialog_open", json::object(), host, &script), "null");
  EXPECT_EQ(run("dialog_open", json::object(), host, &script),
            "error: The dialog script has no answer left for dialog_open.");
  EXPECT_EQ(run("message_box", {{"title", "t"}, {"message", "m"}}, host, &script), "false");
  EXPECT_EQ(run("dialog_save", json::object(), host, &script),
            "error: The dialog script has no answer left for dialog_save.");
  // Only dialogs are scripted.
  EXPECT_EQ(run("reload", json::object(), host, &script), R"("host:reload")");
  EXPECT_EQ(host.asked, (std::vector<std::string>{"reload"}));

  testing::write_file(dir / "broken.json", "[1, 2]");
  DialogScript broken(dir / "broken.json");
  EXPECT_EQ(run("dialog_save", json::object(), host, &broken),
            "error: The dialog script " + (dir / "broken.json").string() + " is not a JSON object of answer lists.");
  DialogScript missing(dir / "missing.json");
  EXPECT_TRUE(run("message_box", json::object(), host, &missing).starts_with("error: The dialog script "));
}

}  // namespace
}  // namespace zarvo::shell
