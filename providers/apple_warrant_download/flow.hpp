#pragma once
// One run of an Apple warrant-return download: the request checked, the link
// probed, the return's folders laid out, the production file downloaded,
// decrypted and unpacked into Admin, Apple's list of further files read from
// it, the free space checked, the listed files fetched on up to three
// workers, and the reports and log written. A run into a folder of an
// earlier one carries on where that one stopped.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "providers/apple_warrant_download/helpers.hpp"
#include "providers/apple_warrant_download/progress.hpp"
#include "providers/apple_warrant_download/records.hpp"

namespace zarvo::providers {

// What a run that made the return's folders answers.
struct AppleDownloadResult {
  std::string root;
  std::uint64_t files_total = 0;  // the production file and every listed file
  std::uint64_t succeeded = 0;
  std::uint64_t failed = 0;  // a cancelled file counts as neither
  bool cancelled = false;
  std::vector<AppleFileFailure> failures{};
  std::vector<std::string> notes{};
};
ordered_json to_ordered_json(const AppleDownloadResult& result);

// Runs one download on the calling thread; the error is the text the user
// reads. `sleep` takes the waits between download attempts (tests pass their
// own).
std::expected<AppleDownloadResult, std::string> download_warrant_return(const DownloadRequest& request,
                                                                        AppleProgressReporter& reporter,
                                                                        const Sleeper& sleep = {});

// "Apple {digits} - {yyyy}-{mm}-{dd}" for "{digits}_production_{yyyymmdd}..."
// (any case), else "Apple {name without its .gpg and .zip endings}", safe for
// Windows.
std::string return_folder_name(std::string_view production_file_name);

// The last segment of the address's path, percent-decoded; empty when it
// does not parse, has no path or ends with "/".
std::string file_name_from_link(std::string_view address);

}  // namespace zarvo::providers
