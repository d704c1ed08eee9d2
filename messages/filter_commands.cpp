#include "messages/filter_commands.hpp"

#include "messages/thread_members.hpp"

namespace zarvo::messages {

using shell::BlockingWork;
using shell::CommandArgs;
using shell::CommandContext;
using shell::CommandResult;

void register_filter_commands(shell::CommandTable& table) {
  table.add_async(
      "read_message_store_thread_members",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        return [path = args.required<std::string>("path"),
                thread_id = args.required<std::string>("threadId")]() -> CommandResult {
          return shell::to_result(read_thread_members(path, thread_id));
        };
      },
      "Thread members task failed: {}");
}

}  // namespace zarvo::messages
