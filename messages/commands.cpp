#include "messages/commands.hpp"

#include "messages/conversation_export.hpp"
#include "messages/filter_commands.hpp"
#include "messages/matching_ids.hpp"
#include "messages/message_filter.hpp"
#include "messages/message_page.hpp"
#include "messages/position_commands.hpp"
#include "messages/store_preparation.hpp"

namespace zarvo::messages {

namespace {

using shell::BlockingWork;
using shell::CommandArgs;
using shell::CommandContext;
using shell::CommandResult;

constexpr const char* kWorkerFailure = "Message query worker failed: {}";

// The filter members given one by one at the top level of a call.
MessageListFilter filter_from_args(const CommandArgs& args) {
  using Texts = std::vector<std::string>;
  MessageListFilter f;
  f.search = args.optional<std::string>("search");
  f.app = args.optional<std::string>("app");
  f.thread_id = args.optional<std::string>("threadId");
  f.author = args.optional<std::string>("author");
  f.from_date = args.optional<std::string>("fromDate");
  f.to_date = args.optional<std::string>("toDate");
  f.direction_filter = args.optional<std::string>("directionFilter");
  f.excluded_sections = args.optional<Texts>("excludedSections");
  f.included_categories = args.optional<Texts>("includedCategories");
  f.target_tokens = args.optional<Texts>("targetTokens");
  f.hide_content_missing = args.optional<bool>("hideContentMissing");
  f.search_in = args.optional<Texts>("searchIn");
  return f;
}

// The reader asks whether a store of an older case needs preparing before its
// first page, and prepares it as a job it can follow and cancel.
void register_preparation_commands(shell::CommandTable& table) {
  table.add_async(
      "message_store_needs_preparation",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        return [path = args.required_path("path")]() -> CommandResult {
          auto needed = message_store_needs_preparation(path);
          if (!needed) return std::unexpected(std::move(needed.error()));
          return shell::Reply(json{{"needed", *needed}});
        };
      },
      "Message store check failed: {}");

  table.add_async(
      "prepare_message_store",
      [](const CommandArgs& args, CommandContext& context) -> BlockingWork {
        auto path = args.required_path("path");
        auto job = args.required<std::string>("job");
        return [path = std::move(path), job = std::move(job), events = context.events]() -> CommandResult {
          // The job ends before the answer is sent, so its id has left the
          // cancelled set by the time the caller hears it.
          auto prepared = [&] {
            PreparationJob preparation(job, events);
            return prepare_message_store_file(path, preparation);
          }();
          if (!prepared) return std::unexpected(std::move(prepared.error()));
          return shell::Reply(json{{"ok", true}});
        };
      },
      "Message store preparation failed: {}");

  table.add_sync("cancel_message_store_preparation", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    cancelled_preparation_jobs().add(args.required<std::string>("job"));
    return shell::Reply{};
  });
}

}  // namespace

void register_messages_commands(shell::CommandTable& table) {
  table.add_async(
      "read_message_store_page",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        auto path = args.required_path("path");
        auto metadata_path = args.optional_path_or<std::string>("metadataPath", "");
        auto offset = args.required<std::uint64_t>("offset");
        auto limit = args.required<std::uint64_t>("limit");
        auto reverse = args.optional_or<bool>("reverse", false);
        auto total = args.optional<std::uint64_t>("total");
        auto request = make_message_page_request(std::move(path), metadata_path, offset, limit, reverse, total,
                                                 filter_from_args(args));
        return
            [request = std::move(request)]() -> CommandResult { return shell::to_result(read_message_page(request)); };
      },
      kWorkerFailure);

  table.add_async(
      "read_message_store_matching_ids",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        auto path = args.required_path("path");
        auto metadata_path = args.optional_path_or<std::string>("metadataPath", "");
        auto limit = args.optional<std::uint64_t>("limit");
        auto reverse = args.optional_or<bool>("reverse", false);
        auto request =
            make_matching_ids_request(std::move(path), metadata_path, limit, reverse, filter_from_args(args));
        return [request = std::move(request)]() -> CommandResult {
          return shell::to_result(read_matching_message_ids(request));
        };
      },
      kWorkerFailure);

  register_preparation_commands(table);
  register_filter_commands(table);
  register_conversation_export_command(table);
  register_position_commands(table);
}

}  // namespace zarvo::messages
