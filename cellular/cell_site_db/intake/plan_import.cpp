/*
 * Turns a tree of root, carrier folders and dated folders into a list of planned imports.
 * plan_list_import reads which folders the database already knows, maps and filters the carrier
 * folders, and hands each dated folder to plan_dated_folder, which walks it, sorts out refused
 * files and copies, and adds up the sizes. Paths stay as they are on disk while files are looked
 * up and become lossy UTF-8 only for the plan. A root or wanted carrier folder that cannot be
 * listed ends the plan with an error; an unreadable folder further down just adds no files.
 */
#include "cellular/cell_site_db/intake/plan_import.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/intake/list_names.hpp"
#include "platform/desktop/file_checks.hpp"
#include "platform/text/path_text.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::cell_site_db {

namespace fs = std::filesystem;

namespace {

// Only the folders among the entries, still in name order.
std::expected<std::vector<fs::path>, std::error_code> sorted_folders(const std::string& folder) {
  auto entries = desktop::sorted_entries(folder);
  if (!entries) return std::unexpected(entries.error());
  std::vector<fs::path> folders;
  for (desktop::ListedEntry& entry : *entries)
    if (entry.folder) folders.push_back(std::move(entry.path));
  return folders;
}

// Joined as text so that the parent keeps its spelling. "lists" and "lists/" both give
// "lists/ATT"; an empty parent gives "/ATT".
std::string child_text(const std::string& parent, std::string_view name) {
  std::string out = parent;
  if (out.empty() || !text::is_path_separator(out.back())) out += '/';
  out += name;
  return out;
}

// A file whose size cannot be read stays in the plan with size 0, since the error code form does
// not throw. The online-only check gets the path on disk, because the lossy text may no longer
// name the file.
PlannedFile planned_file(const std::string& path, const desktop::OnlineOnlyCheck& online_only) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  return PlannedFile{.path = text::utf8_lossy(path),
                     .size = ec ? 0 : static_cast<std::uint64_t>(size),
                     .online_only = online_only(path)};
}

// The list one dated folder gives, or nothing when it keeps no file. Paths
// on disk stay as they are; the plan holds them as text.
std::optional<PlannedList> plan_dated_folder(const std::string& folder, const std::string& carrier,
                                             const DatedFolderName& dated, bool in_database,
                                             const desktop::OnlineOnlyCheck& online_only) {
  std::vector<std::string> files;
  std::vector<Skipped> skipped;
  desktop::VisitedFolders visited;
  // The dated folder is marked before the walk, so a link below it that leads back is not entered
  // again. The record is new for each dated folder: a folder linked from two of them is walked in
  // both.
  if (!visited.first_visit(folder)) return std::nullopt;
  walk_list_folder(folder, folder, files, skipped, visited);

  // Sub-folders passed over come first, then what names and kinds refuse,
  // then the copies and cuts.
  std::vector<Skipped> refused;
  std::vector<CopyCandidate> candidates;
  for (const std::string& file : files) {
    const std::string rel = text::utf8_lossy(path_below_folder(file, folder));
    std::string name = text::utf8_lossy(fs::path(file).filename().string());
    // The name rule goes before the kind rule, so a file that fails both is reported with
    // kSkippedByName. It sees only the path below the dated folder; the names of the folders above
    // have no say.
    if (is_skipped_list_path(rel)) {
      refused.push_back({rel, std::string(kSkippedByName)});
    } else if (auto candidate = list_copy_candidate(file, std::move(name), rel)) {
      candidates.push_back(std::move(*candidate));
    } else {
      refused.push_back({rel, std::string(kSkippedByKind)});
    }
  }
  ListCopies copies = describe_list_copy(std::move(candidates));
  // Without a kept file the whole dated folder drops out of the plan, and the reasons gathered for
  // its skipped files go with it.
  if (copies.kept.empty()) return std::nullopt;
  std::move(refused.begin(), refused.end(), std::back_inserter(skipped));
  for (DroppedListFile& dropped : copies.dropped)
    skipped.push_back({text::utf8_lossy(path_below_folder(dropped.id, folder)), std::move(dropped.reason)});

  PlannedList list{
      .carrier = carrier, .as_of = dated.as_of, .folder = text::utf8_lossy(folder), .in_database = in_database};
  const std::string display = carrier_display_name(carrier);
  // With carrier "verizon" and "2026-02" the label is "Verizon 2026-02"; a rest of "north" in the
  // folder name makes it "Verizon 2026-02 north".
  list.label = dated.rest.empty() ? fmt::format("{} {}", display, dated.as_of)
                                  : fmt::format("{} {} {}", display, dated.as_of, dated.rest);
  for (const std::string& path : copies.kept) {
    PlannedFile file = planned_file(path, online_only);
    list.bytes += file.size;
    // The online bytes are a share of `bytes`, not an amount on top of it.
    if (file.online_only) list.online_bytes += file.size;
    list.files.push_back(std::move(file));
  }
  list.skipped = std::move(skipped);
  return list;
}

}  // namespace

