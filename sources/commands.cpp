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
}  // namespace

void register_sources_commands(shell::CommandTable& table) {
  table.add_sync("set_source_relocations", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    set_source_relocations(args.required<std::vector<SourceRelocation>>("relocations"));
    return Reply{};
  });
  table.add_async("unpacked_copies_missing", [](const CommandArgs& args, CommandContext&) -> BlockingWork {
    return [paths = args.required<std::vector<std::string>>("paths")]() -> CommandResult {
      return Reply{json(json_text(json(find_missing_unpacked_copies(paths))))};
    };
  });
}

}  // namespace zarvo::sources
