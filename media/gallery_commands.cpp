#include "media/gallery_commands.hpp"

#include "media/media_associations.hpp"
#include "media/media_hashes.hpp"
#include "media/media_locations.hpp"
#include "media/media_page.hpp"
#include "media/media_stream.hpp"

namespace zarvo::media {

namespace {

using shell::BlockingWork;
using shell::CommandArgs;
using shell::CommandContext;
using shell::CommandResult;

// A thumbnail the store names is registered exactly as stored: it was just
// seen to exist, so nothing is looked for elsewhere.
std::expected<std::string, std::string> register_stored_thumbnail(std::string_view path) {
  return register_media_stream(path, [](std::string_view as_stored) { return std::string(as_stored); });
}

}  // namespace

void register_gallery_commands(shell::CommandTable& table) {
  table.add_sync("read_media_store_page", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    MediaPageRequest request{
        .path = args.required_path("path"),
        .offset = args.required<std::uint64_t>("offset"),
        .limit = args.required<std::uint64_t>("limit"),
        .search = args.optional<std::string>("search"),
        .kind = args.optional<std::string>("kind"),
        .from_date = args.optional<std::string>("fromDate"),
        .to_date = args.optional<std::string>("toDate"),
        .media_ids = args.optional<std::vector<std::string>>("mediaIds"),
        .sort_direction = args.optional<std::string>("sortDirection"),
        .source = args.optional<std::string>("source"),
        .collection = args.optional<std::string>("collection"),
    };
    return shell::to_result(read_media_store_page(request, register_stored_thumbnail));
  });
  table.add_sync("read_media_store_associations", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    return shell::to_result(
        read_media_store_associations(args.required_path("path"), args.required<std::string>("mediaId")));
  });
  table.add_async(
      "read_media_store_locations",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        return [path = args.required_path("path"), limit = args.optional<std::uint64_t>("limit")]() -> CommandResult {
          return shell::to_result(read_media_store_locations(path, limit));
        };
      },
      "Media location read failed: {}");
  table.add_async(
      "read_media_hashes",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        return [path = args.required_path("path"),
                kind = args.optional_or<std::string>("kind", "all")]() -> CommandResult {
          auto rows = read_media_hash_rows(path, kind);
          if (!rows) return std::unexpected(std::move(rows.error()));
          return shell::Reply(written_media_hash_rows(*rows));
        };
      },
      "Media hash read failed: {}");
}

}  // namespace zarvo::media
