#include "messages/position_commands.hpp"

#include "messages/context_window.hpp"
#include "messages/filtered_positions.hpp"
#include "messages/list_position.hpp"
#include "messages/message_positions.hpp"
#include "messages/messages_by_ids.hpp"

namespace zarvo::messages {

namespace {

using shell::BlockingWork;
using shell::CommandArgs;
using shell::CommandContext;
using shell::CommandResult;

constexpr const char* kWorkerFailure = "Evidence read worker failed: {}";

std::string text_or_empty(const CommandArgs& args, std::string_view key) {
  return args.optional_or<std::string>(key, "");
}

bool flag(const CommandArgs& args, std::string_view key) { return args.optional_or<bool>(key, false); }

}  // namespace

void register_position_commands(shell::CommandTable& table) {
  table.add_async(
      "read_message_store_position_by_id",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        auto path = args.required_path("path");
        auto id = args.required<std::string>("id");
        const bool reverse = flag(args, "reverse");
        return [path = std::move(path), id = std::move(id), reverse]() -> CommandResult {
          return shell::to_result(read_position_by_id(path, id, reverse));
        };
      },
      kWorkerFailure);

  table.add_async(
      "read_message_store_position_by_identity",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        auto path = args.required_path("path");
        MessageIdentity identity;
        identity.id = args.required<std::string>("id");
        identity.sent = args.required<std::string>("sent");
        identity.author = text_or_empty(args, "author");
        identity.body = text_or_empty(args, "body");
        identity.thread_id = text_or_empty(args, "threadId");
        identity.store_index = args.optional<std::uint64_t>("storeIndex");
        const bool reverse = flag(args, "reverse");
        return [path = std::move(path), identity = std::move(identity), reverse]() -> CommandResult {
          return shell::to_result(read_position_by_identity(path, identity, reverse));
        };
      },
      kWorkerFailure);

  table.add_async(
      "read_message_store_position_by_timestamp",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        auto path = args.required_path("path");
        auto sent = args.required<std::string>("sent");
        const bool reverse = flag(args, "reverse");
        return [path = std::move(path), sent = std::move(sent), reverse]() -> CommandResult {
          return shell::to_result(read_position_by_timestamp(path, sent, reverse));
        };
      },
      kWorkerFailure);

  table.add_async(
      "read_message_store_context_by_id",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        ContextRequest request;
        request.path = args.required_path("path");
        request.identity.id = args.required<std::string>("id");
        request.identity.sent = text_or_empty(args, "sent");
        request.identity.author = text_or_empty(args, "author");
        request.identity.body = text_or_empty(args, "body");
        request.identity.store_index = args.optional<std::uint64_t>("storeIndex");
        request.identity.thread_id = text_or_empty(args, "threadId");
        request.before = args.optional<std::uint64_t>("before");
        request.after = args.optional<std::uint64_t>("after");
        request.reverse = flag(args, "reverse");
        return [request = std::move(request)]() -> CommandResult {
          return shell::to_result(read_context_window(request));
        };
      },
      kWorkerFailure);

  table.add_async(
      "read_message_store_filtered_position_by_identity",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        FilteredIdentityRequest request;
        request.path = args.required_path("path");
        request.target.id = args.required<std::string>("id");
        request.target.sent = args.required<std::string>("sent");
        request.target.author = text_or_empty(args, "author");
        request.target.body = text_or_empty(args, "body");
        request.target.thread_id = text_or_empty(args, "targetThreadId");
        request.target.store_index = args.optional<std::uint64_t>("storeIndex");
        request.reverse = flag(args, "reverse");
        request.narrowing.app = text_or_empty(args, "app");
        request.narrowing.thread_id = text_or_empty(args, "threadId");
        request.narrowing.author = text_or_empty(args, "party");
        request.narrowing.hide_content_missing = flag(args, "hideContentMissing");
        request.from_date = text_or_empty(args, "fromDate");
        request.to_date = text_or_empty(args, "toDate");
        return [request = std::move(request)]() -> CommandResult {
          return shell::to_result(read_filtered_position_by_identity(request));
        };
      },
      kWorkerFailure);

  table.add_async(
      "read_message_store_filtered_position_by_timestamp",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        FilteredTimestampRequest request;
        request.path = args.required_path("path");
        request.sent = args.required<std::string>("sent");
        request.reverse = flag(args, "reverse");
        request.narrowing.app = text_or_empty(args, "app");
        request.narrowing.thread_id = text_or_empty(args, "threadId");
        request.narrowing.author = text_or_empty(args, "author");
        request.narrowing.hide_content_missing = flag(args, "hideContentMissing");
        return [request = std::move(request)]() -> CommandResult {
          return shell::to_result(read_filtered_position_by_timestamp(request));
        };
      },
      kWorkerFailure);

  table.add_async(
      "read_message_store_messages_by_ids",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        auto path = args.required_path("path");
        auto ids = args.required<std::vector<std::string>>("ids");
        return [path = std::move(path), ids = std::move(ids)]() -> CommandResult {
          return shell::to_result(read_messages_by_ids(path, ids));
        };
      },
      kWorkerFailure);

  table.add_async(
      "read_message_store_list_position",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        auto path = args.required_path("path");
        auto filter = args.required<MessageListFilter>("filter");
        const bool reverse = flag(args, "reverse");
        auto ids = args.required<std::vector<std::string>>("ids");
        return [path = std::move(path), filter = std::move(filter), reverse, ids = std::move(ids)]() -> CommandResult {
          return shell::to_result(sqlite_list_position(path, filter, reverse, ids));
        };
      },
      kWorkerFailure);
}

}  // namespace zarvo::messages
