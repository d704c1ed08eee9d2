#include "messages/conversation_export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "backend_runner/runner.hpp"
#include "platform/desktop/user_dirs.hpp"

namespace zarvo::messages {

namespace {

constexpr const char* kNameFailure = "Failed to create conversation export temp file name: {}";
constexpr const char* kWriteFailure = "Failed to write conversation export temp file: {}";

std::string description_file_name(std::int64_t ms, unsigned attempt) {
  if (attempt == 1) return fmt::format("zarvodesk-conversation-messages-{}.json", ms);
  return fmt::format("zarvodesk-conversation-messages-{}-{}.json", ms, attempt);
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(desktop::os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::expected<fs::path, std::string> write_conversation_export_description(const fs::path& folder,
                                                                           std::string_view description,
                                                                           std::chrono::system_clock::time_point now) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  if (ms < 0) return std::unexpected(fmt::format(kNameFailure, "the system clock is set before 1970-01-01"));

  // The description holds the case's evidence: nobody else may read it, and
  // an export never takes over a file that is already there, its own
  // neighbour's of the same millisecond included.
  fs::path path;
  int fd = -1;
  for (unsigned attempt = 1; fd < 0; ++attempt) {
    path = folder / description_file_name(ms, attempt);
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST && errno != EINTR)
      return std::unexpected(fmt::format(kWriteFailure, desktop::os_error_text(errno)));
  }
  auto written = write_all(fd, description);
  const int closed = ::close(fd);
  if (written && closed != 0) written = std::unexpected(desktop::os_error_text(errno));
  if (!written) {
    ::unlink(path.c_str());
    return std::unexpected(fmt::format(kWriteFailure, written.error()));
  }
  return path;
}

std::expected<std::string, std::string> run_conversation_export(shell::EventSink& events,
                                                                const backend_runner::LaunchSearch& search,
                                                                const std::string& description_path,
                                                                const std::string& output_path) {
  return backend_runner::run_backend_script(events, search, "export", kConversationExportScript,
                                            {description_path, output_path}, {});
}

std::expected<std::string, std::string> export_conversation_messages(shell::EventSink& events,
                                                                     const backend_runner::LaunchSearch& search,
                                                                     std::string_view messages_json,
                                                                     const std::string& output_path) {
  auto description =
      write_conversation_export_description(desktop::temp_dir(), messages_json, std::chrono::system_clock::now());
  if (!description) return std::unexpected(std::move(description.error()));
  auto result = run_conversation_export(events, search, description->string(), output_path);
  std::error_code ec;
  fs::remove(*description, ec);
  if (ec)
    backend_runner::write_diagnostic_line(fmt::format("Warning: failed to remove conversation export temp file {}: {}",
                                                      description->string(), desktop::os_error_text(ec)));
  return result;
}

void register_conversation_export_command(shell::CommandTable& table) {
  table.add_async(
      "export_conversation_messages",
      [](const shell::CommandArgs& args, shell::CommandContext& context) -> shell::BlockingWork {
        auto messages_json = args.required<std::string>("messagesJson");
        auto output_path = args.required_path("outputPath");
        return [events = context.events, messages_json = std::move(messages_json),
                output_path = std::move(output_path)] {
          return shell::to_result(
              export_conversation_messages(*events, backend_runner::LaunchSearch::program(), messages_json, output_path));
        };
      },
      "Failed to join export task: {}");
}

}  // namespace zarvo::messages
