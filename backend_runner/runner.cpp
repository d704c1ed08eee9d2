#include "backend_runner/runner.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "backend_runner/tasks.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/json/json.hpp"
#include "platform/process/child.hpp"
#include "platform/text/utf8.hpp"
#include "shell/folders/app_dirs.hpp"
#include "shell/dispatch/exit.hpp"
#include "shell/logs/logs.hpp"

namespace zarvo::backend_runner {

namespace {
constexpr std::size_t kReadSize = 8192;
constexpr std::string_view kPasswordArg = "--zip-password=";
constexpr std::string_view kPasswordFromEnvArg = "--zip-password-from-env";
constexpr std::string_view kPasswordEnv = "ZARVO_ZIP_PASSWORD";
constexpr std::string_view kMask = "********";

std::optional<std::string> getenv_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// The first child start sets up what ends every child with the program: the
// exit path cancels the registered tasks and then kills every group still
// standing.
void ensure_children_end_with_program() {
  static std::once_flag once;
  std::call_once(once, [] {
    shell::register_exit_step([] {
      stop_all_backend_tasks();
      process::kill_all_groups();
    });
  });
}

// Values that must not reach a log line or an error text.
std::vector<std::string> secrets_in(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const auto& arg : args)
    if (arg.starts_with(kPasswordArg) && arg.size() > kPasswordArg.size())
      out.push_back(arg.substr(kPasswordArg.size()));
  return out;
}

std::string redact(std::string text, const std::vector<std::string>& secrets) {
  for (const auto& secret : secrets) {
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kMask.size()))
      text.replace(at, secret.size(), kMask);
  }
  return text;
}

std::string args_for_display(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    const std::string& arg = args[i];
    out += json_text(json(arg.starts_with(kPasswordArg) ? std::string(kPasswordArg) + std::string(kMask) : arg));
  }
  return out + "]";
}

std::string current_folder_text() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? desktop::os_error_text(ec) : cwd.string();
}

const char* progress_event(std::string_view marker) {
  if (marker == "parse_progress") return "parse-progress";
  if (marker == "export_progress") return "export-progress";
  if (marker == "tower_dump_progress") return "tower-dump-progress";
  return nullptr;
}

// What the run keeps of its ordinary lines: the last one, and the length of
// all of them joined with line feeds (for the diagnostic line).
struct OrdinaryLines {
  std::string last;
  std::size_t count = 0;
  std::size_t joined_length = 0;
};

void relay_backend_line(std::string_view line, shell::EventSink& events, OrdinaryLines& ordinary) {
  const std::string_view trimmed = text::trim_unicode_whitespace(line);
  if (trimmed.empty()) return;
  if (trimmed.front() == '{') {
    json value = json::parse(trimmed, nullptr, /*allow_exceptions=*/false);
    if (value.is_object()) {
      auto marker = value.find("__event");
      if (marker != value.end() && marker->is_string()) {
        if (const char* event = progress_event(marker->get_ref<const std::string&>())) {
          try {
            events.emit(event, value);
          } catch (const std::exception&) {
            // A lost progress event does not change the run.
          }
          return;
        }
      }
    }
  }
  ordinary.joined_length += (ordinary.count ? 1 : 0) + trimmed.size();
  ++ordinary.count;
  ordinary.last.assign(trimmed);
}

// Reads standard output to its end, line by line.
std::expected<OrdinaryLines, std::string> read_stdout(int fd, shell::EventSink& events) {
  OrdinaryLines ordinary;
  std::string pending;
  char buffer[kReadSize];
  auto take_line = [&](std::string_view line) -> bool {
    if (!text::is_valid_utf8(line)) return false;
    relay_backend_line(line, events, ordinary);
    return true;
  };
  const std::string invalid = "Failed reading Python stdout: stream did not contain valid UTF-8";
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("Failed reading Python stdout: " + desktop::os_error_text(errno));
    }
    if (n == 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    for (auto lf = chunk.find('\n'); lf != std::string_view::npos; lf = chunk.find('\n')) {
      bool ok;
      if (pending.empty()) {
        ok = take_line(chunk.substr(0, lf));
      } else {
        pending.append(chunk.substr(0, lf));
        ok = take_line(pending);
        pending.clear();
      }
      if (!ok) return std::unexpected(invalid);
      chunk.remove_prefix(lf + 1);
    }
    pending.append(chunk);
  }
  if (!pending.empty() && !take_line(pending)) return std::unexpected(invalid);
  return ordinary;
}

// Standard error as one text: empty when it is not UTF-8, the part read so
// far when a read fails.
std::string collect_child_stderr(int fd) {
  std::string text;
  char buffer[kReadSize];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text::is_valid_utf8(text) ? text : std::string();
}

bool blank(std::string_view text) { return text::trim_unicode_whitespace(text).empty(); }

// What a screen says when a run fails: what could not be done, in words. The
// child's exit code and standard error mean nothing to the person reading it
// and may hold a traceback; they go to the error log instead.
std::string failure_in_words(std::string_view kind) {
  std::string_view what = "The work could not be finished.";
  if (kind == "export") what = "The export could not be written.";
  if (kind == "parse") what = "The files could not be read.";
  if (kind == "tower-dump") what = "The tower dump could not be read or written.";
  return fmt::format("{} What went wrong is in Zarvo's log: Settings, Support Log saves it to send to support.", what);
}

std::expected<std::string, std::string> run_child(shell::EventSink& events, const LaunchSearch& search,
                                                  std::string_view kind, std::string_view script,
                                                  const std::vector<std::string>& args, const EnvChanges& extra);
}  // namespace

