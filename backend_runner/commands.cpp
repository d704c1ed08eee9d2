#include "backend_runner/commands.hpp"

#include "backend_runner/hashing_stop.hpp"
#include "backend_runner/interrupted_parses.hpp"
#include "backend_runner/parse_checkpoint.hpp"
#include "backend_runner/parse_jobs.hpp"
#include "backend_runner/running_parse.hpp"
#include "backend_runner/session_snapshot.hpp"
#include "backend_runner/tasks.hpp"
#include "platform/desktop/user_dirs.hpp"

namespace zarvo::backend_runner {

namespace {
using shell::BlockingWork;
using shell::CommandArgs;
using shell::CommandContext;
using shell::CommandResult;
using shell::Reply;
using shell::to_result;

ParseOptions read_parse_options(const CommandArgs& args) {
  ParseOptions options;
  options.path = args.required_path("path");
  options.zip_password = args.optional<std::string>("zipPassword");
  options.force_reparse = args.optional_or<bool>("forceReparse", false);
  options.skip_encrypted = args.optional_or<bool>("skipEncrypted", false);
  options.mobile_parse_categories = args.optional<std::vector<std::string>>("mobileParseCategories");
  options.meta_media_scope = args.optional<std::string>("metaMediaScope");
  options.provider = args.optional<std::string>("provider");
  return options;
}

void register_recovery_commands(shell::CommandTable& table) {
  table.add_async(
      "read_parse_checkpoint",
      [](const CommandArgs&, CommandContext&) -> BlockingWork {
        return []() -> CommandResult {
          auto bytes = read_parse_checkpoint();
          if (!bytes) return std::unexpected(std::move(bytes.error()));
          return Reply::binary(std::move(*bytes));
        };
      },
      "Parse recovery task failed: {}");
  table.add_sync("read_parse_checkpoint_metadata",
                 [](const CommandArgs&, CommandContext&) { return to_result(read_parse_checkpoint_metadata()); });
  table.add_sync("clear_parse_checkpoint",
                 [](const CommandArgs&, CommandContext&) { return to_result(clear_parse_checkpoint()); });

  table.add_sync("write_session_snapshot", [](const CommandArgs& args, CommandContext&) {
    return to_result(write_session_snapshot(args.required<std::string>("content")));
  });
  table.add_sync("read_session_snapshot",
                 [](const CommandArgs&, CommandContext&) { return to_result(read_session_snapshot()); });
  table.add_sync("clear_session_snapshot",
                 [](const CommandArgs&, CommandContext&) { return to_result(clear_session_snapshot()); });

  // The back end keeps its interrupted parses in the temporary folder it is
  // given, which is the program's private one.
  // The work of a parse still running is no parse cut short, and resuming
  // one would end that parse.
  table.add_sync("read_interrupted_parse", [](const CommandArgs&, CommandContext&) -> CommandResult {
    if (!running_parse_state().is_null()) return std::unexpected(std::string(kNoInterruptedParse));
    return to_result(read_interrupted_parse(desktop::temp_dir()));
  });
  table.add_sync("discard_interrupted_parse", [](const CommandArgs& args, CommandContext&) {
    return to_result(discard_interrupted_parse(desktop::temp_dir(), args.required_path("checkpointPath")));
  });
  table.add_sync("discard_all_interrupted_parses", [](const CommandArgs&, CommandContext&) {
    return to_result(discard_all_interrupted_parses(desktop::temp_dir()));
  });
}
}  // namespace

void register_backend_runner_commands(shell::CommandTable& table, ParseStoreFinisher finish_stores) {
  table.add_sync("cancel_parse",
                 [](const CommandArgs&, CommandContext&) { return to_result(cancel_backend_task("parse")); });
  table.add_sync("cancel_export", [](const CommandArgs&, CommandContext&) {
    // One cancel for both steps of a case export: the media hashing and
    // then the export child.
    media_hashing_stop_request.exchange(true);
    return to_result(cancel_backend_task("export"));
  });

  table.add_async(
      "parse_workbook",
      [finish_stores](const CommandArgs& args, CommandContext& context) -> BlockingWork {
        ParseOptions options = read_parse_options(args);
        auto backend_args = parse_backend_args(options);
        if (!backend_args) return [error = backend_args.error()]() -> CommandResult { return std::unexpected(error); };
        return [events = context.events, options = std::move(options), backend_args = std::move(*backend_args),
                finish_stores] {
          RunningParse running(*events, options.path);
          auto result = parse_workbook(running, LaunchSearch::program(), options, backend_args, finish_stores);
          running.finish(result);
          return to_result(std::move(result));
        };
      },
      "Failed to join parse task: {}");
  // A page loaded again while a parse runs takes it up from here.
  table.add_sync("running_parse",
                 [](const CommandArgs&, CommandContext&) -> CommandResult { return Reply{running_parse_state()}; });
  table.add_async(
      "join_parse",
      [](const CommandArgs&, CommandContext&) -> BlockingWork {
        return [] { return to_result(join_running_parse()); };
      },
      "Failed to join parse task: {}");
  table.add_async(
      "batch_search_columns",
      [](const CommandArgs& args, CommandContext& context) -> BlockingWork {
        return [events = context.events, paths = args.required_path<std::vector<std::string>>("paths")] {
          return to_result(batch_search_columns(*events, LaunchSearch::program(), paths));
        };
      },
      "Failed to read the batch search's columns: {}");
  table.add_async(
      "save_batch_search_layout",
      [](const CommandArgs& args, CommandContext& context) -> BlockingWork {
        return [events = context.events, layout = args.required<std::string>("layout")] {
          return to_result(save_batch_search_layout(*events, LaunchSearch::program(), layout));
        };
      },
      "Failed to keep the batch search layout: {}");
  table.add_async(
      "parse_job_requires_media_choice",
      [](const CommandArgs& args, CommandContext& context) -> BlockingWork {
        return [events = context.events, paths = args.required_path<std::vector<std::string>>("paths")] {
          return to_result(parse_job_requires_media_choice(*events, LaunchSearch::program(), paths));
        };
      },
      "Failed to inspect parse job: {}");
  table.add_async("parse_space", [](const CommandArgs& args, CommandContext&) -> BlockingWork {
    return [stores = args.required_path<std::vector<std::string>>("stores")]() -> CommandResult {
      return Reply{json(parse_space(stores))};
    };
  });
  register_recovery_commands(table);
}

}  // namespace zarvo::backend_runner
