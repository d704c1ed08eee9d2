/*
 * Binds two command names to their handlers: `tower_dump` reads its arguments first and returns a
 * closure that does the work later, while `lookup_imei_tac` returns its answer directly.
 */
#include "cellular/tower_dump/commands.hpp"

#include <string>

#include "cellular/tower_dump/actions.hpp"
#include "cellular/tower_dump/tac_lookup.hpp"

namespace zarvo::tower_dump {

using shell::BlockingWork;
using shell::CommandArgs;
using shell::CommandContext;
using shell::CommandResult;

void register_tower_dump_commands(shell::CommandTable& table) {
  table.add_async(
      "tower_dump",
      [](const CommandArgs& args, CommandContext& context) -> BlockingWork {
        std::string action = args.required<std::string>("action");
        // Any JSON value, null included, is the action's to judge.
        const auto given = args.object().find("args");
        // `required` is reached only when the key is absent; a null that was given is passed on.
        json action_args = given != args.object().end() ? *given : args.required<json>("args");
        // The closure owns what it uses, since the references to `args` and `context` may be gone
        // when it runs.
        return [events = context.events, action = std::move(action), action_args = std::move(action_args)] {
          BackendAccess backend{*events, backend_runner::LaunchSearch::program()};
          return tower_dump_dispatch(backend, action, action_args);
        };
      },
      "Tower dump worker failed: {}");

  table.add_sync("lookup_imei_tac", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    // The loader is passed as a function, so loading the table is left to lookup_tac.
    auto lookup = lookup_tac(args.required<std::string>("tac"), program_tac_slot(),
                             [] { return load_tac_table(TacSearch::program()); });
    if (!lookup) return std::unexpected(std::move(lookup.error()));
    return tac_lookup_json(*lookup);
  });
}

}  // namespace zarvo::tower_dump
