#include "sources/commands.hpp"

#include <fmt/format.h>

#include "backend_runner/tasks.hpp"
#include "shell/folders/app_dirs.hpp"
#include "shell/logs/logs.hpp"
#include "shell/folders/saved_projects_dir.hpp"
#include "sources/relocations.hpp"
#include "sources/renamed_source.hpp"
#include "sources/return_files.hpp"
#include "sources/store_copies.hpp"
#include "sources/unpacked_copies.hpp"

namespace zarvo::sources {

namespace {
using shell::BlockingWork;
using shell::CommandArgs;
using shell::CommandContext;
using shell::CommandResult;
using shell::Reply;
}  // namespace

void register_sources_commands(shell::CommandTable& table, SystemOpener open_with_system) {
  table.add_sync("set_source_relocations", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    set_source_relocations(args.required_path<std::vector<SourceRelocation>>("relocations"));
    return Reply{};
  });
  table.add_async("unpacked_copies_missing", [](const CommandArgs& args, CommandContext&) -> BlockingWork {
    return [paths = args.required_path<std::vector<std::string>>("paths")]() -> CommandResult {
      return Reply{json(json_text(json(find_missing_unpacked_copies(paths))))};
    };
  });
  table.add_async("find_return_files", [](const CommandArgs& args, CommandContext&) -> BlockingWork {
    return [folder = args.required_path("folder"), lost = args.required_path("lost"),
            files = args.required_path<std::vector<std::string>>("files")]() -> CommandResult {
      const ReturnFilesFound found = find_return_files(folder, lost, files);
      json found_json = json::array();
      for (const auto& path : found.found) found_json.push_back(path ? json(*path) : json(nullptr));
      return Reply{json{{"found", std::move(found_json)},
                        {"root", found.root ? json(*found.root) : json(nullptr)},
                        {"unopened", found.unopened}}};
    };
  });
  table.add_async("returns_holding_files", [](const CommandArgs& args, CommandContext&) -> BlockingWork {
    return [roots = args.required_path<std::vector<std::string>>("roots"),
            profiles = args.required_path<std::vector<std::vector<std::string>>>("profiles")]() -> CommandResult {
      return Reply{json(returns_holding_files(roots, profiles))};
    };
  });
  table.add_async("find_renamed_source", [](const CommandArgs& args, CommandContext&) -> BlockingWork {
    return [root = args.required_path("root"), relative = args.required_path<std::vector<std::string>>("relative"),
            max_depth = args.optional<std::uint64_t>("maxDepth").value_or(5)]() -> CommandResult {
      const auto found = find_renamed_source(root, relative, max_depth);
      return Reply{found ? json(*found) : json(nullptr)};
    };
  });
  table.add_async("remove_superseded_store_copies", [](const CommandArgs& args, CommandContext&) -> BlockingWork {
    StoreCopyRequest request{
        args.required_path<std::vector<std::string>>("inUse"), args.optional<bool>("dryRun").value_or(false),
        args.optional<bool>("discardUnfinished").value_or(false),
        args.optional_path<std::vector<std::string>>("released").value_or(std::vector<std::string>{})};
    return [request = std::move(request)]() -> CommandResult {
      const std::filesystem::path& data = shell::data_dir();
      // A running parse is still writing its stores.
      if (data.empty() || backend_runner::backend_task_running("parse"))
        return Reply{json(json_text(json{{"skipped", true}}))};
      auto saved = shell::saved_projects_dir();
      if (!saved) return std::unexpected(saved.error());
      auto summary =
          prune_store_copies(data, *saved, request, std::chrono::seconds(900), std::chrono::system_clock::now());
      if (!summary) return std::unexpected(summary.error());
      return Reply{json(json_text(json(*summary)))};
    };
  });
  // The reply is the path opened, as a bare text; a member whose checksum does
  // not match answers {"path", "warning"} instead, so callers that read the
  // path alone keep working for every sound file, and the warning also goes
  // to the error log.
  table.add_sync("open_provenance_source",
                 [open = std::move(open_with_system)](const CommandArgs& args, CommandContext&) -> CommandResult {
                   auto file_name = args.required_path("fileName");
                   auto source_paths = args.required_path<std::vector<std::string>>("sourcePaths");
                   auto opened = open_provenance_source(file_name, source_paths, open);
                   if (!opened) return std::unexpected(opened.error());
                   if (!opened->warning) return Reply{json(opened->path)};
                   shell::append_error_record(
                       "command", "command open_provenance_source",
                       fmt::format("{} Source {}, opened as {}", *opened->warning, file_name, opened->path));
                   return Reply{json{{"path", opened->path}, {"warning", *opened->warning}}};
                 });
}

}  // namespace zarvo::sources
