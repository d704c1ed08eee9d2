#include "app/headless_call.hpp"

#include <cstdio>
#include <future>
#include <iostream>
#include <iterator>
#include <mutex>

#include "app/command_table.hpp"
#include "shell/dispatch/background_work.hpp"
#include "shell/dispatch/dispatcher.hpp"
#include "shell/dispatch/exit.hpp"

namespace zarvo::app {

namespace {
// Events of a headless call go to stderr as "event NAME PAYLOAD" lines.
class StderrEventSink final : public shell::EventSink {
 public:
  void emit(std::string_view event, const json& payload) override {
    emit_written(event, shell::WrittenJson{json_text(payload)});
  }
  void emit_written(std::string_view event, const shell::WrittenJson& payload) override {
    std::lock_guard lock(mutex_);
    std::string line = "event " + std::string(event) + " " + payload.text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }

 private:
  std::mutex mutex_;
};

int usage() {
  std::fputs("usage: zarvo call [--text] NAME [JSON|-]\n", stderr);
  return 2;
}
}  // namespace

int run_headless_call(std::span<char*> args) {
  std::size_t i = 0;
  bool text_raw = false;
  if (i < args.size() && std::string_view(args[i]) == "--text") text_raw = true, ++i;
  if (i >= args.size()) return usage();
  const std::string name = args[i++];
  std::string json_arg = i < args.size() ? args[i++] : "{}";
  if (i < args.size()) return usage();
  if (json_arg == "-") json_arg.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());

  auto parsed = shell::CommandArgs::from_text(name, json_arg);
  if (!parsed) {
    std::fputs("The arguments are not valid JSON.\n", stderr);
    return 2;
  }

  shell::CommandTable table = build_command_table();
  shell::Runtime runtime;
  shell::Dispatcher dispatcher(table, runtime, [] { shell::exit_process(0); });

  std::promise<shell::CommandResult> promise;
  auto future = promise.get_future();
  std::once_flag answered;
  shell::CommandCall call{
      name, std::move(*parsed), shell::CommandContext{std::make_shared<StderrEventSink>(), nullptr},
      [&](shell::CommandResult result) { std::call_once(answered, [&] { promise.set_value(std::move(result)); }); }};
  if (!dispatcher.log_and_dispatch_command(std::move(call))) {
    std::fprintf(stderr, "%s\n", shell::command_not_found_text(name).c_str());
    std::fflush(nullptr);
    _exit(1);
  }
  shell::CommandResult result = future.get();
  int code = 0;
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    code = 1;
  } else if (result->is_binary()) {
    const auto& bytes = result->bytes();
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  } else if (text_raw && !result->is_written() && result->value().is_string()) {
    std::fputs(result->value().get_ref<const std::string&>().c_str(), stdout);
  } else {
    std::puts(result->text().c_str());
  }
  // A command that started a job has answered with the job's number; the
  // job's events are the rest of what the call shows.
  std::fflush(stdout);
  shell::wait_for_background_work();
  shell::exit_process(code);
}

}  // namespace zarvo::app
