#include "backend_runner/json_export.hpp"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "backend_runner/runner.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/desktop/whole_files.hpp"

namespace zarvo::backend_runner {

namespace {

std::string document_file_name(const JsonExportKind& kind, std::int64_t ms, unsigned attempt) {
  if (attempt == 1) return fmt::format("{}{}.json", kind.file_prefix, ms);
  return fmt::format("{}{}-{}.json", kind.file_prefix, ms, attempt);
}

}  // namespace

std::expected<fs::path, std::string> write_json_export_document(const fs::path& folder, const JsonExportKind& kind,
                                                                std::string_view document,
                                                                std::chrono::system_clock::time_point now) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  if (ms < 0)
    return std::unexpected(
        fmt::format("Failed to create {} name: the system clock is set before 1970-01-01", kind.file_label));
  auto write_failure = [&](const std::string& error) {
    return std::unexpected(fmt::format("Failed to write {}: {}", kind.file_label, error));
  };

  // The document holds the case's evidence: nobody else may read it, and
  // an export never takes over a file that is already there, its own
  // neighbour's of the same millisecond included.
  for (unsigned attempt = 1;; ++attempt) {
    fs::path path = folder / document_file_name(kind, ms, attempt);
    auto written = desktop::write_new_file(path, document, 0600);
    if (written) return path;
    if (written.error() != EEXIST) return write_failure(desktop::os_error_text(written.error()));
  }
}

std::expected<std::string, std::string> run_json_export(shell::EventSink& events, const LaunchSearch& search,
                                                        const JsonExportKind& kind, std::string_view document,
                                                        const std::string& output_path) {
  auto path = write_json_export_document(desktop::temp_dir(), kind, document, std::chrono::system_clock::now());
  if (!path) return std::unexpected(std::move(path.error()));
  auto result = run_backend_script(events, search, "export", kind.script, {path->string(), output_path}, {});
  std::error_code ec;
  fs::remove(*path, ec);
  if (ec)
    write_diagnostic_line(fmt::format("Warning: failed to remove {} {}: {}", kind.file_label, path->string(),
                                      desktop::os_error_text(ec)));
  return result;
}

void add_json_export_command(shell::CommandTable& table, std::string name, std::string document_key,
                             const JsonExportKind& kind) {
  table.add_async(
      std::move(name),
      [document_key = std::move(document_key), kind](const shell::CommandArgs& args,
                                                     shell::CommandContext& context) -> shell::BlockingWork {
        auto document = args.required<std::string>(document_key);
        auto output_path = args.required_path("outputPath");
        return [events = context.events, kind, document = std::move(document), output_path = std::move(output_path)] {
          return shell::to_result(run_json_export(*events, LaunchSearch::program(), kind, document, output_path));
        };
      },
      "Failed to join export task: {}");
}

}  // namespace zarvo::backend_runner
