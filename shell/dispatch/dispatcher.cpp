#include "shell/dispatch/dispatcher.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "shell/files/file_commands.hpp"
#include "shell/folders/app_dirs.hpp"
#include "shell/logs/logs.hpp"

namespace zarvo::shell {

namespace {
constexpr std::size_t kShortestName = 8;
constexpr std::size_t kLongestName = 49;

// Runs a handler, turning argument errors and escaping exceptions into the
// call's error reply.
template <class F>
CommandResult answer_guarded(std::string_view name, F&& body) {
  try {
    return body();
  } catch (const ArgumentError& e) {
    return std::unexpected(std::string(e.what()));
  } catch (const std::exception& e) {
    append_error_record("panic", fmt::format("command {}", name), e.what());
    return std::unexpected(fmt::format("Command {} failed: {}", name, e.what()));
  }
}
}  // namespace

void CommandTable::add(std::string name, Entry entry) {
  auto [it, inserted] = entries_.emplace(std::move(name), std::move(entry));
  if (!inserted) throw std::logic_error("command registered twice: " + it->first);
}

void CommandTable::add_sync(std::string name, SyncHandler handler) {
  add(std::move(name), Entry{CommandKind::Sync, std::move(handler), {}, {}});
}

void CommandTable::add_sync_ending_program(std::string name, SyncHandler handler) {
  add(std::move(name), Entry{CommandKind::SyncEndingProgram, std::move(handler), {}, {}});
}

void CommandTable::add_async(std::string name, AsyncHandler handler, std::string worker_failure) {
  add(std::move(name), Entry{CommandKind::Async, {}, std::move(handler), std::move(worker_failure)});
}

void CommandTable::add_async_direct(std::string name, SyncHandler handler) {
  add(std::move(name), Entry{CommandKind::AsyncDirect, std::move(handler), {}, {}});
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, entry] : entries_) out.push_back(name);
  return out;
}

Dispatcher::Dispatcher(const CommandTable& table, Runtime& runtime, std::function<void()> on_exit)
    : table_(table),
      runtime_(runtime),
      on_exit_(std::move(on_exit)),
      log_enabled_(std::getenv("ZARVO_LOG_COMMANDS") != nullptr) {}

std::string command_log_line(std::uint64_t now_ms, std::string_view name) {
  return fmt::format("[command] {} {}\n", now_ms, name);
}

bool Dispatcher::log_and_dispatch_command(CommandCall call) {
  if (log_enabled_) {
    auto line = command_log_line(now_unix_ms(), call.name);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  return dispatch_command(std::move(call));
}

bool Dispatcher::dispatch_command(CommandCall call) {
  const std::string& name = call.name;
  if (name.size() < kShortestName || name.size() > kLongestName) return false;
  if (call.args.refusal()) {
    // An unknown name is still answered as unknown.
    if (name != "exit_app" && name != "copy_file" && !table_.find(name)) return false;
    call.resolve(std::unexpected(*call.args.refusal()));
    return true;
  }

  if (name == "exit_app") {
    on_exit_();
    return true;
  }
  if (name == "copy_file") {
    call.resolve(answer_guarded(name, [&]() -> CommandResult {
      auto source = call.args.required_path("source");
      auto destination = call.args.required_path("destination");
      return to_result(copy_file(source, destination));
    }));
    return true;
  }

  const CommandTable::Entry* entry = table_.find(name);
  if (!entry) return false;

  if (entry->kind == CommandKind::Sync) {
    call.resolve(answer_guarded(name, [&] { return entry->sync(call.args, call.context); }));
    return true;
  }
  if (entry->kind == CommandKind::SyncEndingProgram) {
    CommandResult result = answer_guarded(name, [&] { return entry->sync(call.args, call.context); });
    const bool ends = result.has_value();
    // The answer goes first, though the page may not see it before the end.
    call.resolve(std::move(result));
    if (ends) on_exit_();
    return true;
  }

  auto shared = std::make_shared<CommandCall>(std::move(call));
  if (entry->kind == CommandKind::AsyncDirect) {
    runtime_.post([shared, entry] {
      shared->resolve(answer_guarded(shared->name, [&] { return entry->sync(shared->args, shared->context); }));
    });
    return true;
  }
  runtime_.post([this, shared, entry] {
    BlockingWork work;
    CommandResult early = answer_guarded(shared->name, [&]() -> CommandResult {
      work = entry->async(shared->args, shared->context);
      return Reply{};
    });
    if (!early || !work) {
      shared->resolve(std::move(early));
      return;
    }
    runtime_.spawn_blocking([shared, entry, work = std::move(work)] {
      CommandResult result;
      try {
        result = work();
      } catch (const ArgumentError& e) {
        result = std::unexpected(std::string(e.what()));
      } catch (const std::exception& e) {
        append_error_record("panic", fmt::format("command {}", shared->name), e.what());
        result = std::unexpected(fmt::vformat(entry->worker_failure, fmt::make_format_args(e.what())));
      }
      shared->resolve(std::move(result));
    });
  });
  return true;
}

}  // namespace zarvo::shell
