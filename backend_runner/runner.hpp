#pragma once
// Runs one script of the parsing back end as a child process and turns its
// outcome into a result text or an error text.
//
// The child is the interpreter with the script path first and `args` after
// it, in the script's folder, with the environment of launch.hpp and `extra`
// last. Standard output is read as UTF-8 lines: a JSON object whose "__event"
// is "parse_progress", "export_progress" or "tower_dump_progress" is emitted
// as "parse-progress", "export-progress" or "tower-dump-progress" with the
// object as payload; every other non-blank line is an ordinary line, and on
// exit code 0 the last one (trimmed) is the result, the empty text when there
// is none. A cancelled run gives "Operation canceled." whatever its exit code.
// Any other failure (another exit code, a child that cannot start, output
// that is not UTF-8) says in words what could not be done for the run's kind
// and points to the error log, where the record "{kind} {script}" holds
// "Python execution failed (exit code {})", "\nStderr: {}" when the child wrote
// to standard error: no screen shows a child's own account of a failure.
//
// The call blocks until the child has ended: make it from a blocking-pool
// worker. A run of the kind "parse" first cancels every earlier one.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "backend_runner/launch.hpp"
#include "shell/dispatch/event_sink.hpp"

namespace zarvo::backend_runner {

inline constexpr const char* kOperationCanceled = "Operation canceled.";

std::expected<std::string, std::string> run_backend_script(shell::EventSink& events, std::string_view kind,
                                                           std::string_view script,
                                                           const std::vector<std::string>& args,
                                                           const EnvChanges& extra);

// The same, looking for the script and the interpreter where `search` says.
std::expected<std::string, std::string> run_backend_script(shell::EventSink& events, const LaunchSearch& search,
                                                           std::string_view kind, std::string_view script,
                                                           const std::vector<std::string>& args,
                                                           const EnvChanges& extra);

// The words a failed run of `kind` answers with, after `detail` (the child's or
// its answer's own account) is written to the error log under "{kind} {script}".
// For the callers that find a run's answer unusable after the run succeeded.
std::string report_failed_run(std::string_view kind, std::string_view script, std::string_view detail);

// The runner's diagnostic lines on the program's standard error begin with
// this tag and a blank.
inline constexpr const char* kDiagnosticTag = "[zarvo]";
void write_diagnostic_line(std::string_view text);

}  // namespace zarvo::backend_runner
