#include "providers/apple_warrant_download/openpgp_log.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

#include "shell/logs/logs.hpp"

namespace zarvo::providers {

namespace {

// A line longer than this is no log line of the library's and goes out as it is.
constexpr std::size_t kLongestHeldLine = 4096;

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
}

// What is written to standard error, a line at a time. A line that begins
// with "[" is held until its end to be told apart; every other piece goes out
// at once, so nothing of the program's own waits for a line end. The stream
// calls this under its own lock, one writer at a time.
struct Funnel {
  int fd = STDERR_FILENO;
  bool at_line_start = true;
  bool holding = false;
  std::string held;

  void send(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // standard error itself cannot be written: nothing else can be done
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void end_held_line() {
    std::string_view line(held);
    line.remove_suffix(1);  // its line end
    if (is_openpgp_log_line(line))
      shell::append_error_record("openpgp", "library log", line);
    else
      send(held);
    held.clear();
    holding = false;
  }

  void take(std::string_view bytes) {
    while (!bytes.empty()) {
      if (at_line_start) holding = bytes.front() == '[';
      const std::size_t end = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 1);
      bytes.remove_prefix(piece.size());
      at_line_start = piece.back() == '\n';
      if (!holding) {
        send(piece);
        continue;
      }
      held.append(piece);
      if (at_line_start) {
        end_held_line();
      } else if (held.size() > kLongestHeldLine) {
        send(held);
        held.clear();
        holding = false;
      }
    }
  }
};

ssize_t funnel_write(void* cookie, const char* data, std::size_t size) {
  static_cast<Funnel*>(cookie)->take(std::string_view(data, size));
  return static_cast<ssize_t>(size);
}

}  // namespace

bool is_openpgp_log_line(std::string_view line) {
  if (!line.starts_with('[')) return false;
  std::size_t at = 1;
  while (at < line.size() && is_name_char(line[at])) ++at;
  if (at == 1 || line.substr(at, 3) != "() ") return false;
  const std::size_t close = line.find("] ", at + 3);
  if (close == std::string_view::npos) return false;
  // "{source file}:{line}" before the bracket, the file without blanks.
  const std::string_view where = line.substr(at + 3, close - at - 3);
  const std::size_t colon = where.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == where.size() ||
      where.substr(0, colon).find(' ') != std::string_view::npos)
    return false;
  for (const char c : where.substr(colon + 1))
    if (c < '0' || c > '9') return false;
  return true;
}

void route_openpgp_log_lines() {
  static std::once_flag once;
  std::call_once(once, [] {
    static Funnel funnel;
    FILE* stream = fopencookie(&funnel, "w", cookie_io_functions_t{nullptr, funnel_write, nullptr, nullptr});
    if (stream == nullptr) return;
    // Unbuffered as standard error always is, so that what is written goes out when it is written.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    // The C library lets a program set stderr like any variable; the library reads it at every line.
    stderr = stream;
  });
}

}  // namespace zarvo::providers
