#include "support/commands.hpp"

#include "platform/text/utf8.hpp"
#include "shell/logs/logs.hpp"
#include "shell/window_watch/page_watchdog.hpp"
#include "support/process_memory.hpp"
#include "support/support_bundle.hpp"

namespace zarvo::support {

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
}

}  // namespace zarvo::support
