#include "support/commands.hpp"

#include <fmt/format.h>

#include "platform/text/utf8.hpp"
#include "shell/folders/app_info.hpp"
#include "shell/logs/logs.hpp"
#include "shell/window_watch/page_watchdog.hpp"
#include "support/process_memory.hpp"
#include "support/support_bundle.hpp"
#include "updates/update_check.hpp"
#include "updates/updates.hpp"

namespace zarvo::support {

using shell::BlockingWork;
using shell::CommandArgs;
using shell::CommandContext;
using shell::CommandResult;
using shell::Reply;
using shell::to_result;

namespace {
constexpr std::size_t kContextChars = 200;

// A required argument that may hold any JSON value, null included.
json required_value(const CommandArgs& args, std::string_view key) {
  const json& object = args.object();
  if (object.is_object()) {
    if (auto it = object.find(key); it != object.end()) return *it;
  }
  throw shell::ArgumentError(shell::missing_key_text(args.command(), key));
}

constexpr const char* kProgressEvent = "update-download-progress";
}  // namespace

void register_support_commands(shell::CommandTable& table) {
  table.add_sync("append_error_log", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    auto source = args.required<std::string>("source");
    auto context = args.required<std::string>("context");
    auto message = args.required<std::string>("message");
    // Only the front end's own reports of rejected commands keep the
    // "command" source; whatever else it names is filed as "window".
    shell::append_error_record(source == "command" ? "command" : "window",
                               text::utf8_prefix_chars(context, kContextChars), message);
    return Reply{};
  });
  table.add_sync("append_frontend_diagnostic", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    auto written = shell::write_frontend_diagnostic(args.required<std::string>("line"));
    if (!written) return std::unexpected(written.error());
    return Reply{};
  });
  table.add_sync("get_process_memory_snapshot", [](const CommandArgs&, CommandContext&) -> CommandResult {
    return to_result(sample_process_memory());
  });
  table.add_sync("append_process_memory_snapshot", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    return to_result(append_process_memory_snapshot(args.required<std::string>("modalStateJson")));
  });
  // In its own task from start to end: the bundle is short work and must not
  // wait behind long jobs on the blocking pool.
  table.add_async_direct("save_support_log", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    const auto destination = args.required_path<std::string>("destination");
    const auto note = args.required<std::string>("note");
    const bool hide_names = args.required<bool>("hideNames");
    const json case_summary = required_value(args, "caseSummary");
    const json settings = required_value(args, "settings");
    return to_result(write_support_bundle(destination, note, hide_names, case_summary, settings));
  });

  // The check never fails as a command: even its worker's failure is an answer.
  table.add_async("check_for_update", [](const CommandArgs&, CommandContext&) -> BlockingWork {
    return []() -> CommandResult {
      try {
        return Reply{updates::written_update_check(updates::check_for_update(shell::kAppVersion))};
      } catch (const std::exception& e) {
        shell::append_error_record("panic", "command check_for_update", e.what());
        return Reply{updates::written_update_check(
            updates::failed_update_check(shell::kAppVersion, fmt::format("The update check stopped: {}", e.what())))};
      }
    };
  });
  table.add_async(
      "download_update",
      [](const CommandArgs& args, CommandContext& context) -> BlockingWork {
        updates::DownloadRequest request{args.required<std::string>("url"), args.required<std::string>("version"),
                                         args.required<std::string>("expectedSha256"),
                                         args.required<std::uint64_t>("sizeBytes")};
        return [request = std::move(request), events = context.events]() -> CommandResult {
          const updates::ProgressEmitter emit = [&](std::uint64_t received, std::uint64_t total,
                                                    std::string_view stage) {
            if (!events) return;
            try {
              events->emit(kProgressEvent, json{{"received", received}, {"stage", stage}, {"total", total}});
            } catch (const std::exception&) {
              // The download goes on whether or not the page hears of it.
            }
          };
          auto path = updates::download_update(request, emit);
          if (!path) return std::unexpected(path.error());
          return Reply{json(text::utf8_lossy(path->string()))};
        };
      },
      "The download stopped: {}");
  // Holds the dispatcher's thread for the installer's start, then ends the
  // program so the package can replace it.
  table.add_sync_ending_program("install_update", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    return shell::to_result(updates::install_update(args.required_path<std::string>("installerPath"),
                                                    args.required<std::string>("expectedSha256")));
  });
}

}  // namespace zarvo::support
