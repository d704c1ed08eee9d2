#include "support/process_memory.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "platform/desktop/file_checks.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/json/json.hpp"
#include "platform/time/civil.hpp"
#include "shell/window_watch/page_watchdog.hpp"

namespace zarvo::support {

namespace fs = std::filesystem;

namespace {

struct ProcessFacts {
  pid_t pid = 0;
  pid_t parent = 0;
  long uid = -1;
  std::string name;
  std::uint64_t rss_kib = 0;
  std::uint64_t private_kib = 0;
  double cpu_seconds = 0;
};

std::optional<std::uint64_t> to_number(std::string_view text) {
  std::uint64_t value = 0;
  const auto* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc{} || at == text.data()) return std::nullopt;
  return value;
}

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// The number after "Key:" in a /proc file of "Key: value kB" lines.
std::optional<std::uint64_t> keyed_number(std::string_view content, std::string_view key) {
  for (std::size_t start = 0; start < content.size();) {
    std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(start, end - start);
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
      return to_number(trim_spaces(line.substr(key.size() + 1)));
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> read_small(const fs::path& path) {
  auto content = desktop::read_whole_file(path);
  if (!content) return std::nullopt;
  return std::move(*content);
}

// The parent and the processor time from "stat"; the name in parentheses may
// hold spaces and parentheses itself, so the fields are counted after the last ")".
bool read_stat(const fs::path& dir, ProcessFacts& facts, std::string& comm) {
  auto stat = read_small(dir / "stat");
  if (!stat) return false;
  const std::size_t open = stat->find('(');
  const std::size_t close = stat->rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  comm = stat->substr(open + 1, close - open - 1);
  std::vector<std::string_view> fields;
  std::string_view rest = std::string_view(*stat).substr(close + 1);
  for (std::size_t start = 0; start < rest.size();) {
    while (start < rest.size() && rest[start] == ' ') ++start;
    std::size_t end = rest.find(' ', start);
    if (end == std::string_view::npos) end = rest.size();
    if (end > start) fields.push_back(rest.substr(start, end - start));
    start = end;
  }
  // fields[0] is field 3 (state): the parent is field 4, utime 14, stime 15.
  if (fields.size() < 13) return false;
  const auto parent = to_number(fields[1]);
  if (!parent) return false;
  facts.parent = static_cast<pid_t>(*parent);
  const long ticks = ::sysconf(_SC_CLK_TCK);
  const auto utime = to_number(fields[11]);
  const auto stime = to_number(fields[12]);
  if (utime && stime && ticks > 0)
    facts.cpu_seconds = static_cast<double>(*utime + *stime) / static_cast<double>(ticks);
  return true;
}

// The program's name from its executable: "comm" is cut to 15 characters.
std::string process_name(const fs::path& dir, const std::string& comm) {
  std::error_code ec;
  fs::path target = fs::read_symlink(dir / "exe", ec);
  if (ec || target.empty()) return comm;
  std::string name = target.filename().string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
  return name.empty() ? comm : name;
}

std::optional<ProcessFacts> read_process(const fs::path& proc_root, pid_t pid) {
  const fs::path dir = proc_root / std::to_string(pid);
  ProcessFacts facts;
  facts.pid = pid;
  std::string comm;
  if (!read_stat(dir, facts, comm)) return std::nullopt;
  auto status = read_small(dir / "status");
  if (!status) return std::nullopt;
  if (auto uid = keyed_number(*status, "Uid")) facts.uid = static_cast<long>(*uid);
  facts.rss_kib = keyed_number(*status, "VmRSS").value_or(0);
  if (auto rollup = read_small(dir / "smaps_rollup")) {
    facts.private_kib =
        keyed_number(*rollup, "Private_Clean").value_or(0) + keyed_number(*rollup, "Private_Dirty").value_or(0);
  }
  facts.name = process_name(dir, comm);
  return facts;
}

// Whole MiB, halves to even as the snapshot has always rounded.
std::uint64_t whole_mib(std::uint64_t kib) {
  return static_cast<std::uint64_t>(std::nearbyint(static_cast<double>(kib) / 1024.0));
}

json cpu_value(double seconds) {
  const double rounded = std::nearbyint(seconds * 100.0) / 100.0;
  // A whole number of seconds is written without a fraction.
  if (rounded == std::floor(rounded) && rounded < 9.0e15) return static_cast<std::uint64_t>(rounded);
  return rounded;
}

}  // namespace

std::expected<std::string, std::string> sample_process_memory_at(const fs::path& proc_root, pid_t self) {
  std::error_code ec;
  fs::directory_iterator it(proc_root, ec);
  if (ec) return std::unexpected("Failed to sample process memory: " + ec.message());
  std::map<pid_t, ProcessFacts> all;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto pid = to_number(it->path().filename().string());
    if (!pid) continue;
    // A process may end while it is read; it is then left out.
    if (auto facts = read_process(proc_root, static_cast<pid_t>(*pid))) all.emplace(facts->pid, std::move(*facts));
  }
  auto me = all.find(self);
  if (me == all.end()) return std::string("[]");
  const long uid = me->second.uid;

  // This program, and every process whose chain of parents reaches it.
  std::vector<const ProcessFacts*> chosen;
  for (const auto& [pid, facts] : all) {
    if (facts.uid != uid) continue;
    pid_t at = pid;
    for (std::size_t steps = 0; steps <= all.size() && at != self; ++steps) {
      auto parent = all.find(at);
      if (parent == all.end() || parent->second.parent == at) break;
      at = parent->second.parent;
    }
    if (at == self) chosen.push_back(&facts);
  }
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const ProcessFacts* a, const ProcessFacts* b) { return a->rss_kib > b->rss_kib; });
  if (chosen.size() > kMaxSampledProcesses) chosen.resize(kMaxSampledProcesses);

  ordered_json records = ordered_json::array();
  for (const ProcessFacts* facts : chosen) {
    records.push_back(ordered_json{{"processName", facts->name},
                                   {"id", facts->pid},
                                   {"workingSetMb", whole_mib(facts->rss_kib)},
                                   {"privateMb", whole_mib(facts->private_kib)},
                                   {"cpu", cpu_value(facts->cpu_seconds)}});
  }
  if (records.empty()) return std::string("[]");
  return json_text(records.size() == 1 ? records[0] : records);
}

std::expected<std::string, std::string> sample_process_memory() {
  return sample_process_memory_at("/proc", ::getpid());
}

std::expected<void, std::string> append_process_memory_snapshot(const std::string& modal_state_json) {
  auto snapshot = sample_process_memory();
  if (!snapshot) return std::unexpected(snapshot.error());
  auto as_value = [](const std::string& text) { return parse_json(text).value_or(json(text)); };
  const json record = {{"at", time::rfc3339_utc(std::chrono::system_clock::now())},
                       {"modalState", as_value(modal_state_json)},
                       {"phase", "processMemorySnapshot"},
                       {"processes", as_value(*snapshot)}};
  return shell::write_frontend_diagnostic(json_text(record));
}

}  // namespace zarvo::support