std::expected<KnownListFolders, std::string> read_known_list_folders(sql::Connection& db) {
  // The comparison also leaves out a NULL source, as SQL does not count NULL <> '' as true.
  auto statement = db.prepare("SELECT carrier, source FROM lists WHERE source <> ''");
  if (!statement) return sql_failure(statement.error());
  KnownListFolders known;
  while (true) {
    auto row = statement->step();
    if (!row) return sql_failure(row.error());
    if (!*row) break;
    auto carrier = statement->text(0);
    auto source = statement->text(1);
    // A row whose carrier or source cannot be had as text is passed over and does not fail the
    // reading. Such a list is then not recognized as held.
    if (!carrier || !source) continue;
    known.emplace(std::move(*carrier), path_file_name(*source));
  }
  return known;
}

// Lower-cases the name and takes out spaces, "&", "-" and "_" before matching, so "AT&T" becomes
// "att" and "T-Mobile" becomes "tmobile". The tests run from top to bottom and the first match
// wins: "ATT Verizon" gives "att". A new carrier's place in the order therefore matters.
std::optional<std::string> carrier_of_folder_name(std::string_view name) {
  std::string key = text::unicode_lower(text::utf8_lossy(name));
  std::erase_if(key, [](char c) { return c == ' ' || c == '&' || c == '-' || c == '_'; });
  const std::string_view n = key;
  const auto has = [&](std::string_view word) { return n.find(word) != std::string_view::npos; };
  if (n.starts_with("att") || has("cingular")) return "att";
  if (has("tmobile") || n == "tmo" || (n.size() > 3 && n.starts_with("tmob"))) return "tmobile";
  // Long names may stand anywhere in the key, but a short code such as "vzw" must be the whole of
  // it, as a few letters could turn up inside an unrelated word.
  if (has("verizon") || n == "vzw") return "verizon";
  if (has("sprint")) return "sprint";
  if (has("dish")) return "dish";
  if (has("uscellular") || n == "usc") return "uscellular";
  if (has("digicel")) return "digicel";
  // "flow" counts only alone or before a bracket: "Flow (Jamaica)" becomes "flow(jamaica)" and
  // matches, "Flowers" does not.
  if (n == "flow" || n.starts_with("flow(") || has("cableandwireless") || has("cablewireless")) return "flow";
  return std::nullopt;
}

std::string carrier_display_name(std::string_view carrier) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"att", "AT&T"},  {"tmobile", "T-Mobile"},      {"verizon", "Verizon"}, {"sprint", "Sprint"},
      {"dish", "Dish"}, {"uscellular", "UScellular"}, {"digicel", "Digicel"}, {"flow", "Flow"}};
  for (const auto& [key, name] : kNames)
    if (key == carrier) return std::string(name);
  return std::string(carrier);
}

