#include "cellular/cell_site_db/commands.hpp"

#include "cellular/cell_site_db/dispatch.hpp"

namespace zarvo::cell_site_db {

void register_cell_site_db_commands(shell::CommandTable& table) {
  table.add_async(
      "cell_site_db", [](const shell::CommandArgs& args, shell::CommandContext& context) -> shell::BlockingWork {
        auto action = args.required<std::string>("action");
        // `args` must be given, but null stands for no arguments, where the
        // shell's reader would take it as missing.
        const json& object = args.object();
        json request = object.is_object() && object.contains("args") ? object.at("args") : args.required<json>("args");
        // The jobs it launches keep the events' sink for their progress.
        return [action = std::move(action), request = std::move(request),
                events = context.events]() -> shell::CommandResult {
          return shell::to_result(cell_site_db_dispatch(events, action, request));
        };
      });
}

}  // namespace zarvo::cell_site_db
