#include "media/media_file_commands.hpp"

#include "media/local_media.hpp"
#include "media/native_open.hpp"
#include "media/url_media.hpp"

namespace zarvo::media {

using shell::BlockingWork;
using shell::CommandArgs;
using shell::CommandContext;
using shell::CommandResult;
using shell::to_result;

void register_media_file_commands(shell::CommandTable& table) {
  table.add_async(
      "ensure_local_media_path",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        return [local = args.optional_path("localPath"), source = args.optional_path("archiveSource"),
                member = args.optional_path("archiveMember")]() -> CommandResult {
          return to_result(ensure_local_media_path(local, source, member));
        };
      },
      "Media recovery task failed: {}");
  table.add_async(
      "prepare_media_for_native_open",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        NativeOpenRequest request{.local_path = args.optional_path("localPath"),
                                  .archive_source = args.optional_path("archiveSource"),
                                  .archive_member = args.optional_path("archiveMember"),
                                  .source_name = args.optional<std::string>("sourceName"),
                                  .extension = args.optional<std::string>("extension")};
        return [request = std::move(request)]() -> CommandResult {
          return to_result(prepare_media_for_native_open(request));
        };
      },
      "Media open task failed: {}");
  table.add_async(
      "cache_url_media_for_native_open",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        return [url = args.required<std::string>("url"), source_name = args.optional<std::string>("sourceName"),
                extension = args.optional<std::string>("extension")]() -> CommandResult {
          return to_result(cache_url_media_for_native_open(url, source_name, extension));
        };
      },
      "Media cache task failed: {}");
}

}  // namespace zarvo::media
