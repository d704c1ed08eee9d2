#include "projects/store_copies.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/crypto/sha256.hpp"
#include "platform/desktop/file_checks.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/text/path_text.hpp"
#include "platform/text/utf8.hpp"
#include "projects/tower_dump_store_lock.hpp"
#include "shell/window_watch/page_watchdog.hpp"
#include "stores/case_store.hpp"
#include "stores/sqlite/connection.hpp"

namespace zarvo::projects {

namespace {

namespace sqlite = stores::sqlite;

constexpr std::string_view kTowerDumpKey = "tower-dump.v1";
constexpr std::size_t kShortestTowerStore = 7;  // ".sqlite" itself

std::string path_text(const fs::path& path) { return text::utf8_lossy(path.string()); }

// `inner` is `outer` or lies below it, compared component by component.
bool lies_inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// The destination with its last extension replaced: where a copy is made
// before it takes its final name.
fs::path pending_name(const fs::path& destination) {
  fs::path pending = destination;
  return pending.replace_extension("pending");
}

bool sqlite_cannot_read(const sqlite::Error& error) {
  const int primary = error.code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Copies `source` to `target` (replacing whatever has that name). A SQLite
// store is read through a read-only connection with the backup API: a byte
// copy of a store that another connection writes may catch a page half
// written, and misses the rows committed to its write-ahead log.
std::expected<void, std::string> copy_store_file(const std::string& source, const fs::path& target) {
  std::error_code ec;
  fs::remove(target, ec);
  if (source.ends_with(".sqlite")) {
    auto copied = [&]() -> sqlite::Result<> {
      auto from = sqlite::Connection::open(source, sqlite::kReadOnly);
      if (!from) return std::unexpected(from.error());
      auto to = sqlite::Connection::open(target.string(), sqlite::kReadWrite | sqlite::kCreate);
      if (!to) return std::unexpected(to.error());
      if (auto copied = sqlite::backup(*from, *to); !copied) return copied;
      // A copy of a store kept in write-ahead mode would be too; the copy is
      // one file of its own, and a reader must not leave side files beside it.
      return to->execute("PRAGMA journal_mode=DELETE");
    }();
    if (copied) return {};
    fs::remove(target, ec);
    if (!sqlite_cannot_read(copied.error())) return std::unexpected(copied.error().message);
  }
  fs::copy_file(source, target, ec);
  if (ec) return std::unexpected(desktop::os_error_text(ec));
  return {};
}

std::expected<void, std::string> rename_into_place(const fs::path& from, const fs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(desktop::os_error_text(errno));
  return {};
}

std::string hex(const crypto::Sha256Digest& digest) {
  std::string out;
  out.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) out += fmt::format("{:02x}", byte);
  return out;
}

std::string_view index_extension(std::string_view reference) {
  if (reference.size() >= 12 && reference.ends_with(".index.jsonl")) return "index.jsonl";
  if (reference.ends_with(".sqlite")) return "sqlite";
  return "jsonl";
}

}  // namespace

void rekey_store_bookmarks(json& bookmarks, const StoreMap& map) {
  if (map.empty()) return;
  const json before = bookmarks;
  for (const auto& [key, value] : before.items()) {
    for (const auto& [old_path, new_path] : map) {
      if (!key.ends_with(old_path)) continue;
      bookmarks.erase(key);
      bookmarks[fmt::format("{}{}", std::string_view(key).substr(0, key.size() - old_path.size()), new_path)] = value;
      break;
    }
  }
}

namespace {

json* bookmarks_of(json& project) {
  const auto it = project.find("communicationBookmarks");
  return it != project.end() && it->is_object() ? &*it : nullptr;
}

// A tower-dump entry's parsed text and the store it names.
struct TowerDumpEntry {
  json parsed;
  std::string store;
};

std::optional<TowerDumpEntry> tower_dump_entry(const std::string& key, const json& value) {
  if (key.find(kTowerDumpKey) == std::string::npos || !value.is_string()) return std::nullopt;
  auto parsed = parse_json(value.get_ref<const std::string&>());
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto named = parsed->find("store");
  if (named == parsed->end() || !named->is_string()) return std::nullopt;
  std::string store = named->get<std::string>();
  if (store.size() < kShortestTowerStore || !store.ends_with(".sqlite")) return std::nullopt;
  return TowerDumpEntry{std::move(*parsed), std::move(store)};
}

void point_entry_at(json& value, TowerDumpEntry& entry, const std::string& store) {
  entry.parsed["store"] = store;
  value = json_text(entry.parsed);
}

void report_uncopied(const std::string& error) {
  (void)shell::write_frontend_diagnostic(json_text(json{{"error", error}, {"phase", "towerDumpStoreNotCopied"}}));
}

bool not_older(const struct stat& copy, const struct stat& store) {
  return std::pair(copy.st_mtim.tv_sec, copy.st_mtim.tv_nsec) >= std::pair(store.st_mtim.tv_sec, store.st_mtim.tv_nsec);
}

// Copies one tower-dump store; nothing when it is passed over or failed.
std::optional<fs::path> copy_tower_dump_store(const std::string& store, const fs::path& data_dir) {
  struct stat st{};
  if (::stat(store.c_str(), &st) != 0) return std::nullopt;  // gone
  std::error_code ec;
  const fs::path canonical_store = fs::canonical(store, ec);
  const fs::path canonical_folder = ec ? fs::path() : fs::canonical(data_dir, ec);
  if (ec) {
    report_uncopied(desktop::os_error_text(ec));
    return std::nullopt;
  }
  const fs::path name = fs::path(store).filename();
  if (lies_inside(canonical_store, canonical_folder) || name.empty()) return std::nullopt;
  const fs::path destination = data_dir / name;
  struct stat copied{};
  if (::stat(destination.c_str(), &copied) == 0 && copied.st_size == st.st_size && not_older(copied, st))
    return destination;

  std::unique_lock lock(tower_dump_store_lock, std::try_to_lock);
  if (!lock) return std::nullopt;  // a tower-dump action is writing stores
  for (const char* side_file : {"sqlite-journal", "sqlite-wal"}) {
    if (desktop::path_present(fs::path(store).replace_extension(side_file))) return std::nullopt;  // in use
  }
  std::shared_lock copying(store_copy_lock);
  const fs::path pending = pending_name(destination);
  if (auto done = copy_store_file(store, pending); !done) {
    report_uncopied("copying: " + done.error());
    return std::nullopt;
  }
  if (auto placed = rename_into_place(pending, destination); !placed) {
    report_uncopied("putting in place: " + placed.error());
    return std::nullopt;
  }
  return destination;
}

}  // namespace

std::vector<fs::path> pending_store_copies(const fs::path& saved_projects_folder) {
  std::vector<fs::path> out;
  desktop::for_each_entry(saved_projects_folder, [&](const fs::directory_entry& folder) {
    std::error_code ec;
    if (folder.path().extension() != ".data" || !folder.is_directory(ec) || folder.is_symlink(ec)) return true;
    desktop::for_each_entry(folder.path(), [&](const fs::directory_entry& entry) {
      if (entry.path().extension() == ".pending" && entry.symlink_status(ec).type() == fs::file_type::regular)
        out.push_back(entry.path());
      return true;
    });
    return true;
  });
  return out;
}

std::expected<std::string, std::string> StoreReferences::point(const std::string& source) {
  if (const auto known = map_.find(source); known != map_.end()) return known->second;
  auto pointed = first_point(source);
  if (pointed) map_.insert_or_assign(source, *pointed);
  return pointed;
}

std::expected<std::string, std::string> CaseStoreCopier::first_point(const std::string& source) {
  struct stat st{};
  if (::stat(source.c_str(), &st) != 0)
    return std::unexpected(
        fmt::format("Cannot save missing parsed index {}: {}", source, desktop::os_error_text(errno)));
  std::error_code ec;
  const fs::path canonical_source = fs::canonical(source, ec);
  if (ec) return std::unexpected(desktop::os_error_text(ec));
  const fs::path canonical_folder = fs::canonical(data_dir_, ec);
  if (ec) return std::unexpected(desktop::os_error_text(ec));
  std::string target = source;  // already a copy
  if (!lies_inside(canonical_source, canonical_folder)) {
    if (st.st_mtim.tv_sec < 0) return std::unexpected(std::string("second time provided was later than self"));
    const std::uint64_t modified_ns =
        static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
    const std::string key = fmt::format("{}:{}:{}", path_text(canonical_source), st.st_size, modified_ns);
    const fs::path destination =
        data_dir_ / fmt::format("index-{}.{}", hex(crypto::sha256(key)), index_extension(source));
    if (!desktop::path_present(destination)) {
      std::shared_lock copying(store_copy_lock);
      const fs::path pending = pending_name(destination);
      if (auto copied = copy_store_file(source, pending); !copied)
        return std::unexpected("Failed to save parsed index: " + copied.error());
      if (auto placed = rename_into_place(pending, destination); !placed) return std::unexpected(placed.error());
    }
    target = path_text(destination);
  }
  return target;
}

StoreRepointer::StoreRepointer(const fs::path& data_dir) : data_dir_(data_dir), folder_(desktop::is_folder(data_dir)) {}

std::optional<std::string> StoreRepointer::candidate(std::string_view recorded) const {
  if (!folder_) return std::nullopt;
  const std::string_view name = text::final_path_component(recorded);
  if (name.empty()) return std::nullopt;
  const fs::path there = data_dir_ / name;
  if (!desktop::path_present(there)) return std::nullopt;
  return path_text(there);
}

std::expected<std::string, std::string> StoreRepointer::first_point(const std::string& source) {
  if (!folder_ || stores::store_file_present(source)) return source;
  return candidate(source).value_or(source);
}

std::expected<void, std::string> StoreReferences::walk(json& value) {
  if (value.is_array()) {
    for (json& element : value)
      if (auto done = walk(element); !done) return done;
    return {};
  }
  if (!value.is_object()) return {};
  for (const char* member : {"path", "index_path"}) {
    const auto it = value.find(member);
    if (it == value.end() || !is_store_reference(*it)) continue;
    auto pointed = point(it->get_ref<const std::string&>());
    if (!pointed) return std::unexpected(std::move(pointed.error()));
    *it = std::move(*pointed);
  }
  for (auto& [key, member] : value.items())
    if (auto done = walk(member); !done) return done;
  return {};
}

StoreMap StoreReferences::changed() const {
  StoreMap out = map_;
  std::erase_if(out, [](const auto& pair) { return pair.first == pair.second; });
  return out;
}

bool is_store_reference(const json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return text.ends_with(".sqlite") || text.ends_with(".jsonl");
}

std::expected<StoreMap, std::string> copy_case_stores(json& project, const fs::path& data_dir) {
  CaseStoreCopier copier(data_dir);
  if (auto walked = copier.walk(project); !walked) return std::unexpected(std::move(walked.error()));
  if (json* bookmarks = bookmarks_of(project)) rekey_store_bookmarks(*bookmarks, copier.map());
  project["portable"] = false;
  project["mediaMode"] = "referenced";
  return copier.changed();
}

StoreMap copy_tower_dump_stores(json& project, const fs::path& data_dir) {
  StoreMap map;
  json* bookmarks = bookmarks_of(project);
  if (!bookmarks) return map;
  for (auto& [key, value] : bookmarks->items()) {
    auto entry = tower_dump_entry(key, value);
    if (!entry) continue;
    const auto copy = copy_tower_dump_store(entry->store, data_dir);
    if (!copy) continue;
    const std::string destination = path_text(*copy);
    point_entry_at(value, *entry, destination);
    map.insert_or_assign(entry->store, destination);
  }
  return map;
}

std::uint64_t repoint_bookmarks(json& bookmarks, const StoreRepointer& repointer) {
  std::uint64_t changes = 0;
  for (auto& [key, value] : bookmarks.items()) {
    auto entry = tower_dump_entry(key, value);
    struct stat st{};
    if (!entry || ::stat(entry->store.c_str(), &st) == 0) continue;
    const auto moved = repointer.candidate(entry->store);
    if (!moved) continue;
    point_entry_at(value, *entry, *moved);
    ++changes;
  }
  rekey_store_bookmarks(bookmarks, repointer.changed());
  return changes;
}

std::uint64_t repoint_case_stores(json& project, const fs::path& data_dir) {
  StoreRepointer repointer(data_dir);
  (void)repointer.walk(project);  // a repointer never fails
  json* bookmarks = bookmarks_of(project);
  const std::uint64_t changes = bookmarks ? repoint_bookmarks(*bookmarks, repointer) : 0;
  return changes + repointer.changed().size();
}

}  // namespace zarvo::projects
