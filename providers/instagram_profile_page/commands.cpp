/*
 * Connects four shell commands to the Instagram session, sign-in and lookup functions. The
 * handlers turn a std::expected into a CommandResult: an error passes through as its text, a
 * success becomes a Reply with JSON or an empty one. The lookup hands back a job to be run later,
 * while the other three finish their work inside the handler.
 */
#include "providers/instagram_profile_page/commands.hpp"

#include "platform/text/utf8.hpp"
#include "providers/instagram_login_window.hpp"
#include "providers/instagram_profile_page/lookup.hpp"
#include "providers/instagram_session.hpp"

namespace zarvo::providers {

using shell::CommandArgs;
using shell::CommandContext;
using shell::CommandResult;

namespace {

InstagramLoginDeps login_deps(CommandContext& context) {
  return InstagramLoginDeps{installed_instagram_login_shell(), steady_watch_clock(), context.events};
}

CommandResult null_or_error(std::expected<void, std::string> done) {
  if (!done) return std::unexpected(done.error());
  return shell::Reply{};
}

}  // namespace

void register_instagram_commands(shell::CommandTable& table) {
  table.add_sync("instagram_session_status", [](const CommandArgs&, CommandContext&) -> CommandResult {
    auto status = instagram_session_status();
    if (!status) return std::unexpected(status.error());
    return shell::Reply{shell::WrittenJson{std::move(*status)}};
  });
  table.add_async_direct("open_instagram_login", [](const CommandArgs&, CommandContext& context) {
    return null_or_error(open_instagram_login(login_deps(context)));
  });
  table.add_async_direct("sign_out_instagram", [](const CommandArgs&, CommandContext& context) {
    return null_or_error(sign_out_instagram(login_deps(context)));
  });
  table.add_async(
      "lookup_instagram_profile",
      [](const CommandArgs& args, CommandContext&) -> shell::BlockingWork {
        // The ID is read from args while the handler still runs and is copied into the job,
        // because args is only a reference and the job runs later.
        return [profile_id = args.required<std::string>("profileId")]() -> CommandResult {
          auto reply = lookup_instagram_page(text::trim_unicode_whitespace(profile_id));
          if (!reply) return std::unexpected(reply.error());
          // Wrapping the text in json makes one JSON string value, so the caller receives the
          // lookup's JSON as a string, not as an object.
          return shell::Reply{json(std::move(*reply))};
        };
      },
      "Failed to join Instagram lookup task: {}");
}

}  // namespace zarvo::providers
