#include "shell/window_watch/renderer_failure.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "shell/test_support.hpp"

namespace zarvo::shell {
namespace {

// Records every step the responder takes, in order.
class Harness {
 public:
  Harness()
      : responder(DisplayFailureResponder::Hooks{
            [this] { return now; },
            [this] {
              steps.push_back("reload");
              return true;
            },
            [this] { return exiting; }, [this](const std::string& message) { steps.push_back("warn:" + message); },
            [this] { steps.push_back("stop"); }, [this] { steps.push_back("release"); }, [this] { return executable; },
            [this](bool without_gpu, const fs::path& exe) {
              steps.push_back(std::string("relaunch:") + (without_gpu ? "no-gpu:" : "gpu:") + exe.string());
              return true;
            },
            [this](const std::string& line) { lines.push_back(line); },
            [this](int code) { steps.push_back("end:" + std::to_string(code)); }}) {}

  std::string fail(std::uint32_t kind, std::int32_t reason = 0, std::int32_t exit_code = 0) {
    return responder.on_process_failed(ProcessFailure{kind, reason, exit_code});
  }

  std::uint64_t now = 1'700'000'000;
  bool exiting = false;
  std::optional<fs::path> executable = fs::path("/opt/zarvo/zarvo");
  std::vector<std::string> steps;
  std::vector<std::string> lines;
  DisplayFailureResponder responder;
};

TEST(RendererFailure, PageProcessIsReloadedAtMostOnceIn30Seconds) {
  Harness h;
  EXPECT_EQ(h.fail(1, 3, 139), "reload");
  h.now += 10;
  EXPECT_EQ(h.fail(2, 1), "none-reloaded-recently");
  h.now += 21;  // 31 s after the reload
  EXPECT_EQ(h.fail(1), "reload");
  EXPECT_EQ(h.steps, (std::vector<std::string>{"reload", "reload"}));
  EXPECT_EQ(h.lines[0], R"({"phase":"rendererProcessFailed","kind":1,"action":"reload","reason":3,"exitCode":139})");
  EXPECT_EQ(h.lines[1],
            R"({"phase":"rendererProcessFailed","kind":2,"action":"none-reloaded-recently","reason":1,"exitCode":0})");
}

TEST(RendererFailure, HelperProcessesNeedNoAnswer) {
  Harness h;
  for (std::uint32_t kind : {3u, 4u, 5u, 6u, 7u, 42u}) EXPECT_EQ(h.fail(kind), "none") << kind;
  EXPECT_TRUE(h.steps.empty());
  EXPECT_EQ(h.responder.gpu_failure_count(), 1u);
}

TEST(RendererFailure, BrowserLossRestartsInOrder) {
  Harness h;
  EXPECT_EQ(h.fail(0), "restart");
  EXPECT_EQ(h.steps, (std::vector<std::string>{"warn:" + display_restart_message(false), "stop", "release",
                                               "relaunch:gpu:/opt/zarvo/zarvo", "end:0"}));
  EXPECT_EQ(h.lines.back(), R"({"phase":"restartAfterWebviewLost","relaunched":true,"withoutGpu":false})");
  // A second loss while the first restart is under way does nothing more.
  h.steps.clear();
  EXPECT_EQ(h.fail(0), "restart");
  EXPECT_TRUE(h.steps.empty());
}

TEST(RendererFailure, GraphicsFailureMakesTheNewCopyDrawWithoutIt) {
  Harness h;
  h.fail(6);
  h.fail(0);
  EXPECT_EQ(h.steps.front(), "warn:" + display_restart_message(true));
  EXPECT_TRUE(display_restart_message(true).starts_with(display_restart_message(false)));
  EXPECT_NE(display_restart_message(true), display_restart_message(false));
  EXPECT_EQ(h.steps[3], "relaunch:no-gpu:/opt/zarvo/zarvo");
  EXPECT_EQ(h.lines.front(), R"({"phase":"rendererProcessFailed","kind":6,"action":"none","reason":0,"exitCode":0})");
  EXPECT_EQ(h.lines.back(), R"({"phase":"restartAfterWebviewLost","relaunched":true,"withoutGpu":true})");
}

TEST(RendererFailure, NoRestartWhileExitingAndNoRelaunchWithoutExecutable) {
  Harness exiting;
  exiting.exiting = true;
  EXPECT_EQ(exiting.fail(0), "restart");
  EXPECT_TRUE(exiting.steps.empty());

  Harness lost;
  lost.executable.reset();
  lost.fail(0);
  EXPECT_EQ(lost.steps,
            (std::vector<std::string>{"warn:" + display_restart_message(false), "stop", "release", "end:0"}));
  EXPECT_EQ(lost.lines.back(), R"({"phase":"restartAfterWebviewLost","relaunched":false,"withoutGpu":false})");
}

TEST(RendererFailure, RelaunchKeepsArgumentsAndAddsTheVariable) {
  const fs::path dir = testing::fresh_dir("relaunch");
  const fs::path out = dir / "out";
  unsetenv(kBrowserArgumentsVariable);
  auto relaunch_and_read = [&](bool without_gpu, std::vector<std::string> extra) {
    std::vector<std::string> arguments = {"-c",
                                          "printf '%s|' \"$" + std::string(kBrowserArgumentsVariable) + "\" \"$@\" > " +
                                              out.string() + ".tmp; mv " + out.string() + ".tmp " + out.string(),
                                          "zarvo"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    fs::remove(out);
    EXPECT_TRUE(relaunch_self(without_gpu, "/bin/sh", arguments));
    return testing::read_file_once_present(out);
  };
  EXPECT_EQ(relaunch_and_read(true, {"--serve", "--port", "0"}),
            std::string(kBrowserArgumentsWithoutGpu) + "|--serve|--port|0|");
  EXPECT_EQ(relaunch_and_read(false, {}), "|");
  EXPECT_FALSE(relaunch_self(false, dir / "missing", {}));

  setenv(kBrowserArgumentsVariable, "--x --disable-gpu", 1);
  EXPECT_TRUE(started_without_gpu());
  setenv(kBrowserArgumentsVariable, "--disable-gpus", 1);
  EXPECT_FALSE(started_without_gpu());
  unsetenv(kBrowserArgumentsVariable);
  EXPECT_FALSE(started_without_gpu());
}

}  // namespace
}  // namespace zarvo::shell
