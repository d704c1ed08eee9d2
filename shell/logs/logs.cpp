#include "shell/logs/logs.hpp"

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "platform/desktop/user_dirs.hpp"
#include "platform/text/utf8.hpp"
#include "shell/folders/app_dirs.hpp"
#include "shell/dispatch/threads.hpp"

namespace zarvo::shell {

namespace {
constexpr std::size_t kMessageLimit = 16384;
constexpr std::size_t kHeadBytes = 4096;
constexpr std::size_t kTailBytes = 12288;
constexpr std::size_t kKeyChars = 500;
constexpr std::size_t kMaxRepeatKeys = 4096;
constexpr std::uint64_t kRepeatWindowSecs = 600;

std::mutex logs_folder_mutex;
std::optional<fs::path> logs_folder;

std::mutex log_lock;

struct Repeat {
  std::uint64_t last_secs;
  std::uint64_t left_out;
};
std::mutex repeats_mutex;
std::map<std::string, Repeat> error_repeats;
std::function<std::uint64_t()> error_clock;

std::uint64_t error_now() { return error_clock ? error_clock() : now_unix_secs(); }

std::string cut_message(std::string_view message) {
  if (message.size() <= kMessageLimit) return std::string(message);
  auto head = text::utf8_head_bytes(message, kHeadBytes);
  auto tail = text::utf8_tail_bytes(message, kTailBytes);
  return fmt::format("{}\n[... {} bytes left out ...]\n{}", head, message.size() - head.size() - tail.size(), tail);
}
}  // namespace

fs::path older_log_generation(const fs::path& path) {
  fs::path older = path;
  older.replace_extension("1.log");
  return older;
}

void prepare_logs_dir(const fs::path& data_dir) {
  fs::path folder = data_dir / "logs";
  std::error_code ec;
  fs::create_directories(folder, ec);
  {
    std::lock_guard lock(logs_folder_mutex);
    if (!logs_folder) logs_folder = folder;
  }
  const fs::path temp = desktop::temp_dir();
  for (const char* name : {"quarnel-frontend-diagnostics.log", "quarnel-media-stream.log",
                           "zarvo-frontend-diagnostics.log", "zarvo-media-stream.log"}) {
    fs::remove(temp / name, ec);
  }
}

fs::path logs_dir() {
  std::lock_guard lock(logs_folder_mutex);
  if (logs_folder) return *logs_folder;
  return desktop::temp_dir() / "zarvo-logs";
}

std::expected<void, std::string> append_log_line(const LogFileSpec& spec, std::string_view text) {
  const fs::path folder = logs_dir();
  std::lock_guard lock(log_lock);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(desktop::os_error_text(ec));
  const fs::path path = folder / spec.name;
  auto size = fs::file_size(path, ec);
  if (!ec && size >= spec.cap_bytes) {
    const fs::path older = older_log_generation(path);
    fs::remove(older, ec);
    fs::rename(path, older, ec);
  }
  std::FILE* file = std::fopen(path.c_str(), "ae");
  if (!file) return std::unexpected(desktop::os_error_text(errno));
  const std::string line = fmt::format("[{}] {}\n", now_unix_secs(), text);
  const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
  const int write_errno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) return std::unexpected(desktop::os_error_text(written ? errno : write_errno));
  return {};
}

void append_error_record(std::string_view source, std::string_view context, std::string_view message) {
  const std::string_view trimmed = text::trim_unicode_whitespace(message);
  if (trimmed.empty()) return;
  const std::string cut = cut_message(trimmed);

  std::string key;
  key.append(source).push_back('\x01');
  key.append(context).push_back('\x01');
  key.append(text::utf8_prefix_chars(cut, kKeyChars));

  std::uint64_t repeated_before = 0;
  {
    std::lock_guard lock(repeats_mutex);
    const std::uint64_t now = error_now();
    auto it = error_repeats.find(key);
    if (it != error_repeats.end()) {
      const std::uint64_t since = now > it->second.last_secs ? now - it->second.last_secs : 0;
      if (since < kRepeatWindowSecs) {
        ++it->second.left_out;
        return;
      }
      repeated_before = it->second.left_out;
      it->second = Repeat{now, 0};
    } else {
      if (error_repeats.size() >= kMaxRepeatKeys) error_repeats.clear();
      error_repeats.emplace(std::move(key), Repeat{now, 0});
    }
  }

  json record = {{"at", utc_now_rfc3339_ms()},
                 {"context", std::string(context)},
                 {"message", cut},
                 {"source", std::string(source)}};
  if (repeated_before > 0) record["repeatedBefore"] = repeated_before;
  (void)append_log_line(kErrorsLog, json_text(record));
}

void write_panic_record(const PanicInfo& info) {
  const std::string location = fmt::format("{}:{}", info.file, info.line);
  append_error_record("panic", fmt::format("{} (thread {})", location, current_thread_name()),
                      info.message.empty() ? "panic" : info.message);
}

void append_diagnostic_record(json record) {
  if (!record.is_object()) record = json::object();
  record["at"] = utc_now_rfc3339_ms();
  (void)append_log_line(kDiagnosticsLog, json_text(record));
}

std::string utc_now_rfc3339_ms() { return utc_rfc3339_ms(std::chrono::system_clock::now()); }

std::string utc_rfc3339_ms(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto now = floor<milliseconds>(when);
  const auto day = floor<days>(now);
  const year_month_day ymd{day};
  const hh_mm_ss hms{now - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), hms.subseconds().count());
}

void set_error_log_clock(std::function<std::uint64_t()> clock) {
  std::lock_guard lock(repeats_mutex);
  error_clock = std::move(clock);
  error_repeats.clear();
}

}  // namespace zarvo::shell
