#pragma once
// The request files a hand-over to the back end writes into the program's
// private temporary folder: "zarvo-tower-dump-{ns}.json", which names the
// evidence files of a tower-dump action. The hand-over removes its file when
// the back end has ended; a program killed meanwhile leaves it there.
#include <chrono>
#include <filesystem>
#include <string_view>
#include <vector>

namespace zarvo::backend_runner {

namespace fs = std::filesystem;

inline constexpr std::string_view kTowerDumpRequestPrefix = "zarvo-tower-dump-";
// The back end reads its request as the first thing it does, so a file older
// than this is no longer needed by any hand-over, even one still running.
inline constexpr std::chrono::seconds kRequestFileSettle{60};

// The request files in `temp` that no hand-over needs: files (never links or
// folders) of that name unchanged for kRequestFileSettle.
std::vector<fs::path> abandoned_request_files(const fs::path& temp);

}  // namespace zarvo::backend_runner
