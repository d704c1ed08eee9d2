#include "sources/commands.hpp"

#include "sources/relocations.hpp"
#include "sources/unpacked_copies.hpp"

namespace zarvo::sources {

namespace {
using shell::BlockingWork;
using shell::CommandArgs;
using shell::CommandContext;
using shell::CommandResult;
using shell::Reply;
using shell::to_result;
}  // namespace

void register_sources_commands(shell::CommandTable& table, SystemOpener open_with_system) {
  table.add_sync("set_source_relocations", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    set_source_relocations(args.required<std::vector<SourceRelocation>>("relocations"));
    return Reply{};
  });
  table.add_async("unpacked_copies_missing", [](const CommandArgs& args, CommandContext&) -> BlockingWork {
    return [paths = args.required<std::vector<std::string>>("paths")]() -> CommandResult {
      return Reply{json(json_text(json(find_missing_unpacked_copies(paths))))};
    };
  });
  table.add_sync("open_provenance_source",
                 [open = std::move(open_with_system)](const CommandArgs& args, CommandContext&) -> CommandResult {
                   auto file_name = args.required<std::string>("fileName");
                   auto source_paths = args.required<std::vector<std::string>>("sourcePaths");
                   return to_result(open_provenance_source(file_name, source_paths, open));
                 });
}

}  // namespace zarvo::sources
