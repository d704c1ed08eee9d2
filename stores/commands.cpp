#include "stores/commands.hpp"

#include "stores/case_store.hpp"
#include "stores/merge_emails.hpp"
#include "stores/merge_media.hpp"
#include "stores/merge_messages.hpp"
#include "stores/merge_records.hpp"
#include "stores/record_pages.hpp"
#include "stores/record_range.hpp"

namespace zarvo::stores {

using shell::BlockingWork;
using shell::CommandArgs;
using shell::CommandContext;
using shell::CommandResult;
using shell::Reply;

namespace {

using MergeFunction = MergeReply (*)(const std::string&, const std::string&);

// A merge is long database work: it runs on the blocking pool, so that the
// runtime's few workers stay free for the short checks.
void add_merge(shell::CommandTable& table, std::string name, MergeFunction merge) {
  table.add_async(std::move(name), [merge](const CommandArgs& args, CommandContext&) -> BlockingWork {
    auto existing = args.required_path("existingPath");
    auto incoming = args.required_path("incomingPath");
    return [merge, existing = std::move(existing), incoming = std::move(incoming)]() -> CommandResult {
      return shell::to_result(merge(existing, incoming));
    };
  });
}

}  // namespace

void register_stores_commands(shell::CommandTable& table) {
  // Cheap enough to answer on the runtime: it opens only small stores.
  table.add_async_direct("store_present", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    return Reply{json(store_file_present(args.required_path("path")))};
  });

  table.add_sync("read_record_store_page", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    auto path = args.required_path("path");
    auto offset = args.required<std::uint64_t>("offset");
    auto limit = args.required<std::uint64_t>("limit");
    auto bucket = args.optional<std::string>("bucket");
    return shell::to_result(read_record_store_page(path, offset, limit, bucket));
  });

  table.add_sync("record_store_owner_keys", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    return Reply{json(record_store_owner_keys(args.required_path<std::vector<std::string>>("paths")))};
  });

  table.add_async(
      "count_record_stores_in_range",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        auto paths = args.required_path<std::vector<std::string>>("paths");
        auto from = args.optional_or<std::string>("fromDate", "");
        auto to = args.optional_or<std::string>("toDate", "");
        return [paths = std::move(paths), from = std::move(from), to = std::move(to)]() -> CommandResult {
          return Reply{json(count_record_stores_in_range(paths, from, to))};
        };
      },
      "Record count worker failed: {}");

  add_merge(table, "merge_record_stores", merge_record_stores);
  add_merge(table, "merge_ip_log_stores", merge_ip_log_stores);
  add_merge(table, "merge_message_stores", merge_message_stores);
  add_merge(table, "merge_email_stores", merge_email_stores);
  add_merge(table, "merge_media_stores", merge_media_stores);
}

}  // namespace zarvo::stores
