#include "shell/files/commands.hpp"

#include "shell/files/file_commands.hpp"
#include "shell/files/screenshots.hpp"
#include "shell/files/window_capture.hpp"

namespace zarvo::shell {

void register_shell_commands(CommandTable& table, PathResolver resolve_path) {
  table.add_sync("path_exists", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    return Reply{json(path_exists(args.required_path("path")))};
  });
  table.add_sync("read_text_file", [](const CommandArgs& args, CommandContext&) {
    return to_result(read_text_file(args.required_path("path")));
  });
  table.add_sync("write_text_file", [](const CommandArgs& args, CommandContext&) {
    auto path = args.required_path("path");
    auto content = args.required<std::string>("content");
    return to_result(write_text_file(path, content));
  });
  table.add_sync("write_data_url_file", [](const CommandArgs& args, CommandContext&) {
    auto path = args.required_path("path");
    auto data_url = args.required<std::string>("dataUrl");
    return to_result(write_data_url_file(path, data_url));
  });
  table.add_async(
      "path_size_bytes",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        return [path = args.required_path("path")] { return to_result(path_size_bytes(path)); };
      },
      "Failed to measure path size: {}");
  table.add_sync("create_temp_screenshot_path",
                 [](const CommandArgs&, CommandContext&) { return to_result(create_temp_screenshot_path()); });
  table.add_sync("remove_temp_screenshot", [](const CommandArgs& args, CommandContext&) {
    return to_result(remove_temp_screenshot(args.required_path("path")));
  });
  table.add_sync("capture_window_rect_png", [](const CommandArgs& args, CommandContext& context) {
    auto path = args.required_path("path");
    CssRect rect{args.required<double>("x"), args.required<double>("y"), args.required<double>("width"),
                 args.required<double>("height"), args.required<double>("scaleFactor")};
    return to_result(capture_window_rect_png(context.window.get(), path, rect));
  });
  // Recovering a path from an archive may take a while, so the opening runs on
  // the blocking pool rather than holding one of the runtime's workers.
  table.add_async("open_with_system", [resolve_path](const CommandArgs& args, CommandContext&) -> BlockingWork {
    return [target = args.required_path("target"), resolve_path] {
      // {"revealed": true} when a file that would run was shown in its folder instead.
      auto outcome = open_target_with_system(target, resolve_path);
      if (!outcome) return CommandResult(std::unexpected(std::move(outcome.error())));
      return CommandResult(Reply{json{{"revealed", *outcome == OpenOutcome::revealed}}});
    };
  });
}

}  // namespace zarvo::shell
