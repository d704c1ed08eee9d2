// The message page of a JSON-lines store: read through its metadata index
// when the index can serve the request, else by scanning the store, where
// file order is list order.

#include <algorithm>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "messages/json_lines.hpp"
#include "messages/line_offsets.hpp"
#include "messages/list_payload.hpp"
#include "messages/message_page.hpp"
#include "messages/row_filter.hpp"

namespace zarvo::messages {

namespace {

using Result = std::expected<std::string, std::string>;

constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > kLargest - b ? kLargest : a + b; }
std::uint64_t subtract(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

std::unexpected<std::string> failure(std::string_view prefix, const std::string& cause) {
  return std::unexpected(std::string(prefix) + cause);
}

constexpr const char* kIndexOpenFailure = "Failed to open message metadata index: ";
constexpr const char* kIndexReadFailure = "Failed to read message metadata index: ";
constexpr const char* kStoreOpenFailure = "Failed to open message store: ";
constexpr const char* kStoreReadFailure = "Failed to read message store: ";

struct IndexedLine {
  std::uint64_t offset;       // of the message's line in the store
  std::uint64_t store_index;  // its line number
};

void add_entry(std::string& messages, std::string_view line, std::uint64_t store_index) {
  if (!messages.empty()) messages += ',';
  append_list_entry(messages, slim_message_for_list(line, store_index));
}

std::string plain_reply(std::uint64_t offset, std::uint64_t total, const std::string& messages) {
  return fmt::format(R"({{"ok":true,"offset":{},"total":{},"messages":[{}]}})", offset, total, messages);
}

// Where a filtered read ended: at the end of the file, or on the first match
// after a forward page.
struct Count {
  std::uint64_t matched = 0;
  bool stopped = false;
};

std::string counted_reply(std::uint64_t offset, const Count& count, std::uint64_t listed, const std::string& messages) {
  const bool exact = !count.stopped;
  const std::uint64_t total = exact ? count.matched : add(add(offset, listed), 1);
  const bool more = !exact || count.matched > add(offset, listed);
  return fmt::format(R"({{"ok":true,"offset":{},"total":{},"totalExact":{},"hasMore":{},"messages":[{}]}})", offset,
                     total, exact, more, messages);
}

// The caller's count of messages, or the file's lines when it gave none.
std::expected<std::uint64_t, std::string> known_total(const MessagePageRequest& request, int fd,
                                                      std::string_view read_failure) {
  if (request.total && *request.total > 0) return *request.total;
  auto lines = count_file_lines(fd);
  if (!lines) return failure(read_failure, lines.error());
  return *lines;
}

// Moves the file to the window's first line, from the nearest kept line
// start before it.
std::expected<void, std::string> move_to_line(int fd, std::uint64_t line, std::string_view read_failure) {
  if (auto moved = go_to_line(fd, line); !moved) return failure(read_failure, moved.error());
  return {};
}

// The window [start, end) of a list of `total` messages.
std::pair<std::uint64_t, std::uint64_t> window(const MessagePageRequest& r, std::uint64_t total) {
  if (r.reverse) return {subtract(total, add(r.offset, r.limit)), subtract(total, r.offset)};
  return {r.offset, std::min(add(r.offset, r.limit), total)};
}

// Keeps the candidates of a page: forward, the matches from `offset` on up to
// `limit` of them, stopping at the first one after; in reverse, the last
// offset + limit matches, of which the page is the first `limit` once the
// list is turned round.
template <class Item>
class PageCollector {
 public:
  explicit PageCollector(const MessagePageRequest& r) : r_(r) {}

  // False when reading can stop.
  bool add_match(Item item) {
    if (r_.reverse) {
      held_.push_back(std::move(item));
      if (held_.size() > add(r_.offset, r_.limit)) held_.pop_front();
      ++count_.matched;
      return true;
    }
    if (count_.matched >= r_.offset && held_.size() < r_.limit) held_.push_back(std::move(item));
    ++count_.matched;
    if (count_.matched == add(add(r_.offset, r_.limit), 1)) {
      count_.stopped = true;
      return false;
    }
    return true;
  }

  // The page in list order.
  std::vector<Item> page() && {
    std::vector<Item> out(std::make_move_iterator(held_.begin()), std::make_move_iterator(held_.end()));
    if (!r_.reverse) return out;
    std::reverse(out.begin(), out.end());
    const auto skip = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), r_.offset));
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(skip));
    if (out.size() > r_.limit) out.resize(static_cast<std::size_t>(r_.limit));
    return out;
  }

  const Count& count() const { return count_; }

 private:
  const MessagePageRequest& r_;
  std::deque<Item> held_;
  Count count_;
};

