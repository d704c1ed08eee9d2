#pragma once
// The program's log files: one size-capped line writer under one lock, the
// error-record writer with its cutting and repeat suppression, panic records
// and diagnostic records.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"

namespace zarvo::shell {

namespace fs = std::filesystem;

struct LogFileSpec {
  const char* name;
  std::uint64_t cap_bytes;
};

inline constexpr LogFileSpec kErrorsLog{"errors.log", 2ull * 1024 * 1024};
inline constexpr LogFileSpec kDiagnosticsLog{"diagnostics.log", 10ull * 1024 * 1024};
inline constexpr LogFileSpec kMediaStreamLog{"media-stream.log", 5ull * 1024 * 1024};

// Makes "<data folder>/logs", records it as the logs folder, and removes the
// log files that earlier versions left in the temporary folder.
void prepare_logs_dir(const fs::path& data_dir);
// The logs folder; the temporary "zarvo-logs" folder until prepare_logs_dir ran.
fs::path logs_dir();

// The older generation of a log file: "errors.log" becomes "errors.1.log".
fs::path older_log_generation(const fs::path& path);

// Appends "[<unix seconds>] <text>" and LF, rotating the file to its ".1.log"
// generation once it has reached its cap.
std::expected<void, std::string> append_log_line(const LogFileSpec& spec, std::string_view text);

// One error-log record; never fails towards the caller.
void append_error_record(std::string_view source, std::string_view context, std::string_view message);

struct PanicInfo {
  std::string message;
  std::string file;
  std::uint32_t line;
};
void write_panic_record(const PanicInfo& info);

// Writes `record` with "at" set to now to the diagnostics log.
void append_diagnostic_record(json record);

// "2024-05-01T12:34:56.789Z" for the current time, or for `when`.
std::string utc_now_rfc3339_ms();
std::string utc_rfc3339_ms(std::chrono::system_clock::time_point when);

// The clock of the error log's repeat suppression (Unix seconds); tests
// replace it to step over the ten-minute window.
void set_error_log_clock(std::function<std::uint64_t()> clock);

}  // namespace zarvo::shell
