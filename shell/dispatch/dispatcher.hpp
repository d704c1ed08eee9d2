#pragma once
// The command table and the dispatcher that routes each call by its exact name.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "shell/dispatch/command.hpp"
#include "shell/dispatch/runtime.hpp"

namespace zarvo::shell {

// Runs on the thread that delivered the call (the main thread).
using SyncHandler = std::function<CommandResult(const CommandArgs&, CommandContext&)>;
// The long part of an asynchronous command, run on the blocking pool.
using BlockingWork = std::function<CommandResult()>;
// Reads the arguments on the async runtime and returns the work to run.
using AsyncHandler = std::function<BlockingWork(const CommandArgs&, CommandContext&)>;

enum class CommandKind { Sync, SyncEndingProgram, Async, AsyncDirect, Dispatcher };

class CommandTable {
 public:
  void add_sync(std::string name, SyncHandler handler);
  // A synchronous command after whose successful answer the program ends,
  // through the same exit path as `exit_app`; a failed one leaves it running.
  void add_sync_ending_program(std::string name, SyncHandler handler);
  // `worker_failure` is the text (with one {}) answered when the work itself
  // fails to complete.
  void add_async(std::string name, AsyncHandler handler, std::string worker_failure = "Command worker failed: {}");
  // An asynchronous command whose whole work runs in its task on the async
  // runtime, never on the blocking pool: for short checks that must not wait
  // behind long blocking work.
  void add_async_direct(std::string name, SyncHandler handler);

  struct Entry {
    CommandKind kind;
    SyncHandler sync;
    AsyncHandler async;
    std::string worker_failure;
  };
  const Entry* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  void add(std::string name, Entry entry);
  std::map<std::string, Entry, std::less<>> entries_;
};

class Dispatcher {
 public:
  // `on_exit` ends the process for `exit_app`; it does not return.
  Dispatcher(const CommandTable& table, Runtime& runtime, std::function<void()> on_exit);

  // Whether ZARVO_LOG_COMMANDS was present when the dispatcher was made.
  bool command_log_enabled() const { return log_enabled_; }

  // Writes the command log line when enabled, then dispatches.
  bool log_and_dispatch_command(CommandCall call);
  // Answers through the call's resolver and returns true when a command of
  // that exact name exists; false (nothing answered) otherwise.
  bool dispatch_command(CommandCall call);

 private:
  const CommandTable& table_;
  Runtime& runtime_;
  std::function<void()> on_exit_;
  bool log_enabled_;
};

// The "[command] {} {}" line of the command log.
std::string command_log_line(std::uint64_t now_ms, std::string_view name);

}  // namespace zarvo::shell
