#include "media/media_hashing.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "backend_runner/hashing_stop.hpp"
#include "media/media_hashes.hpp"
#include "media/media_store.hpp"
#include "platform/text/utf8.hpp"
#include "platform/time/civil.hpp"
#include "stores/sqlite/transaction.hpp"

namespace zarvo::media {

namespace sqlite = stores::sqlite;

namespace {

constexpr std::string_view kLinkOnlyDetail = "Only a link was in the return; the file was not";

struct ExistingMediaHash {
  std::string status;
  std::string md5;
  std::string sha1;
  std::string sha256;
};

// Every row as the run starts; the run's own writes do not change it.
std::expected<std::map<std::string, ExistingMediaHash, std::less<>>, std::string> existing_hashes(
    sqlite::Connection& db) {
  auto statement = db.prepare("SELECT media_id, status, md5, sha1, sha256 FROM media_hashes");
  if (!statement) return std::unexpected("Failed to read media hashes: " + statement.error().message);
  std::map<std::string, ExistingMediaHash, std::less<>> out;
  for (;;) {
    // A step that fails ends the snapshot with what it holds so far.
    auto more = statement->step();
    if (!more || !*more) return out;
    std::string texts[5];
    bool readable = true;
    for (int i = 0; i < 5 && readable; ++i) {
      auto value = statement->text(i);
      if (value) texts[i] = std::move(*value);
      readable = value.has_value();
    }
    if (readable) out.insert_or_assign(std::move(texts[0]), ExistingMediaHash{texts[1], texts[2], texts[3], texts[4]});
  }
}

bool carries_every_chosen_digest(const ExistingMediaHash& row, HashSelection selection) {
  return row.status == "hashed" && (!selection.md5 || !row.md5.empty()) && (!selection.sha1 || !row.sha1.empty()) &&
         (!selection.sha256 || !row.sha256.empty());
}

struct SelectedItems {
  std::vector<MediaHashWorkItem> work;
  std::uint64_t total = 0;
  std::uint64_t already_hashed = 0;
};

std::expected<SelectedItems, std::string> select_items(
    sqlite::Connection& db, std::string_view kind, HashSelection selection, bool rehash,
    const std::map<std::string, ExistingMediaHash, std::less<>>& existing) {
  const auto failed = [](const sqlite::Error& error) {
    return std::unexpected("Failed to read media store: " + error.message);
  };
  auto statement = db.prepare(
      fmt::format("SELECT media_id, payload FROM media_items WHERE {} ORDER BY row_id", media_kind_clause(kind)));
  if (!statement) return failed(statement.error());
  SelectedItems out;
  for (;;) {
    auto more = statement->step();
    if (!more) return failed(more.error());
    if (!*more) return out;
    auto media_id = statement->text(0);
    if (!media_id) return failed(media_id.error());
    auto payload_column = statement->text_view(1);
    if (!payload_column) return failed(payload_column.error());
    ++out.total;
    if (!rehash) {
      const auto found = existing.find(*media_id);
      if (found != existing.end() && carries_every_chosen_digest(found->second, selection)) {
        ++out.already_hashed;
        continue;
      }
    }
    const std::optional<json> payload = parse_stored_json(*payload_column);
    out.work.push_back({
        .media_id = std::move(*media_id),
        .local_path = payload_member_text(payload, "local_path"),
        .archive_source = payload_member_text(payload, "archive_source"),
        .archive_member = payload_member_text(payload, "archive_member"),
        .url = payload_member_text(payload, "url"),
    });
  }
}

std::string hashed_at_now() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return time::format_date_time(time::civil_from_unix_seconds(seconds)) + "Z";
}

using SourceOutcome = std::variant<MediaHashDigests, std::string>;

struct HashRow {
  std::string_view status{};
  std::string md5{}, sha1{}, sha256{};
  std::optional<std::uint64_t> size{};
  std::string_view hashed_from{};
  std::string_view detail{};
};

}  // namespace

std::expected<HashSelection, std::string> parse_hash_algorithms(std::span<const std::string> names) {
  HashSelection selection;
  for (const std::string& name : names) {
    std::string folded = text::ascii_lower(text::trim_unicode_whitespace(name));
    std::erase(folded, '-');
    if (folded == "md5") {
      selection.md5 = true;
    } else if (folded == "sha1") {
      selection.sha1 = true;
    } else if (folded == "sha256") {
      selection.sha256 = true;
    } else {
      return std::unexpected(fmt::format("Unknown hash type: {}", folded));
    }
  }
  if (selection == HashSelection{}) return std::unexpected(std::string("Choose at least one hash type"));
  return selection;
}

void emit_hash_progress(HashProgressTarget& target, std::uint64_t current, std::uint64_t total,
                        std::string_view current_path, bool force) {
  if (!target.event) return;
  const auto now = target.clock();
  if (!force && target.last_sent && now - *target.last_sent < kMediaHashProgressInterval) return;
  target.last_sent = now;
  if (!target.events) return;
  ordered_json payload = ordered_json::object();
  payload["current"] = current;
  payload["current_path"] = current_path;
  payload["phase"] = "hashing";
  payload["total"] = total;
  target.events->emit_written(*target.event, shell::written_json(payload));
}

shell::WrittenJson written_media_hash_summary(const MediaHashSummary& summary) {
  ordered_json out = ordered_json::object();
  out["total"] = summary.total;
  out["hashed"] = summary.hashed;
  out["already_hashed"] = summary.already_hashed;
  out["not_in_return"] = summary.not_in_return;
  out["unreadable"] = summary.unreadable;
  out["cancelled"] = summary.cancelled;
  return shell::written_json(out);
}

