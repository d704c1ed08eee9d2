#pragma once
// The written account a download leaves beside the files: the request record
// in Admin, the running download log and the four CSV reports in Download
// Log; and the search for Apple's list among the unpacked production files.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "providers/apple_warrant_download/helpers.hpp"
#include "providers/apple_warrant_download/records.hpp"

namespace zarvo::providers {

// A cell as the reports write it: an apostrophe before a leading + - = @ TAB
// or CR (so a spreadsheet never takes it for a formula), then quoted when it
// holds a line break, a quote or a comma.
std::string csv_cell(std::string_view text);

// The lines of one report after its header: every cell through csv_cell,
// every line ended by CR LF.
class CsvRows {
 public:
  virtual ~CsvRows() = default;
  virtual void add(std::initializer_list<std::string_view> cells) = 0;
};

// Writes a report: the byte order mark, the header line, then the lines that
// `rows` adds. The file is replaced whole, once every line is written (the
// lines go to a staged file beside it, so a report of a million lines is
// never held in memory at once); "Could not write {}: {}" on failure.
std::expected<void, std::string> write_csv_file(const fs::path& path, std::initializer_list<std::string_view> headers,
                                                const std::function<void(CsvRows&)>& rows);

// "Yes", "No", or "Not given by Apple" when Apple gave no SHA-256.
std::string_view sha_match_text(std::optional<bool> matches);

// "1 Summary.csv", "2 Encrypted Files.csv", "3 Decrypted Files.csv" and
// "4 Unpacked Files.csv" in `folder`, in that order, stopping at the first
// that cannot be written. Neither links nor the passphrase appear in them.
std::expected<void, std::string> write_download_reports(const fs::path& folder,
                                                        std::span<const AppleFileOutcome> outcomes);

// Admin's "Download Request.txt": made on the first run (the link without
// its key part, the production file, the folder, the time), and a
// "Downloaded again" line added on every later one.
std::expected<void, std::string> write_download_request(
    const ReturnFolders& folders, const DownloadRequest& request, std::string_view production_file_name,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// One "{local time}  {text}" line in the folder's "Download Log.txt". The
// download never stops for its log, so failures are dropped.
void append_download_log(const fs::path& folder, std::string_view text);

// The first, in path order, of the files below `folder` whose name ends in
// "download-details.csv" in any ASCII case. Links are not followed; folders
// that cannot be read are passed over.
std::optional<fs::path> find_apple_list_file(const fs::path& folder);

}  // namespace zarvo::providers
