#include "messages/query_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace zarvo::messages {

namespace {

using stores::sqlite::Connection;

// File times as the count of 100-nanosecond ticks since 1601-01-01 UTC.
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

std::int64_t ticks(std::int64_t seconds, std::int64_t nanoseconds) {
  return (seconds + kSecondsFrom1601To1970) * 10'000'000 + nanoseconds / 100;
}

std::string file_stamp(const std::string& path) {
  struct statx info{};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE | STATX_MTIME | STATX_BTIME, &info) != 0) return "missing";
  const std::int64_t written = ticks(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
  // Where the file system keeps no creation time the last write stands in.
  const std::int64_t created =
      info.stx_mask & STATX_BTIME ? ticks(info.stx_btime.tv_sec, info.stx_btime.tv_nsec) : written;
  return fmt::format("{}:{}:{}", info.stx_size, written, created);
}

// The first checksum word of a write-ahead log's header (big-endian, at
// byte 24), which changes whenever the log is restarted.
std::string log_header_word(const std::string& wal) {
  const int fd = ::open(wal.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "unreadable";
  unsigned char header[28];
  std::size_t have = 0;
  while (have < sizeof header) {
    const ssize_t got = ::pread(fd, header + have, sizeof header - have, static_cast<off_t>(have));
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (have < sizeof header) return "unreadable";
  const std::uint32_t word = (std::uint32_t{header[24]} << 24) | (std::uint32_t{header[25]} << 16) |
                             (std::uint32_t{header[26]} << 8) | std::uint32_t{header[27]};
  return std::to_string(word);
}

// The bound values, each quoted with its quotes, backslashes and control
// characters escaped, so that different lists never give one text.
std::string quoted_values(const std::vector<std::string>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (const char c : values[i]) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (byte < 0x20 || byte == 0x7F) {
        out += fmt::format("\\u{{{:x}}}", byte);
      } else {
        out += c;
      }
    }
    out += '"';
  }
  return out + "]";
}

std::expected<std::vector<std::int64_t>, std::string> run_query(Connection& db, const std::string& where,
                                                                const std::vector<std::string>& values,
                                                                const std::string& order) {
  auto statement = db.prepare(fmt::format("SELECT row_id FROM messages{} ORDER BY {}", where, order));
  if (!statement) return std::unexpected("Failed to prepare message search: " + statement.error().message);
  std::vector<stores::sqlite::Value> bound(values.begin(), values.end());
  if (auto done = statement->bind_values(bound); !done)
    return std::unexpected("Failed to search messages: " + done.error().message);
  std::vector<std::int64_t> row_ids;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected("Failed to read message matches: " + row.error().message);
    if (!*row) return row_ids;
    auto row_id = statement->integer(0);
    if (!row_id) return std::unexpected("Failed to read message matches: " + row_id.error().message);
    row_ids.push_back(*row_id);
  }
}

}  // namespace

std::string store_freshness_stamp(const std::string& path) {
  const std::string wal = path + "-wal";
  return fmt::format("{}|{}|{}", file_stamp(path), file_stamp(wal), log_header_word(wal));
}

std::string message_query_key(const std::string& path, const std::string& where, const std::vector<std::string>& values,
                              const std::string& order) {
  return fmt::format("{}|{}|{}|{}|{}", path, store_freshness_stamp(path), where, quoted_values(values), order);
}

std::expected<RowIdList, std::string> MessageQueryCache::matching_row_ids(Connection& db, const std::string& path,
                                                                          const std::string& where,
                                                                          const std::vector<std::string>& values,
                                                                          const std::string& order) {
  const std::string key = "body-only-v2|" + message_query_key(path, where, values, order);
  {
    auto guard = mutex_.lock();
    if (!guard) return std::unexpected("Message search cache lock failed");
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->key != key) continue;
      entries_.splice(entries_.end(), entries_, it);
      return entries_.back().row_ids;
    }
  }

  auto found = run_query(db, where, values, order);
  if (!found) return std::unexpected(std::move(found.error()));
  auto row_ids = std::make_shared<const std::vector<std::int64_t>>(std::move(*found));
  if (row_ids->size() > max_row_ids_) return RowIdList(row_ids);

  auto guard = mutex_.lock();
  if (!guard) return std::unexpected("Message search cache lock failed");
  const auto held = [&] {
    std::size_t total = row_ids->size();
    for (const Entry& entry : entries_) total += entry.row_ids->size();
    return total;
  };
  while (!entries_.empty() && (entries_.size() + 1 > max_entries_ || held() > max_row_ids_)) entries_.pop_front();
  entries_.push_back({key, row_ids});
  return RowIdList(row_ids);
}

MessageQueryCache& message_query_cache() {
  static MessageQueryCache cache;
  return cache;
}

}  // namespace zarvo::messages