Result list_indexed_lines(const std::string& path, const std::vector<IndexedLine>& lines, std::string& messages) {
  auto store = open_json_lines_file(path);
  if (!store) return failure(kStoreOpenFailure, store.error());
  for (const IndexedLine& line : lines) {
    auto text = read_indexed_message_line(store->get(), line.offset);
    if (!text) return std::unexpected(std::move(text.error()));
    add_entry(messages, *text, line.store_index);
  }
  return messages;
}

Result plain_index_read(const MessagePageRequest& r) {
  auto index = open_json_lines_file(r.metadata_path);
  if (!index) return failure(kIndexOpenFailure, index.error());
  auto total = known_total(r, index->get(), kIndexReadFailure);
  if (!total) return std::unexpected(std::move(total.error()));
  const auto [start, end] = window(r, *total);

  std::vector<IndexedLine> lines;
  if (auto moved = move_to_line(index->get(), start, kIndexReadFailure); !moved)
    return std::unexpected(std::move(moved.error()));
  {
    LineReader reader(index->get());
    for (std::uint64_t c = start; c < end; ++c) {
      auto line = reader.next();
      if (!line) break;
      if (!*line) return failure(kIndexReadFailure, line->error());
      if (auto row = parse_message_store_index_row(**line)) lines.push_back({row->offset, row->line.value_or(c)});
    }
  }
  index->reset();
  if (r.reverse) std::reverse(lines.begin(), lines.end());
  std::string messages;
  if (auto listed = list_indexed_lines(r.path, lines, messages); !listed) return listed;
  return plain_reply(r.offset, *total, messages);
}

Result index_filter_read(const MessagePageRequest& r) {
  auto index = open_json_lines_file(r.metadata_path);
  if (!index) return failure(kIndexOpenFailure, index.error());
  PageCollector<IndexedLine> collector(r);
  {
    LineReader reader(index->get());
    for (std::uint64_t c = 0;; ++c) {
      auto line = reader.next();
      if (!line) break;
      if (!*line) return failure(kIndexReadFailure, line->error());
      auto row = parse_message_store_index_row(**line);
      if (!row || !index_row_matches_filter(*row, r.filter)) continue;
      if (!collector.add_match({row->offset, row->line.value_or(c)})) break;
    }
  }
  index->reset();
  const Count count = collector.count();
  const std::vector<IndexedLine> lines = std::move(collector).page();
  std::string messages;
  if (auto listed = list_indexed_lines(r.path, lines, messages); !listed) return listed;
  return counted_reply(r.offset, count, lines.size(), messages);
}

Result plain_scan(const MessagePageRequest& r, int store) {
  auto total = known_total(r, store, kStoreReadFailure);
  if (!total) return std::unexpected(std::move(total.error()));
  // Forward, the window does not depend on the total: the lines past the
  // offset are the page whatever the count says.
  const auto [start, end] = r.reverse ? window(r, *total) : std::pair{r.offset, add(r.offset, r.limit)};
  std::vector<std::pair<std::string, std::uint64_t>> lines;
  if (auto moved = move_to_line(store, start, kStoreReadFailure); !moved)
    return std::unexpected(std::move(moved.error()));
  LineReader reader(store);
  for (std::uint64_t c = start; c < end; ++c) {
    auto line = reader.next();
    if (!line) break;
    if (!*line) return failure(kStoreReadFailure, line->error());
    lines.emplace_back(std::string(**line), c);
  }
  if (r.reverse) std::reverse(lines.begin(), lines.end());
  std::string messages;
  for (const auto& [text, index] : lines) add_entry(messages, text, index);
  return plain_reply(r.offset, *total, messages);
}

Result filtered_scan(const MessagePageRequest& r, int store) {
  const RowFilter filter(r.filter);
  PageCollector<std::pair<std::string, std::uint64_t>> collector(r);
  LineReader reader(store);
  for (std::uint64_t c = 0;; ++c) {
    auto line = reader.next();
    if (!line) break;
    if (!*line) return failure(kStoreReadFailure, line->error());
    if (!filter.matches(**line)) continue;
    if (!collector.add_match({std::string(**line), c})) break;
  }
  const Count count = collector.count();
  const auto lines = std::move(collector).page();
  std::string messages;
  for (const auto& [text, index] : lines) add_entry(messages, text, index);
  return counted_reply(r.offset, count, lines.size(), messages);
}

}  // namespace

Result read_json_lines_message_page(const MessagePageRequest& request) {
  const bool active = request.filter.active();
  const bool indexed = !request.metadata_path.empty() && path_names_entry(request.metadata_path);
  if (indexed && !active) return plain_index_read(request);
  if (indexed && index_can_answer(request.filter)) return index_filter_read(request);
  auto store = open_json_lines_file(request.path);
  if (!store) return failure(kStoreOpenFailure, store.error());
  return active ? filtered_scan(request, store->get()) : plain_scan(request, store->get());
}

}  // namespace zarvo::messages
