#pragma once
// Interrupted parses: while it parses, the back end keeps its finished work
// in a folder "zarvodesk-parse-*" of its temporary folder (the program's
// private one, which it gets as TMPDIR), with a metadata file of the same
// name plus ".json" beside it, so that a parse cut short can be resumed.
// The program only reports the newest and removes them on request.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zarvo::backend_runner {

namespace fs = std::filesystem;

inline constexpr std::string_view kInterruptedParsePrefix = "zarvodesk-parse-";
inline constexpr std::string_view kNoInterruptedParse = "No interrupted parse checkpoint is available.";

// The newest metadata file in `temp` whose folder exists and whose sources
// (if it lists any) have not all gone, as compact JSON; an object gets
// "pending", the number of such checkpoints.
std::expected<std::string, std::string> read_interrupted_parse(const fs::path& temp);
// Removes one checkpoint folder and its metadata file; refuses any path that
// is not a checkpoint name inside `temp`.
std::expected<void, std::string> discard_interrupted_parse(const fs::path& temp, std::string_view checkpoint_path);
// Removes every checkpoint folder and every metadata file left without its
// folder; answers how many folders went.
std::expected<std::uint64_t, std::string> discard_all_interrupted_parses(const fs::path& temp);

}  // namespace zarvo::backend_runner
