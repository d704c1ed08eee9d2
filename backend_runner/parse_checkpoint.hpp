#pragma once
// The parse checkpoint: the result of the last large successful parse, kept
// in "<data folder>/parse-checkpoint" so that the workspace can be brought
// back after the program went down before the case was saved.
//
// "last-parse.json" holds the result as the back end gave it, or slimmed and
// written compactly when that is shorter (members in the order written unless
// slimming cut something). It is written as it is made, never held whole. "last-parse-metadata.json" describes
// it: {"sourcePath":..,"createdAt":..,"sizeBytes":..,"processingTimeSeconds":..}
// in that order (createdAt in Unix seconds, sizeBytes of "last-parse.json").
// The support log and the clean-up of store copies read both files too.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "shell/dispatch/command.hpp"

namespace zarvo::backend_runner {

namespace fs = std::filesystem;

// Results shorter than this are not kept; files larger than the read limit
// are not loaded back.
inline constexpr std::uint64_t kCheckpointMinBytes = 5'242'880;
inline constexpr std::uint64_t kCheckpointReadLimit = 402'653'184;

inline constexpr const char* kCheckpointFolder = "parse-checkpoint";
inline constexpr const char* kCheckpointResultFile = "last-parse.json";
inline constexpr const char* kCheckpointMetadataFile = "last-parse-metadata.json";

// The checkpoint folder, created with its parents.
std::expected<fs::path, std::string> parse_checkpoint_dir();

using WallClock = std::chrono::system_clock::time_point (*)();

// Keeps a successful parse's result. A result that is too short, not JSON,
// not "ok" or waiting for a password is not kept and is no error; neither
// replaces an earlier checkpoint. `clock` is read for "createdAt".
std::expected<void, std::string> write_parse_checkpoint(const std::string& source_path, const std::string& result,
                                                        std::uint64_t processing_seconds,
                                                        WallClock clock = std::chrono::system_clock::now);

// The bytes of "last-parse.json", as they are.
std::expected<shell::Bytes, std::string> read_parse_checkpoint();
// The text of "last-parse-metadata.json", unparsed; "No parse recovery
// checkpoint is available." unless both files are there.
std::expected<std::string, std::string> read_parse_checkpoint_metadata();
// Removes both files; missing ones are no error.
std::expected<void, std::string> clear_parse_checkpoint();

}  // namespace zarvo::backend_runner