// Goes depth first, so a sub-folder's files land between its neighbors in name order. `files` gets
// paths that start with `folder`, while `skipped` gets paths below `base`, which stays the same
// through the recursion. A folder that cannot be listed adds nothing and reports nothing.
void walk_list_folder(const fs::path& folder, const std::string& base, std::vector<std::string>& files,
                      std::vector<Skipped>& skipped, desktop::VisitedFolders& visited) {
  auto entries = desktop::sorted_entries(folder.string());
  if (!entries) return;
  for (const desktop::ListedEntry& entry : *entries) {
    const std::string path = entry.path.string();
    if (!entry.folder) {
      files.push_back(path);
      continue;
    }
    const std::string rel = text::utf8_lossy(path_below_folder(path, base));
    // The path rule judges files, so a made-up file "x" lets it see this folder as a parent. The
    // test comes before first_visit: a refused folder is not marked as entered and can still be
    // walked through a link with another name.
    if (is_skipped_list_path(rel + "/x")) {
      skipped.push_back({rel, std::string(kSkippedWorkingFolder)});
    } else if (visited.first_visit(path)) {
      walk_list_folder(entry.path, base, files, skipped, visited);
    }
  }
}

std::expected<std::vector<PlannedList>, std::string> plan_list_import(sql::Connection* db, const std::string& root,
                                                                      const std::vector<std::string>& carriers,
                                                                      const std::string& since,
                                                                      const desktop::OnlineOnlyCheck& online_only) {
  // Without a database this stays empty, and every list is planned as not held.
  KnownListFolders known;
  if (db) {
    auto read = read_known_list_folders(*db);
    if (!read) return std::unexpected(std::move(read.error()));
    known = std::move(*read);
  }
  auto carrier_folders = sorted_folders(root);
  if (!carrier_folders)
    return std::unexpected(fmt::format("{} could not be read: {}", root, carrier_folders.error().message()));

  std::vector<PlannedList> plan;
  for (const fs::path& carrier_folder : *carrier_folders) {
    const std::string carrier_name = carrier_folder.filename().string();
    const auto carrier = carrier_of_folder_name(carrier_name);
    if (!carrier) continue;
    // Both filters come before the folder is listed, so an unreadable folder of a carrier nobody
    // asked for cannot fail the plan.
    if (!carriers.empty() && std::find(carriers.begin(), carriers.end(), *carrier) == carriers.end()) continue;
    auto dated_folders = sorted_folders(carrier_folder.string());
    if (!dated_folders) return std::unexpected(dated_folders.error().message());
    const std::string carrier_path = child_text(root, carrier_name);
    for (const fs::path& dated_folder : *dated_folders) {
      const std::string dated_name = dated_folder.filename().string();
      // Two forms of one name: the text is parsed and compared with the database, the raw name
      // builds the path on disk.
      const std::string name = text::utf8_lossy(dated_name);
      const auto dated = split_dated_folder_name(name);
      // As text, a shorter date sorts before a longer one that starts with it: a `since` of
      // "2026-02-15" leaves out a folder dated "2026-02".
      if (!dated || (!since.empty() && dated->as_of < since)) continue;
      // Matches on carrier and folder name alone, so an archive moved to another root is still
      // recognized. A held list stays in the plan and is only flagged.
      const bool in_database = known.contains({*carrier, name});
      if (auto list =
              plan_dated_folder(child_text(carrier_path, dated_name), *carrier, *dated, in_database, online_only))
        plan.push_back(std::move(*list));
    }
  }
  return plan;
}

// Online-only files go into the spec like the others; the flag and the sizes stay behind in the
// plan.
ListSpec list_spec_from_plan(const PlannedList& list) {
  ListSpec spec{.carrier = list.carrier, .as_of = list.as_of, .label = list.label, .source = list.folder};
  for (const PlannedFile& file : list.files) spec.files.push_back(file.path);
  return spec;
}

}  // namespace zarvo::cell_site_db