std::expected<MediaHashSummary, std::string> hash_media_items(const std::string& path, std::string_view kind,
                                                              HashSelection selection, bool rehash,
                                                              HashProgressTarget& progress) {
  auto db = open_media_hash_store(path);
  if (!db) return std::unexpected(std::move(db.error()));
  auto existing = existing_hashes(*db);
  if (!existing) return std::unexpected(std::move(existing.error()));
  auto selected = select_items(*db, kind, selection, rehash, *existing);
  if (!selected) return std::unexpected(std::move(selected.error()));
  MediaHashSummary summary{.total = selected->total, .already_hashed = selected->already_hashed};
  std::vector<MediaHashWorkItem>& work = selected->work;
  // Byte order of archive source, then member; items without a source first,
  // each group in row order.
  std::stable_sort(work.begin(), work.end(), [](const MediaHashWorkItem& a, const MediaHashWorkItem& b) {
    if (a.archive_source != b.archive_source) return a.archive_source < b.archive_source;
    return a.archive_member < b.archive_member;
  });

  MediaHashSourceState state;
  std::map<std::string, SourceOutcome, std::less<>> outcomes;
  // One write transaction at a time, begun again after every commit.
  std::optional<sqlite::Transaction> transaction;
  const auto begin = [&]() -> std::expected<void, std::string> {
    auto begun = sqlite::Transaction::begin(*db);
    if (!begun) return std::unexpected(std::move(begun.error().message));
    transaction.emplace(std::move(*begun));
    return {};
  };
  if (auto begun = begin(); !begun) return std::unexpected(std::move(begun.error()));
  auto insert = db->prepare(
      "INSERT OR REPLACE INTO media_hashes(media_id, status, md5, sha1, sha256, size_bytes, hashed_from, hashed_at, "
      "detail) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!insert) return std::unexpected("Failed to save media hash: " + insert.error().message);

  std::uint64_t since_commit = 0;
  for (std::size_t i = 0; i < work.size(); ++i) {
    if (backend_runner::media_hashing_stop_request.load(std::memory_order_seq_cst)) {
      summary.cancelled = true;
      break;
    }
    const MediaHashWorkItem& item = work[i];
    const MediaHashSource source = resolve_media_hash_source(item, state);
    emit_hash_progress(progress, i + 1, work.size(), source.hashed_from.empty() ? item.media_id : source.hashed_from,
                       i == 0);

    HashRow row{.hashed_from = source.hashed_from};
    if (std::holds_alternative<LinkOnly>(source.place)) {
      row.status = "not_in_return";
      row.detail = kLinkOnlyDetail;
      ++summary.not_in_return;
    } else if (const auto* none = std::get_if<NoFile>(&source.place)) {
      row.status = "unreadable";
      row.detail = none->detail;
      ++summary.unreadable;
    } else {
      auto cached = outcomes.find(source.hashed_from);
      if (cached == outcomes.end()) {
        auto read = hash_media_source(source.place, selection, state);
        if (!read && read.error() == kHashingCanceledText) {
          summary.cancelled = true;
          break;
        }
        cached =
            outcomes.emplace(source.hashed_from, read ? SourceOutcome(std::move(*read)) : SourceOutcome(read.error()))
                .first;
      }
      if (const auto* digests = std::get_if<MediaHashDigests>(&cached->second)) {
        // A digest not chosen this time keeps what an earlier hashed row had.
        ExistingMediaHash earlier;
        if (const auto found = existing->find(item.media_id);
            found != existing->end() && found->second.status == "hashed")
          earlier = found->second;
        row.status = "hashed";
        row.md5 = digests->md5.empty() ? earlier.md5 : digests->md5;
        row.sha1 = digests->sha1.empty() ? earlier.sha1 : digests->sha1;
        row.sha256 = digests->sha256.empty() ? earlier.sha256 : digests->sha256;
        row.size = digests->size;
        ++summary.hashed;
      } else {
        row.status = "unreadable";
        row.detail = std::get<std::string>(cached->second);
        ++summary.unreadable;
      }
    }

    const std::string hashed_at = hashed_at_now();
    const sqlite::Value size = row.size ? sqlite::Value(static_cast<std::int64_t>(std::min<std::uint64_t>(
                                              *row.size, std::numeric_limits<std::int64_t>::max())))
                                        : sqlite::Value(nullptr);
    auto bound = insert->bind_all(
        {item.media_id, row.status, row.md5, row.sha1, row.sha256, size, row.hashed_from, hashed_at, row.detail});
    if (bound) bound = insert->run();
    // Leaving with the transaction open rolls back the rows since the last commit.
    if (!bound) return std::unexpected("Failed to save media hash: " + bound.error().message);
    if (++since_commit == kMediaHashCommitRows) {
      if (auto committed = transaction->commit(); !committed)
        return std::unexpected("Failed to save media hashes: " + committed.error().message);
      if (auto begun = begin(); !begun) return std::unexpected(std::move(begun.error()));
      since_commit = 0;
    }
  }
  if (auto committed = transaction->commit(); !committed)
    return std::unexpected("Failed to save media hashes: " + committed.error().message);
  emit_hash_progress(progress, work.size(), work.size(), "", true);
  return summary;
}

}  // namespace zarvo::media
