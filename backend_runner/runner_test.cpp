/*
 * Runs small Python scripts through run_backend_script in a fake back end and checks the answer,
 * the relayed events, the error log and the task registry. Scripts that end by themselves run on
 * the test's own thread. Runs to be cancelled go through BackgroundRun, whose script starts a
 * grandchild and reports its pid, so a test can act on a run known to be under way and then see
 * how its process group ended. The registry belongs to the whole process, so a test must bring its
 * runs to an end before the next one starts.
 */
#include "backend_runner/runner.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "backend_runner/fake_backend.hpp"
#include "backend_runner/tasks.hpp"
#include "platform/crypto/hex.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "shell/dispatch/exit.hpp"
#include "shell/test_support.hpp"

namespace zarvo::backend_runner {
namespace {

using testing::FakeBackend;
using testing::make_fake_backend;
using testing::RecordingSink;
using Result = std::expected<std::string, std::string>;

// A script that writes exactly these bytes and exits with `code`.
std::string writes(std::string_view out, std::string_view err, int code) {
  // Hex carries quotes, line feeds and bytes that are not UTF-8 into the Python source without
  // escaping. os.write passes them on unchanged, with no text encoding or buffering in between.
  return "import os, sys\nos.write(1, bytes.fromhex('" + crypto::hex_text(out) + "'))\nos.write(2, bytes.fromhex('" +
         crypto::hex_text(err) + "'))\nsys.exit(" + std::to_string(code) + ")\n";
}

// Reports itself with one progress event, holding a grandchild in its group,
// then waits to be killed.
constexpr const char* kSleeper = R"PY(
import json, subprocess, sys, time
grandchild = subprocess.Popen(["sleep", "1000"])
print(json.dumps({"__event": sys.argv[1], "grandchild": grandchild.pid}), flush=True)
time.sleep(1000)
)PY";

std::string errors_log() { return shell::testing::read_file(shell::testing::world().data / "logs/errors.log"); }

// The message of the last error-log record of `context` (as the log keeps it,
// trimmed); empty when there is none.
std::string logged_message(const std::string& context) {
  std::string message;
  std::istringstream lines(errors_log());
  // What follows the first "] " of a line must be a JSON object to count as a record; other lines
  // are passed over. A later match replaces an earlier one, which is how the last record wins.
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find("] ");
    if (at == std::string::npos) continue;
    const json record = json::parse(line.substr(at + 2), nullptr, false);
    if (record.is_object() && record.value("context", "") == context) message = record.value("message", "");
  }
  return message;
}

// What every failed export says, whatever the child wrote.
const std::string kExportFailed =
    "The export could not be written. What went wrong is in Zarvo's log: Settings, Support Log saves it to send to "
    "support.";

