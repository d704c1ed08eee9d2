#include "media/commands.hpp"

#include "media/media_stream.hpp"
#include "media/media_types.hpp"

namespace zarvo::media {

namespace {
using shell::CommandArgs;
using shell::CommandContext;
using shell::CommandResult;
}  // namespace

void register_media_commands(shell::CommandTable& table, shell::PathResolver resolve_path) {
  table.add_sync("read_media_data_url", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    return shell::to_result(read_media_data_url(args.required_path("path"), args.optional<std::string>("extension")));
  });
  table.add_sync("read_media_data_url_if_under", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    return shell::to_result(read_media_data_url_if_under(
        args.required_path("path"), args.optional<std::string>("extension"), args.required<std::uint64_t>("maxBytes")));
  });
  // Only metadata and a hash of a short text: it stays on the async runtime.
  table.add_async_direct(
      "register_streaming_media_url",
      [resolve = std::move(resolve_path)](const CommandArgs& args, CommandContext&) -> CommandResult {
        return shell::to_result(register_media_stream(args.required_path("path"), resolve));
      });
}

}  // namespace zarvo::media