void write_diagnostic_line(std::string_view text) {
  const std::string line = fmt::format("{} {}\n", kDiagnosticTag, text);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::expected<std::string, std::string> run_backend_script(shell::EventSink& events, std::string_view kind,
                                                           std::string_view script,
                                                           const std::vector<std::string>& args,
                                                           const EnvChanges& extra) {
  return run_backend_script(events, LaunchSearch::program(), kind, script, args, extra);
}

std::expected<std::string, std::string> run_backend_script(shell::EventSink& events, const LaunchSearch& search,
                                                           std::string_view kind, std::string_view script,
                                                           const std::vector<std::string>& args,
                                                           const EnvChanges& extra) {
  auto result = run_child(events, search, kind, script, args, extra);
  if (result || result.error() == kOperationCanceled) return result;
  return std::unexpected(report_failed_run(kind, script, result.error()));
}

std::string report_failed_run(std::string_view kind, std::string_view script, std::string_view detail) {
  shell::append_error_record("parser", fmt::format("{} {}", kind, script), detail);
  return failure_in_words(kind);
}

namespace {

// The run itself; its failures are told in the terms of the child process.
std::expected<std::string, std::string> run_child(shell::EventSink& events, const LaunchSearch& search,
                                                  std::string_view kind, std::string_view script,
                                                  const std::vector<std::string>& args, const EnvChanges& extra) {
  if (kind == "parse") cancel_parse_predecessors();

  const fs::path script_path = locate_backend_script(script, search);
  const std::string python = locate_python(search);
  const fs::path working_dir = backend_working_dir(script_path);
  const EnvChanges changes =
      build_backend_environment(EnvironmentInputs{working_dir, python, getenv_text("PATH"), getenv_text("PYTHONPATH"),
                                                  shell::data_dir(), desktop::temp_dir(), extra});
  const std::vector<std::string> secrets = secrets_in(args);

  write_diagnostic_line("Running script: " + script_path.string());
  write_diagnostic_line("Python: " + python);
  write_diagnostic_line("Args: " + args_for_display(args));
  write_diagnostic_line("Working dir: " + current_folder_text());

  process::SpawnRequest request;
  request.program = python;
  request.args.reserve(args.size() + 1);
  request.args.push_back(script_path.string());
  // A process's arguments can be read by every user of the machine, its
  // environment only by its owner: the password travels in the environment.
  EnvChanges child_changes = changes;
  for (const auto& arg : args) {
    if (arg.starts_with(kPasswordArg)) {
      request.args.emplace_back(kPasswordFromEnvArg);
      child_changes.emplace_back(std::string(kPasswordEnv), arg.substr(kPasswordArg.size()));
    } else {
      request.args.push_back(arg);
    }
  }
  request.working_dir = working_dir;
  request.environment = process::apply_environment_changes(std::move(request.environment), child_changes);
  request.stdout_to = process::Output::capture;
  request.stderr_to = process::Output::capture;

  ensure_children_end_with_program();
  auto child = process::spawn(request);
  if (!child) return std::unexpected("Failed to start Python: " + child.error());
  const pid_t pid = child->pid();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  register_backend_task(std::string(kind), cancel, pid);

  // Declared before the cleanup below, which joins the reader that uses them.
  process::UniqueFd out = child->take_stdout();
  process::UniqueFd err = child->take_stderr();
  std::string stderr_text;
  // Whatever way the run leaves from here, its task leaves the registry and
  // the stderr reader is joined, after the child's group was killed if the
  // reader was still waiting on it. The child's handle, dropped last, reaps.
  struct Cleanup {
    pid_t pid;
    std::thread reader;
    bool registered = true;
    ~Cleanup() {
      if (reader.joinable()) {
        (void)process::kill_group(pid);
        reader.join();
      }
      if (registered) unregister_backend_task(pid);
    }
  } cleanup{pid, {}};
  try {
    cleanup.reader = std::thread([&stderr_text, fd = err.get()] { stderr_text = collect_child_stderr(fd); });
  } catch (const std::system_error& e) {
    return std::unexpected(fmt::format("Failed to read Python stderr: {}", e.what()));
  }

  auto ordinary = read_stdout(out.get(), events);
  if (!ordinary) return std::unexpected(std::move(ordinary.error()));
  out.reset();

  auto exit_code = child->wait_ended();
  if (!exit_code) return std::unexpected("Failed waiting for Python process: " + exit_code.error());
  // What the child left running in its group would keep standard error open
  // and the run waiting; the group's time is over with its leader.
  (void)process::kill_group(pid);
  cleanup.reader.join();
  err.reset();
  stderr_text = redact(std::move(stderr_text), secrets);

  write_diagnostic_line(fmt::format("Exit code: {}", *exit_code));
  write_diagnostic_line(fmt::format("Stdout length: {}", ordinary->joined_length));
  write_diagnostic_line("Stderr: " + stderr_text);

  unregister_backend_task(pid);
  cleanup.registered = false;
  (void)child->reap();

  if (cancel->load()) return std::unexpected(std::string(kOperationCanceled));
  if (*exit_code == 0) {
    // A run that succeeded may still have warned.
    if (!blank(stderr_text))
      shell::append_error_record("parser", fmt::format("{} {} (exit code 0)", kind, script), stderr_text);
    return std::move(ordinary->last);
  }
  std::string error = fmt::format("Python execution failed (exit code {})", *exit_code);
  if (!stderr_text.empty()) error += "\nStderr: " + stderr_text;
  return std::unexpected(std::move(error));
}

}  // namespace

}  // namespace zarvo::backend_runner
