#include "providers/apple_warrant_download/commands.hpp"

#include "providers/apple_warrant_download/destination_check.hpp"
#include "providers/apple_warrant_download/progress.hpp"

namespace zarvo::providers {

void register_apple_download_commands(shell::CommandTable& table) {
  table.add_sync("cancel_apple_warrant_download", [](const shell::CommandArgs&, shell::CommandContext&) {
    cancel_apple_warrant_download();
    return shell::CommandResult(shell::Reply{});
  });
  table.add_sync("check_apple_download_destination", [](const shell::CommandArgs& args, shell::CommandContext&) {
    return shell::CommandResult(
        shell::Reply{check_apple_download_destination(args.required_path<std::string>("destination"))});
  });
}

}  // namespace zarvo::providers
