#pragma once
// Planning the import of an archive of carrier lists kept as root, carrier
// folders, dated folders and each list's files below its dated folder. The
// plan lists and stats files only: no file is opened, so planning downloads
// no cloud placeholder and writes nothing.
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/intake/intake_records.hpp"
#include "platform/desktop/folder_walks.hpp"

namespace zarvo::cell_site_db {

// The reasons a plan gives for what it passes over below a dated folder.
inline constexpr std::string_view kSkippedWorkingFolder = "a working copy, not the carrier's original";
inline constexpr std::string_view kSkippedByName = "not a list (a copy, a cut, a declaration or notes)";
inline constexpr std::string_view kSkippedByKind = "not a file a list comes in";

// (carrier, last part of the source) of every held list with a source.
using KnownListFolders = std::set<std::pair<std::string, std::string>>;
std::expected<KnownListFolders, std::string> read_known_list_folders(sql::Connection& db);

// The carrier key a carrier folder's name gives, or nothing.
std::optional<std::string> carrier_of_folder_name(std::string_view name);
// "AT&T" for "att" and so on; an unknown key stands for itself.
std::string carrier_display_name(std::string_view carrier);

// Appends the files below `folder` in name order and the sub-folders passed
// over, both relative to `base`. Links are followed; a folder already entered
// (the same device and inode, through a link back up, say) is passed over.
void walk_list_folder(const std::filesystem::path& folder, const std::string& base, std::vector<std::string>& files,
                      std::vector<Skipped>& skipped, desktop::VisitedFolders& visited);

// One list per dated folder that keeps a file. `db` is none when the folder
// holds no database; `carriers` empty means every carrier, `since` empty no
// lower bound (inclusive, compared as text).
std::expected<std::vector<PlannedList>, std::string> plan_list_import(
    sql::Connection* db, const std::string& root, const std::vector<std::string>& carriers, const std::string& since,
    const desktop::OnlineOnlyCheck& online_only = desktop::never_online_only);

ListSpec list_spec_from_plan(const PlannedList& list);

}  // namespace zarvo::cell_site_db
