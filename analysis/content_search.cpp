#include "analysis/content_search.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "analysis/content_matching.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"
#include "stores/sqlite/row_ranges.hpp"

namespace zarvo::analysis {

namespace {

namespace sqlite = stores::sqlite;
using sqlite::IdRange;
using sqlite::kRowsPerRange;
using sqlite::row_id_ranges;

[[noreturn]] void refuse(std::string text) { throw std::invalid_argument(std::move(text)); }

std::string source_text(const json& value) {
  if (!value.is_string()) refuse(fmt::format("invalid type: {}, expected a string", json_type_description(value)));
  return value.get<std::string>();
}

// ---- reading the stores ---------------------------------------------------

// The members a message hit reads: the fields tried, in order, then those of the hit.
const std::initializer_list<std::string_view> kMessageMembers = {
    "body", "share_text", "share", "subject",   "title",    "text",        "caption",   "id",
    "sent", "author",     "from",  "thread_id", "threadId", "thread_name", "threadName"};
constexpr std::size_t kMessageFieldCount = 7;
enum MessageMember : std::size_t {
  kId = 7,
  kSent,
  kAuthor,
  kFrom,
  kThreadId,
  kThreadIdCamel,
  kThreadName,
  kThreadNameCamel
};

const std::initializer_list<std::string_view> kEmailMembers = {"subject", "content_text", "from", "to"};
constexpr std::size_t kEmailFieldCount = 4;
enum EmailMember : std::size_t { kEmailSubject = 0, kEmailFrom = 2 };

using MemberKind = TopLevelMemberReader::Kind;

// The first of the members that is a text that is not blank, taken whole;
// empty when none is.
std::string first_member_text(const TopLevelMemberReader& reader, std::initializer_list<std::size_t> members) {
  for (std::size_t member : members) {
    if (reader.kind(member) != MemberKind::text) continue;
    if (!text::trim_unicode_whitespace(reader.text(member)).empty()) return std::string(reader.text(member));
  }
  return {};
}

// Why a source stopped; the text itself is not kept.
struct SourceFailure {};
template <class T>
using Read = std::expected<T, SourceFailure>;

template <class T>
Read<T> must(sqlite::Result<T> result) {
  if (!result) return std::unexpected(SourceFailure{});
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*result);
}

constexpr const char* kCandidateFunction = "zarvo_content_candidate";
constexpr const char* kCountedFunction = "zarvo_content_counted";

// A column a walk reads beside the payload, and the type it takes there.
struct ReadColumn {
  std::string_view name;
  int type = SQLITE_TEXT;
  bool null_too = false;
};
constexpr ReadColumn kMessageColumns[] = {
    {"row_id", SQLITE_INTEGER}, {"message_id"}, {"thread_id", SQLITE_TEXT, true}, {"author"}, {"sent"}};
constexpr ReadColumn kEmailColumns[] = {{"row_id", SQLITE_INTEGER}, {"email_id"}, {"date_utc"}};

// The connection's function telling whether the prefilter lets a payload
// through. One that is not stored as text or bytes is let through, so that
// reading it fails as it would unfiltered.
Read<void> add_candidate_function(sqlite::Connection& db, const StoredTextPrefilter& prefilter) {
  return must(db.create_scalar_function(
      kCandidateFunction, 1,
      [&prefilter](sqlite::FunctionCall& call) {
        const int type = call.arg_type(0);
        bool admitted = type != SQLITE_TEXT && type != SQLITE_BLOB;
        if (!admitted) {
          const auto bytes = call.arg_bytes(0);
          admitted = prefilter.admits({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        }
        call.result_int64(admitted ? 1 : 0);
      },
      SQLITE_DETERMINISTIC));
}

// A payload read as every message reader reads it: bytes that are not UTF-8
// as U+FFFD. The reader refuses any text that is not UTF-8, so only a
// refused one needs the replacing.
class PayloadReader {
 public:
  explicit PayloadReader(std::span<const std::string_view> members) : reader_(members, kStoredJsonDepth) {}
  // False when it is no JSON.
  bool read(std::string_view stored) {
    if (reader_.read(stored)) return true;
    const std::string_view lossy = text::utf8_lossy_view(stored, lossy_);
    return lossy.data() != stored.data() && reader_.read(lossy);
  }
  const TopLevelMemberReader& members() const { return reader_; }

 private:
  TopLevelMemberReader reader_;
  std::string lossy_;
};

// Whether one of the first `fields` members read, each a text, holds the
// needle.
bool fields_hold(const TopLevelMemberReader& reader, std::size_t fields, const Needle& needle, bool whole_word) {
  if (!reader.is_object()) return false;
  for (std::size_t i = 0; i < fields; ++i)
    if (reader.kind(i) == MemberKind::text && holds_needle(reader.text(i), needle, whole_word)) return true;
  return false;
}

// The first of the first `fields` members, each a text, that holds the
// needle, with its snippet.
std::optional<ContentSnippet> field_match(const TopLevelMemberReader& reader,
                                          std::initializer_list<std::string_view> members, std::size_t fields,
                                          const Needle& needle, bool whole_word) {
  if (!reader.is_object()) return std::nullopt;
  for (std::size_t i = 0; i < fields; ++i) {
    if (reader.kind(i) != MemberKind::text) continue;
    if (auto snippet = match_needle(members.begin()[i], reader.text(i), needle, whole_word)) return snippet;
  }
  return std::nullopt;
}

const std::span<const std::string_view> kMessageFields(kMessageMembers.begin(), kMessageFieldCount);

constexpr std::string_view kMessageSelect = "SELECT row_id, message_id, thread_id, author, sent, payload FROM messages";

// Where a walk over message rows stopped: the id of the last row it read
// (none when it read none), and whether rows may be left after it.
struct WalkEnd {
  std::optional<std::int64_t> last_read;
  bool rows_left = false;
};

// Reads the rows of a statement over kMessageSelect in its order and adds
// each hit to `hits`, until it has added `room` of them or `stop()`, asked
// before each row, says so.
template <class Stop>
Read<WalkEnd> walk_messages(sqlite::Statement& statement, const SearchSource& source, const Needle& needle,
                            bool whole_word, std::vector<ContentHit>& hits, std::uint64_t room, Stop stop) {
  PayloadReader payload(kMessageMembers);
  const TopLevelMemberReader& reader = payload.members();
  WalkEnd end;
  for (std::uint64_t added = 0; added < room;) {
    if (stop()) return WalkEnd{end.last_read, true};
    auto more = must(statement.step());
    if (!more) return std::unexpected(more.error());
    if (!*more) return end;
    // Views into the row, copied only into a hit.
    auto row_id = must(statement.integer(0));
    auto message_id = must(statement.text_view(1));
    // Stores of older back ends leave a message without a thread NULL.
    auto thread_id = statement.column_is_null(2) ? Read<std::string_view>("") : must(statement.text_view(2));
    auto author = must(statement.text_view(3));
    auto sent = must(statement.text_view(4));
    auto payload_text = must(statement.text_view(5));
    if (!row_id || !message_id || !thread_id || !author || !sent || !payload_text)
      return std::unexpected(SourceFailure{});
    end.last_read = *row_id;
    if (!payload.read(*payload_text)) continue;
    auto snippet = field_match(reader, kMessageMembers, kMessageFieldCount, needle, whole_word);
    if (!snippet) continue;
    ContentHit hit{source.key, "message", source.path, *row_id, {}, {}, {}, {}, {}, std::move(*snippet)};
    hit.item_id = first_member_text(reader, {kId});
    if (hit.item_id.empty()) hit.item_id = *message_id;
    hit.time = first_member_text(reader, {kSent});
    if (hit.time.empty()) hit.time = *sent;
    hit.author = first_member_text(reader, {kAuthor, kFrom});
    if (hit.author.empty()) hit.author = *author;
    hit.thread_id =
        !thread_id->empty() ? std::string(*thread_id) : first_member_text(reader, {kThreadId, kThreadIdCamel});
    hit.label = first_member_text(reader, {kThreadName, kThreadNameCamel});
    hits.push_back(std::move(hit));
    ++added;
  }
  return WalkEnd{end.last_read, true};
}

// Rows a range of row ids is given at least when a whole table is counted
// beside the walk, which then shares the cores with it for as long as it
// takes to fill the list.
constexpr std::uint64_t kRowsPerRangeBesideWalk = 65'536;

// The matching rows of a statement over a source's table counted on one
// connection, inside the statement: one call a row the prefilter admits,
// so that no row is handed back; the payload is read by a reader of the
// fields alone, and of the other columns only their types are looked at. A
// row the walk would refuse (a column it reads of another type, looked at
// only in rows the prefilter admits, as there) fails the statement and so
// the source, as it would in the walk.
class RangeCount {
 public:
  RangeCount(const Needle& needle, bool whole_word, std::span<const std::string_view> fields,
             std::span<const ReadColumn> columns)
      : needle_(needle), whole_word_(whole_word), fields_(fields.size()), columns_(columns), reader_(fields) {}

  Read<std::uint64_t> run(sqlite::Connection& db, const std::string& sql, std::span<const sqlite::Value> values) {
    auto made = db.create_scalar_function(
        kCountedFunction, static_cast<int>(columns_.size()) + 1, [this](sqlite::FunctionCall& call) { count(call); },
        SQLITE_DETERMINISTIC);
    if (!made) return std::unexpected(SourceFailure{});
    auto statement = must(db.prepare(sql));
    if (!statement) return std::unexpected(statement.error());
    if (!must(statement->bind_values(values))) return std::unexpected(SourceFailure{});
    auto more = must(statement->step());
    if (!more || !*more) return std::unexpected(SourceFailure{});
    auto counted = must(statement->integer(0));
    if (!counted) return std::unexpected(SourceFailure{});
    return static_cast<std::uint64_t>(*counted);
  }

 private:
  void count(sqlite::FunctionCall& call) {
    bool refused = call.arg_type(0) != SQLITE_TEXT;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const int type = call.arg_type(static_cast<int>(i) + 1);
      refused = refused || (type != columns_[i].type && !(columns_[i].null_too && type == SQLITE_NULL));
    }
    if (refused) return call.result_error("a column of another type");
    const auto bytes = call.arg_bytes(0);
    const bool counted = reader_.read({reinterpret_cast<const char*>(bytes.data()), bytes.size()}) &&
                         fields_hold(reader_.members(), fields_, needle_, whole_word_);
    call.result_int64(counted ? 1 : 0);
  }

  const Needle& needle_;
  bool whole_word_;
  std::size_t fields_;
  std::span<const ReadColumn> columns_;
  PayloadReader reader_;
};

// One source's walk: its hits go straight into the reply, its count is
// answered when the rows run out.
class SourceSearch {
 public:
  SourceSearch(const SearchSource& source, const Needle& needle, bool whole_word, const StoredTextPrefilter& prefilter,
               ContentSearchReply& reply, const HitsListed& listed)
      : source_(source),
        needle_(needle),
        whole_word_(whole_word),
        prefilter_(prefilter),
        reply_(reply),
        listed_(listed),
        first_unlisted_(reply.hits.size()) {}

  Read<std::uint64_t> run() {
    auto counted = walk();
    tell_listed();
    return counted;
  }

 private:
  Read<std::uint64_t> walk() {
    auto db = open_store_read_only(source_.path);
    if (!db) return std::unexpected(SourceFailure{});
    if (source_.kind == "messages") return messages(*db);
    if (source_.kind == "emails") return emails(*db);
    return ips(*db);
  }

  // The statement over the rows `where` picks (every row when it is empty)
  // whose payload the prefilter admits, when it narrows.
  Read<sqlite::Statement> prepare(sqlite::Connection& db, std::string_view select, std::string_view where,
                                  std::string_view order) {
    std::string conditions = where.empty() ? std::string() : fmt::format("({})", where);
    if (prefilter_.narrows()) {
      if (!add_candidate_function(db, prefilter_)) return std::unexpected(SourceFailure{});
      conditions += fmt::format("{}{}(payload)", conditions.empty() ? "" : " AND ", kCandidateFunction);
    }
    if (conditions.empty()) return must(db.prepare(fmt::format("{} {}", select, order)));
    return must(db.prepare(fmt::format("{} WHERE {} {}", select, conditions, order)));
  }

  // The count statement over the rows `where` picks and the prefilter admits.
  std::string count_sql(std::string_view table, std::span<const ReadColumn> columns, std::string_view where) const {
    std::string arguments = "payload";
    for (const ReadColumn& column : columns) arguments += fmt::format(", {}", column.name);
    // The other columns are read only in the rows the prefilter admits.
    const std::string call = fmt::format("{}({})", kCountedFunction, arguments);
    return fmt::format(
        "SELECT count(*) FROM {} WHERE ({}) AND {}", table, where,
        prefilter_.narrows() ? fmt::format("CASE WHEN {}(payload) THEN {} END", kCandidateFunction, call) : call);
  }

  // A connection of a range's own. Each page of a range is read once, so a
  // small page cache serves: filling a large one makes each thread grow its
  // memory in many steps, which the threads of a process take one at a time.
  Read<sqlite::Connection> open_for_range() const {
    auto own = open_store_read_only(source_.path);
    if (!own || !own->execute("PRAGMA cache_size = 64")) return std::unexpected(SourceFailure{});
    return std::move(*own);
  }

  // Starts counting the rows `where` picks from the bindings in ranges of
  // row ids, each on a thread and a read-only connection of its own, when
  // the table's ids span `least` rows a range or more; false when they span
  // fewer or a thread cannot start. Until the count is taken, the walk's
  // connection keeps its read lock, so no writer can commit a change between
  // the ranges of a store without a write-ahead log.
  Read<bool> start_ranges(sqlite::Connection& db, std::string_view table, std::span<const ReadColumn> columns,
                          std::span<const std::string_view> fields, std::string_view where,
                          std::span<const sqlite::Value> bindings, std::uint64_t least) {
    auto ranges = must(row_id_ranges(db, table, least));
    if (!ranges) return std::unexpected(ranges.error());
    if (ranges->size() < 2) return false;
    range_sql_ =
        count_sql(table, columns,
                  fmt::format("({}) AND rowid BETWEEN ?{} AND ?{}", where, bindings.size() + 1, bindings.size() + 2));
    range_counts_.assign(ranges->size(), std::unexpected(SourceFailure{}));
    for (std::size_t i = 0; i < ranges->size(); ++i) {
      std::vector<sqlite::Value> values(bindings.begin(), bindings.end());
      values.insert(values.end(), {(*ranges)[i].first, (*ranges)[i].last});
      try {
        range_threads_.emplace_back([this, i, values = std::move(values), columns, fields] {
          auto own = open_for_range();
          if (!own || (prefilter_.narrows() && !add_candidate_function(*own, prefilter_))) return;
          range_counts_[i] = RangeCount(needle_, whole_word_, fields, columns).run(*own, range_sql_, values);
        });
      } catch (const std::system_error&) {
        range_threads_.clear();  // each started one joined
        return false;
      }
    }
    return true;
  }

  // The ranges' count, once each has ended.
  Read<std::uint64_t> ranges_total() {
    range_threads_.clear();
    std::uint64_t total = 0;
    for (const auto& range : range_counts_) {
      if (!range) return std::unexpected(range.error());
      total += *range;
    }
    return total;
  }

  // A table whose ids span many rows is counted whole in ranges beside the
  // walk, and that count answers once the walk's list is full. The walk's
  // connection takes its read lock first, in a transaction held until it
  // closes.
  Read<void> count_beside_walk(sqlite::Connection& db, std::string_view table, std::span<const ReadColumn> columns,
                               std::span<const std::string_view> fields) {
    if (!must(db.execute("BEGIN"))) return std::unexpected(SourceFailure{});
    auto started = start_ranges(db, table, columns, fields, "1", {}, kRowsPerRangeBesideWalk);
    if (!started) return std::unexpected(started.error());
    counted_beside_walk_ = *started;
    return {};
  }

  // The matching rows past those the walk has read, once its list is full,
  // `after` picking them from the bindings in the walk's order: in ranges
  // when the table's ids span enough rows, else on the walk's connection.
  Read<std::uint64_t> count_rest(sqlite::Connection& db, std::string_view table, std::span<const ReadColumn> columns,
                                 std::string_view after, std::initializer_list<sqlite::Value> bindings,
                                 std::span<const std::string_view> fields) {
    if (counted_beside_walk_) return ranges_total();
    const std::span<const sqlite::Value> values(bindings.begin(), bindings.size());
    auto started = start_ranges(db, table, columns, fields, after, values, kRowsPerRange);
    if (!started) return std::unexpected(started.error());
    auto rest =
        *started ? ranges_total()
                 : RangeCount(needle_, whole_word_, fields, columns).run(db, count_sql(table, columns, after), values);
    if (!rest) return std::unexpected(rest.error());
    return count_ + *rest;
  }

  // Counts the hit and keeps it while the source has room; a full list is
  // told at once.
  template <class Build>
  void add(Build build) {
    if (++count_ > kHitsPerSource) return;
    reply_.hits.push_back(build());
    if (count_ == kHitsPerSource) tell_listed();
  }

  void tell_listed() {
    if (listed_ && reply_.hits.size() > first_unlisted_)
      listed_(std::span<const ContentHit>(reply_.hits).subspan(first_unlisted_));
    first_unlisted_ = reply_.hits.size();
  }

  // A message table is searched in ranges of row ids at once when its ids
  // span enough rows, else walked on this connection, whose read lock is
  // taken first and held until it closes, so that no writer can commit a
  // change between the ranges of a store without a write-ahead log.
  Read<std::uint64_t> messages(sqlite::Connection& db) {
    if (!must(db.execute("BEGIN"))) return std::unexpected(SourceFailure{});
    auto ranges = must(row_id_ranges(db, "messages", kRowsPerRange));
    if (!ranges) return std::unexpected(ranges.error());
    if (ranges->size() > 1) return search_ranges(db, *ranges);
    auto statement = prepare(db, kMessageSelect, "", "ORDER BY row_id");
    if (!statement) return std::unexpected(statement.error());
    const std::size_t before = reply_.hits.size();
    auto end =
        walk_messages(*statement, source_, needle_, whole_word_, reply_.hits, kHitsPerSource, [] { return false; });
    if (!end) return std::unexpected(end.error());
    count_ = reply_.hits.size() - before;
    if (!end->rows_left) return count_;
    tell_listed();
    return count_rest(db, "messages", kMessageColumns, "row_id > ?1", {*end->last_read}, kMessageFields);
  }

  // One range of a message table's row ids, searched on a connection of its
  // own: its first hits in row order, then the rest of its matching rows
  // counted.
  struct MessageRange {
    IdRange ids;
    std::vector<ContentHit> hits;
    std::uint64_t found = 0;     // the hits its walk found
    std::optional<WalkEnd> end;  // none: a row failed the source, and its hits are those before it
    std::promise<void> walked;   // set once its hits are final
    Read<std::uint64_t> total = std::unexpected(SourceFailure{});
  };

  // Searches the ranges at once, the first on this thread and the walk's
  // connection, each other one on a thread of its own (on this one when a
  // thread cannot start), and takes their hits in range order, which is the
  // walk's order, so the list is the walk's; once the ranges before it have
  // filled the list, a range looks for no more hits and only counts. A
  // failing row ends the source with the hits of the rows before it.
  Read<std::uint64_t> search_ranges(sqlite::Connection& db, std::span<const IdRange> ids) {
    std::vector<MessageRange> ranges(ids.size());
    std::atomic<std::size_t> unneeded{ids.size()};  // the ranges from this one on need no hits
    bool failed = false;
    auto take = [&](std::size_t i) {
      MessageRange& range = ranges[i];
      if (!failed && count_ < kHitsPerSource) {
        const std::size_t taken = std::min<std::size_t>(range.hits.size(), kHitsPerSource - count_);
        std::move(range.hits.begin(), range.hits.begin() + static_cast<std::ptrdiff_t>(taken),
                  std::back_inserter(reply_.hits));
        count_ += taken;
        if (count_ == kHitsPerSource) tell_listed();
      }
      failed = failed || !range.end;
      if ((failed || count_ == kHitsPerSource) && unneeded.load() > i + 1) unneeded.store(i + 1);
    };
    {
      std::vector<std::future<void>> walked;
      for (std::size_t i = 0; i < ranges.size(); ++i) {
        ranges[i].ids = ids[i];
        walked.push_back(ranges[i].walked.get_future());
      }
      std::vector<std::jthread> threads;  // joined before the ranges go
      for (std::size_t i = 1; i < ranges.size(); ++i) {
        try {
          threads.emplace_back([this, &range = ranges[i], i, &unneeded] { search_range(range, i, unneeded); });
        } catch (const std::system_error&) {
          search_range(ranges[i], i, unneeded);
        }
      }
      // A list the first range fills is told as soon as it is full.
      walk_range(db, ranges[0], 0, unneeded);
      take(0);
      count_range_rest(db, ranges[0]);
      for (std::size_t i = 1; i < ranges.size(); ++i) {
        walked[i].wait();
        take(i);
      }
    }
    if (failed) return std::unexpected(SourceFailure{});
    std::uint64_t total = 0;
    for (const MessageRange& range : ranges) {
      if (!range.total) return std::unexpected(range.total.error());
      total += *range.total;
    }
    return total;
  }

  void search_range(MessageRange& range, std::size_t index, const std::atomic<std::size_t>& unneeded) {
    auto own = open_for_range();
    if (!own) return range.walked.set_value();
    walk_range(*own, range, index, unneeded);
    count_range_rest(*own, range);
  }

  // The range's first hits, until the list needs none from it.
  void walk_range(sqlite::Connection& db, MessageRange& range, std::size_t index,
                  const std::atomic<std::size_t>& unneeded) {
    auto statement = prepare(db, kMessageSelect, "row_id BETWEEN ?1 AND ?2", "ORDER BY row_id");
    if (statement && must(statement->bind_all({range.ids.first, range.ids.last}))) {
      auto end = walk_messages(*statement, source_, needle_, whole_word_, range.hits, kHitsPerSource,
                               [&] { return index >= unneeded.load(std::memory_order_relaxed); });
      if (end) range.end = *end;
    }
    range.found = range.hits.size();
    range.walked.set_value();  // the hits are the caller's from here on
  }

  // The range's total: the hits its walk found and the matching rows after them.
  void count_range_rest(sqlite::Connection& db, MessageRange& range) {
    if (!range.end) return;
    if (!range.end->rows_left) {
      range.total = range.found;
      return;
    }
    RangeCount rest_count(needle_, whole_word_, kMessageFields, kMessageColumns);
    auto rest = range.end->last_read
                    ? rest_count.run(db, count_sql("messages", kMessageColumns, "row_id > ?1 AND row_id <= ?2"),
                                     std::vector<sqlite::Value>{*range.end->last_read, range.ids.last})
                    : rest_count.run(db, count_sql("messages", kMessageColumns, "row_id BETWEEN ?1 AND ?2"),
                                     std::vector<sqlite::Value>{range.ids.first, range.ids.last});
    if (rest) range.total = range.found + *rest;
  }

  Read<std::uint64_t> emails(sqlite::Connection& db) {
    auto statement =
        prepare(db, "SELECT row_id, email_id, date_utc, payload FROM emails", "", "ORDER BY date_utc, row_id");
    if (!statement) return std::unexpected(statement.error());
    const std::span<const std::string_view> email_fields(kEmailMembers.begin(), kEmailFieldCount);
    if (!count_beside_walk(db, "emails", kEmailColumns, email_fields)) return std::unexpected(SourceFailure{});
    PayloadReader payload(kEmailMembers);
    const TopLevelMemberReader& reader = payload.members();
    while (true) {
      auto more = must(statement->step());
      if (!more) return std::unexpected(more.error());
      if (!*more) return count_;
      auto row_id = must(statement->integer(0));
      auto email_id = must(statement->text_view(1));
      auto date_utc = must(statement->text_view(2));
      auto payload_text = must(statement->text_view(3));
      if (!row_id || !email_id || !date_utc || !payload_text) return std::unexpected(SourceFailure{});
      if (!payload.read(*payload_text)) continue;
      auto snippet = field_match(reader, kEmailMembers, kEmailFieldCount, needle_, whole_word_);
      if (!snippet) continue;
      add([&] {
        ContentHit hit{
            source_.key, "email", source_.path,       *row_id, std::string(*email_id), std::string(*date_utc), {},
            {},          {},      std::move(*snippet)};
        hit.author = first_member_text(reader, {kEmailFrom});
        hit.label = first_member_text(reader, {kEmailSubject});
        return hit;
      });
      if (count_ == kHitsPerSource)
        return count_rest(db, "emails", kEmailColumns, "date_utc > ?1 OR (date_utc = ?1 AND row_id > ?2)",
                          {*date_utc, *row_id}, email_fields);
    }
  }

  Read<std::uint64_t> ips(sqlite::Connection& db) {
    auto statement = must(
        db.prepare("SELECT row_id, ip, kind, source, source_detail, time FROM ip_logs ORDER BY time_sort, row_id"));
    if (!statement) return std::unexpected(statement.error());
    while (true) {
      auto more = must(statement->step());
      if (!more) return std::unexpected(more.error());
      if (!*more) return count_;
      auto row_id = must(statement->integer(0));
      auto ip = must(statement->text(1));
      auto kind = must(statement->text(2));
      auto source = must(statement->text(3));
      auto detail = must(statement->text(4));
      auto time = must(statement->text(5));
      if (!row_id || !ip || !kind || !source || !detail || !time) return std::unexpected(SourceFailure{});
      const std::pair<std::string_view, const std::string*> fields[] = {
          {"ip", &*ip}, {"source", &*source}, {"kind", &*kind}, {"source_detail", &*detail}};
      // Past a full list a hit is only counted, with no snippet built.
      if (count_ >= kHitsPerSource) {
        if (std::ranges::any_of(fields, [&](const auto& f) { return holds_needle(*f.second, needle_, whole_word_); }))
          ++count_;
        continue;
      }
      std::optional<ContentSnippet> snippet;
      for (const auto& [name, value] : fields)
        if ((snippet = match_needle(name, *value, needle_, whole_word_))) break;
      if (!snippet) continue;
      add([&] {
        return ContentHit{source_.key,
                          "ip",
                          source_.path,
                          *row_id,
                          fmt::format("ip-log:{}", *row_id),
                          *time,
                          {},
                          {},
                          source->empty() ? *kind : *source,
                          std::move(*snippet)};
      });
    }
  }

  const SearchSource& source_;
  const Needle& needle_;
  bool whole_word_;
  const StoredTextPrefilter& prefilter_;
  ContentSearchReply& reply_;
  const HitsListed& listed_;
  std::size_t first_unlisted_;
  std::uint64_t count_ = 0;
  bool counted_beside_walk_ = false;
  std::string range_sql_;
  std::vector<Read<std::uint64_t>> range_counts_;
  std::vector<std::jthread> range_threads_;  // joined before what they read goes
};

ordered_json snippet_json(const ContentSnippet& s) {
  ordered_json out = ordered_json::object();
  out["field"] = s.field;
  out["before"] = s.before;
  out["matched"] = s.matched;
  out["after"] = s.after;
  return out;
}

ordered_json hit_json(const ContentHit& h) {
  ordered_json out = ordered_json::object();
  out["profile_key"] = h.profile_key;
  out["kind"] = h.kind;
  out["store_path"] = h.store_path;
  out["row_id"] = h.row_id;
  out["item_id"] = h.item_id;
  out["time"] = h.time;
  out["author"] = h.author;
  out["thread_id"] = h.thread_id;
  out["label"] = h.label;
  out["snippet"] = snippet_json(h.snippet);
  return out;
}

}  // namespace

void from_json(const json& value, SearchSource& source) {
  if (value.is_array()) {
    if (value.size() != 3)
      refuse(fmt::format("invalid length {}, expected struct SearchSource with 3 elements", value.size()));
    source = SearchSource{source_text(value[0]), source_text(value[1]), source_text(value[2])};
    return;
  }
  if (!value.is_object())
    refuse(fmt::format("invalid type: {}, expected struct SearchSource", json_type_description(value)));
  auto member = [&](const char* name) {
    auto it = value.find(name);
    if (it == value.end()) refuse(fmt::format("missing field `{}`", name));
    return source_text(*it);
  };
  source = SearchSource{member("key"), member("kind"), member("path")};
}

shell::WrittenJson written_reply(const ContentSearchReply& reply) {
  ordered_json out = ordered_json::object();
  ordered_json& hits = out["hits"] = ordered_json::array();
  for (const auto& hit : reply.hits) hits.push_back(hit_json(hit));
  ordered_json& counts = out["counts"] = ordered_json::array();
  for (const auto& count : reply.counts) {
    ordered_json entry = ordered_json::object();
    entry["key"] = count.key;
    entry["kind"] = count.kind;
    entry["total"] = count.total;
    counts.push_back(std::move(entry));
  }
  out["unreadable"] = reply.unreadable;
  return shell::written_json(out);
}

ContentSearchReply search_case_sources(std::string_view query, bool whole_word,
                                       const std::vector<SearchSource>& sources, const HitsListed& listed) {
  ContentSearchReply reply;
  const std::string_view trimmed = text::trim_unicode_whitespace(query);
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < trimmed.size() && chars < 2; ++chars) text::next_code_point(trimmed, pos);
  if (chars < 2) return reply;
  const Needle needle(trimmed);
  const StoredTextPrefilter prefilter(trimmed);
  for (const auto& source : sources) {
    if (source.kind != "messages" && source.kind != "emails" && source.kind != "ips") continue;
    SourceSearch search(source, needle, whole_word, prefilter, reply, listed);
    if (auto total = search.run())
      reply.counts.push_back(SourceHitCount{source.key, source.kind, *total});
    else
      reply.unreadable.push_back(fmt::format("{} ({})", source.key, source.kind));
  }
  return reply;
}

shell::WrittenJson written_listed_hits(std::string_view job, std::span<const ContentHit> hits) {
  ordered_json out = ordered_json::object();
  out["job"] = job;
  ordered_json& list = out["hits"] = ordered_json::array();
  for (const auto& hit : hits) list.push_back(hit_json(hit));
  return shell::written_json(out);
}

std::expected<stores::sqlite::Connection, std::string> open_store_read_only(const std::string& path) {
  // Each connection it opens serves the one thread that opened it, so it
  // needs no mutex of its own, which would be taken on every column read.
  auto db = sqlite::Connection::open(path, sqlite::kReadOnly | sqlite::kNoMutex);
  if (db) return std::move(*db);
  if ((db.error().code & 0xff) == SQLITE_CANTOPEN)
    return std::unexpected(fmt::format("{}: {}", db.error().message, path));
  return std::unexpected(std::move(db.error().message));
}

}  // namespace zarvo::analysis