// Grandchildren left behind come back to us, so a test can see how they ended.
void adopt_orphans() { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

// The signal that ended `pid`, once it has become our child: a process whose
// parent is still being torn down reaches us a moment later.
int signal_that_ended(pid_t pid) {
  int status = 0;
  // ECHILD means that the process has not been handed to us yet. The 3000 tries of 10 ms allow
  // about 30 seconds for that; once it is our child, waitpid itself blocks until it ends. A normal
  // exit gives 0, so it cannot be taken for a signal.
  for (int tries = 0; tries < 3000; ++tries) {
    if (waitpid(pid, &status, 0) == pid) return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (errno != ECHILD) return -1;
    usleep(10000);
  }
  return -1;
}

// A back-end run on a thread of its own, as the blocking pool would make it.
struct BackgroundRun {
  RecordingSink sink;
  Result result;
  std::thread thread;

  BackgroundRun(const FakeBackend& fake, std::string kind, std::string script, std::string marker) {
    // The thread uses this object and `fake` by reference, so both must stay in place until it is
    // joined. The strings are copied because the constructor's parameters are gone before the run
    // ends.
    thread = std::thread([this, &fake, kind, script, marker] {
      result = run_backend_script(sink, fake.search(), kind, script, {marker}, {});
    });
  }
  // The grandchild's pid, once the child has reported.
  pid_t started() {
    // A pid of -1 fails the callers' ASSERT_GT(..., 0).
    if (!sink.wait_for(1)) return -1;
    return sink.events().front().second.at("grandchild").get<pid_t>();
  }
  Result finish() {
    // The join comes first because the thread writes `result`. It is also needed before the object
    // goes: destroying a joinable std::thread terminates the program.
    thread.join();
    return result;
  }
};

TEST(RunBackendScript, OutputExitCodeAndStandardError) {
  const std::string progress = R"({"__event":"parse_progress","current":1,"total":2})";
  // Longer than two of the runner's 8192-byte reads, so such a line has to be pieced together from
  // at least three chunks.
  const std::string big(20000, 'x');
  // A failure answers in words; what the child said is only in the error log
  // (`logged`: the record's message, under "{kind} {script}" for a failure and
  // "{kind} {script} (exit code 0)" for a warning of a run that succeeded).
  struct Case {
    std::string out;
    std::string err;
    // Code 0 is not enough for success: the case with \xff\xfe exits with 0 but fails, because
    // reading stops at the invalid line before the exit code is considered.
    int code;
    Result want;
    // Event names in the order of emission. An object with an unknown or non-text "__event", such
    // as {"__event":5}, emits nothing and can become the result like other ordinary lines.
    std::vector<std::string> events;
    // Blank standard error still gets its label: " \n\n" leaves "Stderr:" after the log's
    // trimming. Bytes that are not UTF-8 count as no text, so only the exit code is logged.
    std::string logged;
  } cases[] = {
      {progress + "\n" + progress + "\n", "", 0, "", {"parse-progress", "parse-progress"}, ""},
      {"starting\n" + progress + "\n{\"ok\":true}\n", "", 0, "{\"ok\":true}", {"parse-progress"}, ""},
      {"{\"__event\":\"other\"}\n{\"__event\":5}\n", "", 0, "{\"__event\":5}", {}, ""},
      {"[\"__event\"]\n", "", 0, "[\"__event\"]", {}, ""},
      {"  \r\n\t result line \r\n\n", "", 0, "result line", {}, ""},
      {"first\nlast without line feed", "", 0, "last without line feed", {}, ""},
      {"{\"__event\":\"export_progress\"}\n{\"__event\":\"tower_dump_progress\",\"file\":\"a\"}\ndone\n",
       "",
       0,
       "done",
       {"export-progress", "tower-dump-progress"},
       ""},
      {"{\"__event\":\"parse_progress\",\"pad\":\"" + big + "\"}\n" + big + "\n", "", 0, big, {"parse-progress"}, ""},
      {"partial\n",
       "Traceback (most recent call last):\nboom\n",
       3,
       std::unexpected(kExportFailed),
       {},
       "Python execution failed (exit code 3)\nStderr: Traceback (most recent call last):\nboom"},
      {"", " \n\n", 3, std::unexpected(kExportFailed), {}, "Python execution failed (exit code 3)\nStderr:"},
      {"", "", 4, std::unexpected(kExportFailed), {}, "Python execution failed (exit code 4)"},
      {"ok\n", "just a warning\n", 0, "ok", {}, "just a warning"},
      {"ok\n\xff\xfe\n",
       "",
       0,
       std::unexpected(kExportFailed),
       {},
       "Failed reading Python stdout: stream did not contain valid UTF-8"},
      {"", "\xff not text", 2, std::unexpected(kExportFailed), {}, "Python execution failed (exit code 2)"},
  };
  const FakeBackend fake = make_fake_backend();
  int i = 0;
  for (const auto& c : cases) {
    // A separate name for each case gives it a log context of its own, so an earlier case's record
    // cannot be mistaken for this one's.
    const std::string name = "case" + std::to_string(i++) + ".py";
    fake.script(name, writes(c.out, c.err, c.code));
    RecordingSink sink;
    EXPECT_EQ(run_backend_script(sink, fake.search(), "export", name, {}, {}), c.want) << name;
    std::vector<std::string> events;
    for (const auto& [event, payload] : sink.events()) events.push_back(event);
    EXPECT_EQ(events, c.events) << name;
    // A success without a warning writes no record; logged_message then returns the empty text
    // that its case expects.
    const std::string context = c.want ? "export " + name + " (exit code 0)" : "export " + name;
    EXPECT_EQ(logged_message(context), c.logged) << name;
    // The task must be gone on early exits too: after invalid UTF-8 it is the destructor of
    // Cleanup that unregisters it.
    EXPECT_FALSE(backend_task_running("")) << name;
  }
}

TEST(RunBackendScript, EachKindSaysWhatFailed) {
  const FakeBackend fake = make_fake_backend();
  fake.script("fails.py", writes("", "ValueError: x\n", 1));
  for (const auto& [kind, words] : {std::pair{"parse", "The files could not be read."},
                                    std::pair{"tower-dump", "The tower dump could not be read or written."},
                                    std::pair{"export", "The export could not be written."}}) {
    RecordingSink sink;
    auto result = run_backend_script(sink, fake.search(), kind, "fails.py", {}, {});
    ASSERT_FALSE(result) << kind;
    // Only the beginning is compared, since the sentence pointing to the log follows for each
    // kind.
    EXPECT_TRUE(result.error().starts_with(words)) << result.error();
    EXPECT_EQ(result.error().find("ValueError"), std::string::npos) << result.error();
  }
}

TEST(RunBackendScript, RelaysTheWholeObjectAsPayload) {
  const FakeBackend fake = make_fake_backend();
  fake.script("p.py", writes(R"({"__event":"parse_progress","stage":"Reading","fraction":0.5})"
                             "\n",
                             "", 0));
  RecordingSink sink;
  ASSERT_TRUE(run_backend_script(sink, fake.search(), "parse", "p.py", {}, {}));
  ASSERT_EQ(sink.events().size(), 1u);
  // Comparing parsed values ignores key order and spacing, and shows that "__event" itself stays
  // in the payload.
  EXPECT_EQ(sink.events()[0].second, json::parse(R"({"__event":"parse_progress","stage":"Reading","fraction":0.5})"));
}

TEST(RunBackendScript, ChildGetsArgvFolderEnvironmentAndNoInput) {
  const FakeBackend fake = make_fake_backend();
  // The printed object has no "__event", so it comes back as the result. sys.stdin.read() returns
  // only at end of input; an input left open would make the run hang here.
  fake.script("echo.py", R"PY(
import json, os, sys
names = ["PYTHONUTF8", "PYTHONIOENCODING", "PYTHONDONTWRITEBYTECODE", "TMPDIR", "ZARVO_DATA_DIR", "ZARVO_STORE_DIR",
         "PYTHONPATH"]
print(json.dumps({"argv": sys.argv, "cwd": os.getcwd(), "stdin": sys.stdin.read(),
                  "env": {n: os.environ.get(n) for n in names}}))
)PY");
  RecordingSink sink;
  // Blanks, quotes, an empty argument and shell characters must arrive unchanged, which shows that
  // no shell splits or expands them.
  const std::vector<std::string> args{"a b", "--x=\"q\"", "", "$HOME;ls"};
  auto result = run_backend_script(sink, fake.search(), "parse", "echo.py", args, {{"ZARVO_STORE_DIR", "/runs/7"}});
  ASSERT_TRUE(result) << result.error();
  const json got = json::parse(*result);
  const fs::path script = fake.resources / "backend/echo.py";
  EXPECT_EQ(got["argv"], json({script.string(), "a b", "--x=\"q\"", "", "$HOME;ls"}));
  EXPECT_EQ(got["cwd"], (fake.resources / "backend").string());
  EXPECT_EQ(got["stdin"], "");
  EXPECT_EQ(got["env"]["PYTHONUTF8"], "1");
  EXPECT_EQ(got["env"]["PYTHONIOENCODING"], "utf-8");
  EXPECT_EQ(got["env"]["PYTHONDONTWRITEBYTECODE"], "1");
  EXPECT_EQ(got["env"]["TMPDIR"], desktop::temp_dir().string());
  EXPECT_EQ(got["env"]["ZARVO_DATA_DIR"], shell::testing::world().data.string());
  EXPECT_EQ(got["env"]["ZARVO_STORE_DIR"], "/runs/7");
  // Only the start is compared because run_child also takes the program's own PYTHONPATH into
  // account, and that depends on where the tests run.
  EXPECT_TRUE(got["env"]["PYTHONPATH"].get<std::string>().starts_with((fake.resources / "backend").string()));
}

TEST(RunBackendScript, StartFailuresAndMissingScripts) {
  const FakeBackend fake = make_fake_backend();
  RecordingSink sink;
  // The runner does not stop at a missing script: the interpreter starts, cannot open the file and
  // exits with 2, so this is logged as a failed run and not as a failed start.
  auto missing = run_backend_script(sink, fake.search(), "parse", "absent.py", {}, {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("The files could not be read.")) << missing.error();
  const std::string told = logged_message("parse absent.py");
  EXPECT_TRUE(told.starts_with("Python execution failed (exit code 2)\nStderr: ")) << told;
  EXPECT_NE(told.find("absent.py"), std::string::npos);

  // An interpreter that cannot be executed: nothing is registered.
  fs::remove(fake.resources / "python/bin/python3");
  // With the old entry removed, this creates a new file without execute permission. The start is
  // refused with error 13, before there is a pid to register.
  shell::testing::write_file(fake.resources / "python/bin/python3", "not a program");
  fake.script("any.py", writes("", "", 0));
  auto refused = run_backend_script(sink, fake.search(), "parse", "any.py", {}, {});
  EXPECT_TRUE(refused.error().starts_with("The files could not be read.")) << refused.error();
  EXPECT_EQ(logged_message("parse any.py"), "Failed to start Python: Permission denied (os error 13)");
  EXPECT_FALSE(backend_task_running(""));
}

TEST(RunBackendScript, SignalledChildReportsNegativeCode) {
  const FakeBackend fake = make_fake_backend();
  fake.script("term.py", "import os, signal\nos.kill(os.getpid(), signal.SIGTERM)\n");
  RecordingSink sink;
  // Death by a signal counts as a failure here, since the cancel flag was not set. SIGTERM is 15,
  // hence the -15 in the log.
  EXPECT_EQ(run_backend_script(sink, fake.search(), "export", "term.py", {}, {}), std::unexpected(kExportFailed));
  EXPECT_EQ(logged_message("export term.py"), "Python execution failed (exit code -15)");
}

TEST(RunBackendScript, PasswordNeverReachesDiagnosticsLogOrError) {
  const FakeBackend fake = make_fake_backend();
  // The child finds the password in its environment, never among its
  // arguments, which other users of the machine can read.
  fake.script("pw.py",
              "import os, sys\nassert sys.argv[2:] == ['--zip-password-from-env'], sys.argv\n"
              "sys.stderr.write('wrong password: ' + os.environ['ZARVO_ZIP_PASSWORD'] + '\\n')\n"
              "print('x')\nsys.exit(1)\n");
  RecordingSink sink;
  ::testing::internal::CaptureStderr();
  auto result = run_backend_script(sink, fake.search(), "parse", "pw.py", {"/r.zip", "--zip-password=s3cr3t!"}, {});
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();
  // The child really had the password and wrote it out; run_child masks it in standard error
  // before either the diagnostic lines or the log receive that text.
  EXPECT_EQ(logged_message("parse pw.py"), "Python execution failed (exit code 1)\nStderr: wrong password: ********");
  // Even the mask must be absent, as it would mean that the child's own words had reached the
  // screen.
  EXPECT_EQ(result.error().find("********"), std::string::npos) << result.error();
  EXPECT_EQ(diagnostics.find("s3cr3t!"), std::string::npos) << diagnostics;
  EXPECT_EQ(errors_log().find("s3cr3t!"), std::string::npos);

  // The working folder shown is the program's, not the child's. The length is 1 for the trimmed
  // "x", and the last line ends in two line feeds: the child's own and the one
  // write_diagnostic_line adds.
  const std::string lines[] = {
      "[zarvo] Running script: " + (fake.resources / "backend/pw.py").string() + "\n",
      "[zarvo] Python: " + (fake.resources / "python/bin/python3").string() + "\n",
      "[zarvo] Args: [\"/r.zip\", \"--zip-password=********\"]\n",
      "[zarvo] Working dir: " + fs::current_path().string() + "\n",
      "[zarvo] Exit code: 1\n",
      "[zarvo] Stdout length: 1\n",
      "[zarvo] Stderr: wrong password: ********\n\n",
  };
  std::size_t at = 0;
  for (const auto& line : lines) {
    // Each search starts where the previous hit ended, so the lines must come in this order,
    // though others may stand between them.
    const auto found = diagnostics.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " in\n" << diagnostics;
    at = found + line.size();
  }
}

TEST(RunBackendScript, EndsWithItsChildEvenWhenTheChildLeftAProcessBehind) {
  adopt_orphans();
  const FakeBackend fake = make_fake_backend();
  // The leftover keeps the standard-error pipe that it inherited.
  fake.script("leaves.py", R"PY(
import subprocess
left = subprocess.Popen(["sleep", "1000"], stdout=subprocess.DEVNULL)
print(left.pid)
)PY");
  RecordingSink sink;
  // The leftover would hold standard error open for 1000 seconds. The call returns early because
  // run_child kills the group once its leader has ended, before joining the stderr reader.
  // Standard output goes to DEVNULL in the script, as an inherited copy would keep read_stdout
  // from reaching its end.
  auto result = run_backend_script(sink, fake.search(), "export", "leaves.py", {}, {});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(signal_that_ended(std::stoi(*result)), SIGKILL);
}

TEST(Cancel, NothingToCancel) {
  EXPECT_EQ(cancel_backend_task("parse"), false);
  EXPECT_FALSE(backend_task_running(""));
  EXPECT_FALSE(backend_task_running("parse"));
}

TEST(Cancel, EndsTheRunAndItsWholeProcessGroup) {
  adopt_orphans();
  const FakeBackend fake = make_fake_backend();
  fake.script("sleeper.py", kSleeper);
  BackgroundRun run(fake, "parse", "sleeper.py", "parse_progress");
  // Events are relayed only after register_backend_task, so once the pid is here the task can be
  // found and cancelled.
  const pid_t grandchild = run.started();
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(backend_task_running(""));
  EXPECT_TRUE(backend_task_running("parse"));
  EXPECT_FALSE(backend_task_running("export"));

  EXPECT_EQ(cancel_backend_task("parse"), true);
  // The killed child has a failing exit code as well, but run_child looks at the cancel flag
  // first.
  EXPECT_EQ(run.finish(), std::unexpected(std::string("Operation canceled.")));
  EXPECT_EQ(signal_that_ended(grandchild), SIGKILL);
  EXPECT_FALSE(backend_task_running(""));
  // A cancelled run returns before report_failed_run, so it leaves no error record.
  EXPECT_EQ(logged_message("parse sleeper.py"), "");
}

TEST(Cancel, OldestOfAKindFirst) {
  const FakeBackend fake = make_fake_backend();
  fake.script("sleeper.py", kSleeper);
  BackgroundRun older(fake, "export", "sleeper.py", "export_progress");
  // Waiting for the first report before starting the second run fixes the order in which the two
  // are registered.
  ASSERT_GT(older.started(), 0);
  BackgroundRun newer(fake, "export", "sleeper.py", "export_progress");
  ASSERT_GT(newer.started(), 0);

  EXPECT_EQ(cancel_backend_task("export"), true);
  EXPECT_EQ(older.finish(), std::unexpected(std::string("Operation canceled.")));
  // The second run must still be registered, which shows that one call cancels one task and not
  // the whole kind.
  EXPECT_TRUE(backend_task_running("export"));
  EXPECT_EQ(cancel_backend_task("export"), true);
  EXPECT_EQ(newer.finish(), std::unexpected(std::string("Operation canceled.")));
}

TEST(Cancel, ANewParseEndsEarlierParsesOnly) {
  const FakeBackend fake = make_fake_backend();
  fake.script("sleeper.py", kSleeper);
  fake.script("quick.py", writes("{\"ok\":true}\n", "", 0));
  BackgroundRun first(fake, "parse", "sleeper.py", "parse_progress");
  ASSERT_GT(first.started(), 0);
  BackgroundRun second(fake, "parse", "sleeper.py", "parse_progress");
  ASSERT_GT(second.started(), 0);
  // No cancel call was made: starting the second parse cancelled the first through
  // cancel_parse_predecessors, before its own child was spawned.
  EXPECT_EQ(first.finish(), std::unexpected(std::string("Operation canceled.")));
  BackgroundRun export_run(fake, "export", "sleeper.py", "export_progress");
  ASSERT_GT(export_run.started(), 0);

  RecordingSink sink;
  EXPECT_EQ(run_backend_script(sink, fake.search(), "parse", "quick.py", {}, {}), "{\"ok\":true}");
  EXPECT_EQ(second.finish(), std::unexpected(std::string("Operation canceled.")));
  EXPECT_TRUE(backend_task_running("export"));
  EXPECT_FALSE(backend_task_running("parse"));
  // The export was spared by all the parses, so it has to be cancelled here; otherwise finish
  // would wait for the sleeping script.
  EXPECT_EQ(cancel_backend_task("export"), true);
  EXPECT_EQ(export_run.finish(), std::unexpected(std::string("Operation canceled.")));
}

TEST(Cancel, StopAllEndsEveryRun) {
  const FakeBackend fake = make_fake_backend();
  fake.script("sleeper.py", kSleeper);
  BackgroundRun parse(fake, "parse", "sleeper.py", "parse_progress");
  BackgroundRun tower(fake, "tower-dump", "sleeper.py", "tower_dump_progress");
  ASSERT_GT(parse.started(), 0);
  ASSERT_GT(tower.started(), 0);
  stop_all_backend_tasks();
  EXPECT_EQ(parse.finish(), std::unexpected(std::string("Operation canceled.")));
  EXPECT_EQ(tower.finish(), std::unexpected(std::string("Operation canceled.")));
  EXPECT_FALSE(backend_task_running(""));
}

TEST(Cancel, ExitingTheProgramEndsRunningChildren) {
  adopt_orphans();
  const FakeBackend fake = make_fake_backend();
  fake.script("sleeper.py", kSleeper);
  // The body of EXPECT_EXIT runs in a process of its own, so the pid comes back through a file and
  // not through a variable.
  const fs::path report = shell::testing::fresh_dir("exit") / "grandchild";
  EXPECT_EXIT(
      {
        BackgroundRun run(fake, "export", "sleeper.py", "export_progress");
        shell::testing::write_file(report, std::to_string(run.started()));
        shell::exit_process(0);
      },
      ::testing::ExitedWithCode(0), "");
  const pid_t grandchild = std::stoi(shell::testing::read_file(report));
  // The run was never cancelled by the test. SIGKILL therefore comes from the exit step that the
  // first child start registered, and a grandchild that outlived the program would keep this call
  // waiting.
  EXPECT_EQ(signal_that_ended(grandchild), SIGKILL);
}

}  // namespace
}  // namespace zarvo::backend_runner
