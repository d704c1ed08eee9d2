/*
 * Hands a JSON request to the back end's script through a temporary file and turns the text it
 * printed into a reply or an error. run_tower_dump_reader takes the store lock, writes the file,
 * runs the script, deletes the file and gives the output to reader_answer. That function lets
 * answer_line pick a single line and judges only that one, so plain lines printed around the
 * answer are skipped.
 */
#include "cellular/tower_dump/reader_handover.hpp"

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "backend_runner/request_files.hpp"
#include "backend_runner/runner.hpp"
#include "cellular/tower_dump/clock_names.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/text/utf8.hpp"
#include "projects/tower_dump_store_lock.hpp"

namespace zarvo::tower_dump {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotUnderstood = "The reader's answer was not understood: {}";
constexpr const char* kReaderScript = "backend_bridge.py";

// The last line that opens an object; the empty text when none does.
std::string_view answer_line(std::string_view output) {
  std::size_t end = output.size();
  for (;;) {
    // At end 0, `end - 1` would wrap round to npos and search the whole text again, so an output
    // that begins with a newline could loop for ever.
    const std::size_t newline = end == 0 ? std::string_view::npos : output.rfind('\n', end - 1);
    const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
    std::string_view line = output.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (text::trim_unicode_whitespace_start(line).starts_with('{')) return line;
    if (start == 0) return {};
    // The newline before this line becomes the exclusive end of the next one: "a\nb" is taken as 2
    // to 3, then as 0 to 1.
    end = start - 1;
  }
}

// A new request file in `folder`; a name another process took meanwhile
// moves on to the next number.
std::expected<fs::path, std::string> write_request_file(const fs::path& folder, std::string_view request) {
  for (;;) {
    fs::path path = folder / fmt::format("{}{}.json", backend_runner::kTowerDumpRequestPrefix, unique_now_ns());
    auto written = desktop::write_new_file(path, request, 0600);
    if (written) return path;
    if (written.error() != EEXIST)
      return std::unexpected(
          fmt::format("Could not hand the files to the reader: {}", desktop::os_error_text(written.error())));
  }
}

}  // namespace

shell::CommandResult reader_answer(std::string_view output) {
  const std::string_view line = answer_line(output);
  auto answer = read_json(line);
  // The empty text answer_line gives when it finds nothing fails to parse too, so a missing answer
  // and a broken one leave by the same way.
  if (!answer)
    return std::unexpected(
        backend_runner::report_failed_run("tower-dump", kReaderScript, fmt::format(kNotUnderstood, answer.error())));
  if (answer->is_object()) {
    const auto ok = answer->find("ok");
    if (ok != answer->end() && ok->is_boolean() && !ok->get<bool>()) {
      const auto error = answer->find("error");
      if (error != answer->end() && error->is_string()) return std::unexpected(error->get<std::string>());
      return std::unexpected(std::string("The files could not be read."));
    }
  }
  // The back end's answer exactly as it wrote it: its members keep their
  // order and its numbers their digits.
  return shell::Reply(shell::WrittenJson{std::string(text::trim_unicode_whitespace(line))});
}

shell::CommandResult run_tower_dump_reader(BackendAccess& backend, const json& request) {
  const fs::path folder = desktop::temp_dir();
  // Shared, so several hand-overs may run side by side, while a holder that wants the lock
  // exclusively waits for them.
  std::shared_lock running(projects::tower_dump_store_lock);
  auto request_file = write_request_file(folder, json_text(request));
  if (!request_file) return std::unexpected(std::move(request_file.error()));
  auto output = backend_runner::run_backend_script(backend.events, backend.search, "tower-dump", kReaderScript,
                                                   {"--tower-dump", request_file->string()}, {});
  // The file goes before the output is judged, so a failed run leaves none behind; a failed
  // removal does not change the answer.
  std::error_code ignored;
  fs::remove(*request_file, ignored);
  if (!output) return std::unexpected(std::move(output.error()));
  return reader_answer(*output);
}

}  // namespace zarvo::tower_dump
