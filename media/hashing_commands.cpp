#include "media/hashing_commands.hpp"

#include "backend_runner/hashing_stop.hpp"
#include "media/media_hashing.hpp"

namespace zarvo::media {

namespace {

using shell::BlockingWork;
using shell::CommandArgs;
using shell::CommandContext;
using shell::CommandResult;

}  // namespace

void register_media_hashing_commands(shell::CommandTable& table) {
  table.add_async(
      "hash_media_store",
      [](const CommandArgs& args, CommandContext& context) -> BlockingWork {
        std::string path = args.required_path("path");
        const auto algorithms = args.required<std::vector<std::string>>("algorithms");
        std::string kind = args.optional_or<std::string>("kind", "all");
        const bool rehash = args.optional_or<bool>("rehash", false);
        HashProgressTarget progress{.events = context.events, .event = args.optional<std::string>("progressEvent")};
        auto selection = parse_hash_algorithms(algorithms);
        if (!selection) return [error = selection.error()]() -> CommandResult { return std::unexpected(error); };
        // A stop asked for before this run is not meant for it.
        backend_runner::media_hashing_stop_request.store(false, std::memory_order_seq_cst);
        return [path = std::move(path), kind = std::move(kind), selection = *selection, rehash,
                progress = std::move(progress)]() mutable -> CommandResult {
          auto summary = hash_media_items(path, kind, selection, rehash, progress);
          if (!summary) return std::unexpected(std::move(summary.error()));
          return shell::Reply(written_media_hash_summary(*summary));
        };
      },
      "Media hashing task failed: {}");
  table.add_sync("cancel_media_hashing", [](const CommandArgs&, CommandContext&) -> CommandResult {
    backend_runner::media_hashing_stop_request.store(true, std::memory_order_seq_cst);
    return shell::Reply{};
  });
}

}  // namespace zarvo::media
