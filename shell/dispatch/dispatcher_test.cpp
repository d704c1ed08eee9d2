#include "shell/dispatch/dispatcher.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace zarvo::shell {
namespace {

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    table.add_sync("sync_echo", [](const CommandArgs& args, CommandContext&) -> CommandResult {
      auto text = args.required<std::string>("text");
      auto count = args.optional_or<std::int64_t>("count", 1);
      return Reply{json{{"text", text}, {"count", count}}};
    });
    table.add_async(
        "async_echo",
        [](const CommandArgs& args, CommandContext&) -> BlockingWork {
          auto text = args.required<std::string>("text");
          return [text]() -> CommandResult {
            if (text == "boom") throw std::runtime_error("worker exploded");
            return Reply{json(text)};
          };
        },
        "Echo worker failed: {}");
  }

  // Dispatches and waits for the answer; nothing when the name is unknown.
  std::optional<CommandResult> call(const std::string& name, json args) {
    std::promise<CommandResult> promise;
    auto future = promise.get_future();
    CommandCall c{name, CommandArgs(name, std::move(args)), {}, [&](CommandResult r) { promise.set_value(r); }};
    if (!dispatcher.dispatch_command(std::move(c))) return std::nullopt;
    return future.get();
  }

  CommandTable table;
  Runtime runtime;
  int exits = 0;
  Dispatcher dispatcher{table, runtime, [this] { ++exits; }};
};

TEST_F(DispatcherTest, MatchesNamesExactly) {
  for (const char* name : {"Sync_echo", " sync_echo", "sync_echo ", "sync_ech", "", "x"})
    EXPECT_FALSE(call(name, json::object())) << '"' << name << '"';
  EXPECT_EQ(command_not_found_text("Sync_echo"), "Command Sync_echo not found");
  auto ok = call("sync_echo", {{"text", "hi"}});
  ASSERT_TRUE(ok && *ok);
  EXPECT_EQ((*ok)->value(), (json{{"text", "hi"}, {"count", 1}}));
}

TEST_F(DispatcherTest, AKeyGivenTwiceAnywhereInTheArgumentsRefusesTheCall) {
  auto from_text = [&](const std::string& name, std::string_view text) -> std::optional<CommandResult> {
    std::promise<CommandResult> promise;
    auto future = promise.get_future();
    auto args = CommandArgs::from_text(name, text);
    if (!args) return CommandResult(std::unexpected(std::string("not JSON")));
    CommandCall c{name, std::move(*args), {}, [&](CommandResult r) { promise.set_value(r); }};
    if (!dispatcher.dispatch_command(std::move(c))) return std::nullopt;
    return future.get();
  };
  const std::pair<std::string, std::string> refused[] = {
      {"sync_echo", R"({"text":"a","text":"b"})"},
      {"async_echo", R"({"text":"a","extra":{"k":1,"k":2}})"},
      {"copy_file", R"({"source":"/a","destination":"/b","source":"/c"})"},
  };
  const std::string texts[] = {"invalid args `text` for command `sync_echo`: duplicate field `text`",
                               "invalid args `extra` for command `async_echo`: duplicate field `k`",
                               "invalid args `source` for command `copy_file`: duplicate field `source`"};
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    auto got = from_text(refused[i].first, refused[i].second);
    ASSERT_TRUE(got && !*got) << refused[i].second;
    EXPECT_EQ(got->error(), texts[i]);
  }
  EXPECT_FALSE(from_text("no_such_command", R"({"a":1,"a":2})"));
  auto fine = from_text("sync_echo", R"({"text":"a","more":[{"k":1},{"k":2}]})");
  ASSERT_TRUE(fine && *fine);
  EXPECT_EQ((*fine)->value(), (json{{"text", "a"}, {"count", 1}}));
}

TEST_F(DispatcherTest, ArgumentReadersAnswerTheirTexts) {
  struct Case {
    json args;
    const char* error;
  } cases[] = {
      {json::object(), "command sync_echo missing required key text"},
      {{{"text", nullptr}}, "command sync_echo missing required key text"},
      {{{"text", 5}}, "invalid args `text` for command `sync_echo`: invalid type: integer `5`, expected a string"},
      {{{"text", "a"}, {"count", "many"}},
       "invalid args `count` for command `sync_echo`: invalid type: string \"many\", expected i64"},
  };
  for (const auto& c : cases) {
    auto r = call("sync_echo", c.args);
    ASSERT_TRUE(r);
    ASSERT_FALSE(*r) << c.args;
    EXPECT_EQ(r->error(), c.error);
  }

  std::promise<CommandResult> promise;
  CommandCall bytes{
      "sync_echo", CommandArgs::bytes_payload("sync_echo", {1, 2}), {}, [&](CommandResult r) { promise.set_value(r); }};
  ASSERT_TRUE(dispatcher.dispatch_command(std::move(bytes)));
  EXPECT_EQ(promise.get_future().get().error(),
            "command sync_echo expected a value for key text but the IPC call used a bytes payload");
}

