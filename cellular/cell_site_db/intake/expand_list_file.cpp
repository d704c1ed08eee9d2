/*
 * Turns one path into the list files it stands for. A plain file becomes a single reference with
 * its size, while a zip is walked entry by entry, going into nested zips in memory. The walk
 * records only the chain of member names; expand_list_file fills in the path on disk once the walk
 * has succeeded.
 */
#include "cellular/cell_site_db/intake/expand_list_file.hpp"

#include <filesystem>
#include <system_error>

#include "cellular/cell_site_db/intake/list_names.hpp"
#include "cellular/cell_site_db/intake/read_list_file.hpp"

namespace zarvo::cell_site_db {

// The chain holds the zips entered so far, outermost first and without the file on disk:
// "sites.csv" inside "inner.zip" gets the members "inner.zip", "sites.csv". An inner zip's lists
// land where that zip stands in the order.
std::expected<void, std::string> collect_zip_list_members(const zip::Archive& archive,
                                                          const std::vector<std::string>& chain,
                                                          std::vector<ListFileRef>& results) {
  const auto entries = archive.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const zip::Entry& entry = entries[i];
    // An entry that cannot be opened (encrypted, damaged, of an unknown
    // method) is no list member.
    if (!archive.open_entry(i)) continue;
    // Applies to nested zips too, so one with a skipped name is never entered.
    if (entry.is_directory() || is_skipped_list_path(entry.name)) continue;
    const std::string extension = list_path_extension(entry.name);
    std::vector<std::string> members = chain;
    members.push_back(entry.name);
    if (extension == "xlsx" || extension == "xlsm" || extension == "csv" || extension == "txt" || extension == "xls") {
      results.push_back({{}, std::move(members), entry.uncompressed_size});
    } else if (extension == "zip") {
      // The chain is empty in the outer zip, so kMaxNestedZips levels can be entered below it. One
      // more fails the whole walk, not just this entry.
      if (chain.size() >= kMaxNestedZips) return std::unexpected(nested_too_deeply_message(entry.name));
      auto bytes = read_zip_member_bytes(archive, entry.name);
      if (!bytes) return std::unexpected(bytes.error());
      const auto inner = zip::Archive::open_bytes(std::move(*bytes));
      // Bytes that were read but are no zip are passed over, unlike a failed read, which ends the
      // walk.
      if (!inner) continue;
      if (auto walked = collect_zip_list_members(*inner, members, results); !walked) return walked;
    }
  }
  return {};
}

std::expected<std::vector<ListFileRef>, std::string> expand_list_file(const std::string& path) {
  if (list_path_extension(path) != "zip") {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // A size that cannot be read is given as 0 and is no error here.
    return std::vector<ListFileRef>{{path, {}, error ? 0 : size}};
  }
  auto source = zip::open_file_source(path);
  if (!source) return std::unexpected(could_not_open_message(path, source.error()));
  const auto archive = zip::Archive::open(std::move(*source));
  if (!archive) return std::unexpected(not_a_zip_message(path, archive.error()));
  std::vector<ListFileRef> results;
  if (auto walked = collect_zip_list_members(*archive, {}, results); !walked) return std::unexpected(walked.error());
  // Nested members get the outer file's path as well, since only that one is on disk.
  for (auto& result : results) result.path = path;
  return results;
}

}  // namespace zarvo::cell_site_db
