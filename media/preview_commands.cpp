#include "media/preview_commands.hpp"

#include "media/preview_cache.hpp"
#include "media/previews.hpp"

namespace zarvo::media {

using shell::BlockingWork;
using shell::CommandArgs;
using shell::CommandContext;
using shell::CommandResult;
using shell::to_result;

void register_preview_commands(shell::CommandTable& table) {
  table.add_async(
      "create_image_thumbnail_for_preview",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        return [path = args.required<std::string>("path")]() -> CommandResult {
          return to_result(make_image_preview(path, ImagePreviewKind::thumbnail));
        };
      },
      "Failed to join image thumbnail task: {}");
  table.add_async(
      "create_image_for_review",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        const ImagePreviewKind kind =
            args.optional_or("fullResolution", false) ? ImagePreviewKind::review_full : ImagePreviewKind::review_screen;
        return [path = args.required<std::string>("path"), kind]() -> CommandResult {
          return to_result(make_image_preview(path, kind));
        };
      },
      "{}");
  table.add_async(
      "create_video_thumbnail_for_preview",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        return [path = args.required<std::string>("path")]() -> CommandResult {
          return to_result(make_video_thumbnail(path));
        };
      },
      "Failed to join video thumbnail task: {}");
  table.add_async(
      "transcode_media_for_playback",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        return [path = args.required<std::string>("path")]() -> CommandResult {
          return to_result(make_playback_copy(path));
        };
      },
      "Failed to join media transcode task: {}");
  table.add_sync("clear_media_temp_cache",
                 [](const CommandArgs&, CommandContext&) { return to_result(clear_media_temp_cache()); });
}

}  // namespace zarvo::media