TEST(PathArguments, ANulAnywhereInAPathIsRefusedWithThePathWhole) {
  using Paths = std::vector<std::string>;
  const std::string nul("/cases/a.sqlite\0/../other", 25);
  const std::string refused =
      R"(invalid args `p` for command `cmd`: the path "/cases/a.sqlite\u0000/../other" holds a NUL character)";
  // Each reader, given the key's value; "" when it reads the value.
  struct Case {
    const char* reader;
    json value;
    std::string error;
  } cases[] = {
      {"text", "/cases/a.sqlite", ""},
      {"text", nul, refused},
      {"text", std::string("\0", 1), R"(invalid args `p` for command `cmd`: the path "\u0000" holds a NUL character)"},
      {"text", 5, "invalid args `p` for command `cmd`: invalid type: integer `5`, expected a string"},
      {"optional", nullptr, ""},
      {"optional", nul, refused},
      {"list", Paths{"/a", "/b"}, ""},
      {"list", Paths{"/a", nul, std::string("/b\0", 3)}, refused},  // the first one is named
      {"lists", json::array({Paths{"/a"}, Paths{"/b", nul}}), refused},
      {"any", json{{"from", "/a"}, {"to", nul}}, refused},
      {"any", json::array({json::array({json::array({json::array({nul})})})}), refused},
  };
  for (const auto& c : cases) {
    const CommandArgs args("cmd", json{{"p", c.value}});
    std::string error;
    try {
      if (std::string_view(c.reader) == "text") (void)args.required_path("p");
      if (std::string_view(c.reader) == "optional") (void)args.optional_path("p");
      if (std::string_view(c.reader) == "list") (void)args.required_path<Paths>("p");
      if (std::string_view(c.reader) == "lists") (void)args.required_path<std::vector<Paths>>("p");
      if (std::string_view(c.reader) == "any") (void)args.required_path<json>("p");
    } catch (const ArgumentError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.reader << " " << c.value.dump();
  }
  EXPECT_EQ(CommandArgs("cmd", json::object()).optional_path_or<std::string>("p", "fallback"), "fallback");
}

TEST_F(DispatcherTest, AsyncCommandsAnswerFromTheirWorkers) {
  auto ok = call("async_echo", {{"text", "hi"}});
  ASSERT_TRUE(ok && *ok);
  EXPECT_EQ((*ok)->value(), json("hi"));
  auto missing = call("async_echo", json::object());
  EXPECT_EQ(missing->error(), "command async_echo missing required key text");
  auto failed = call("async_echo", {{"text", "boom"}});
  EXPECT_EQ(failed->error(), "Echo worker failed: worker exploded");
}

TEST_F(DispatcherTest, DirectAsyncCommandsAnswerFromTheRuntime) {
  const auto caller = std::this_thread::get_id();
  std::thread::id ran_on;
  table.add_async_direct("direct_echo", [&](const CommandArgs& args, CommandContext&) -> CommandResult {
    ran_on = std::this_thread::get_id();
    return Reply{json(args.required<std::string>("text"))};
  });
  auto ok = call("direct_echo", {{"text", "hi"}});
  ASSERT_TRUE(ok && *ok);
  EXPECT_EQ((*ok)->value(), json("hi"));
  EXPECT_NE(ran_on, caller);
  EXPECT_EQ(call("direct_echo", json::object())->error(), "command direct_echo missing required key text");
}

TEST_F(DispatcherTest, ManyAsyncCallsRunAtOnce) {
  // Each job waits for all the others: this only finishes when the blocking
  // pool grows to hold every one of them.
  constexpr int kJobs = 24;
  std::atomic<int> arrived{0};
  CommandTable waiting;
  waiting.add_async("wait_all", [&](const CommandArgs&, CommandContext&) -> BlockingWork {
    return [&]() -> CommandResult {
      ++arrived;
      while (arrived.load() < kJobs) std::this_thread::yield();
      return Reply{};
    };
  });
  Dispatcher d(waiting, runtime, [] {});
  std::vector<std::future<CommandResult>> futures;
  std::vector<std::shared_ptr<std::promise<CommandResult>>> promises;
  for (int i = 0; i < kJobs; ++i) {
    auto p = std::make_shared<std::promise<CommandResult>>();
    futures.push_back(p->get_future());
    d.dispatch_command(
        {"wait_all", CommandArgs("wait_all", json::object()), {}, [p](CommandResult r) { p->set_value(r); }});
    promises.push_back(p);
  }
  for (auto& f : futures) EXPECT_TRUE(f.get());
}

TEST_F(DispatcherTest, DispatcherAnswersExitAndCopyItself) {
  bool answered = false;
  EXPECT_TRUE(dispatcher.dispatch_command(
      {"exit_app", CommandArgs("exit_app", json::object()), {}, [&](CommandResult) { answered = true; }}));
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(answered);

  // A missing source is reported before the destination is looked at.
  auto r = call("copy_file", json::object());
  EXPECT_EQ(r->error(), "command copy_file missing required key source");
}

TEST_F(DispatcherTest, ACommandEndingTheProgramAnswersFirstAndEndsOnlyOnSuccess) {
  std::vector<std::string> order;
  Dispatcher d{table, runtime, [&] { order.push_back("exit"); }};
  table.add_sync_ending_program("ending_echo", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    if (args.required<bool>("fail")) return std::unexpected(std::string("it did not start"));
    return Reply{};
  });
  auto answer = [&](CommandResult r) { order.push_back(r ? "null" : r.error()); };
  d.dispatch_command({"ending_echo", CommandArgs("ending_echo", {{"fail", true}}), {}, answer});
  d.dispatch_command({"ending_echo", CommandArgs("ending_echo", json::object()), {}, answer});
  d.dispatch_command({"ending_echo", CommandArgs("ending_echo", {{"fail", false}}), {}, answer});
  EXPECT_EQ(order, (std::vector<std::string>{"it did not start", "command ending_echo missing required key fail",
                                             "null", "exit"}));
}

TEST(CommandLog, LineFormat) { EXPECT_EQ(command_log_line(1234, "Nope"), "[command] 1234 Nope\n"); }

}  // namespace
}  // namespace zarvo::shell
