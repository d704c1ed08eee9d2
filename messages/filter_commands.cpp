#include "messages/filter_commands.hpp"

#include "messages/filter_options.hpp"
#include "messages/range_counts.hpp"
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
        return
            [path = args.required_path("path"), thread_id = args.required<std::string>("threadId")]() -> CommandResult {
              return shell::to_result(read_thread_members(path, thread_id));
            };
      },
      "Thread members task failed: {}");

  table.add_async(
      "read_message_store_filter_options",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        return [path = args.required_path("path")]() -> CommandResult {
          return shell::to_result(message_filter_options_json(path));
        };
      },
      "Message filter options task failed: {}");

  table.add_async(
      "read_message_store_filter_list",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        return [path = args.required_path("path")]() -> CommandResult {
          return shell::to_result(message_filter_list_json(path));
        };
      },
      "Message filter list task failed: {}");

  table.add_async(
      "count_message_store_in_range",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        return [path = args.required_path("path"), from = args.optional_or<std::string>("fromDate", ""),
                to = args.optional_or<std::string>("toDate", "")]() -> CommandResult {
          return shell::to_result(count_message_store_in_range(path, from, to));
        };
      },
      "Message count worker failed: {}");
}

}  // namespace zarvo::messages
