#pragma once
// The session snapshot: the front end's own JSON text of its unsaved
// workspace, kept as "session-snapshot.json" in the data folder and handed
// back byte for byte; the program never looks inside. The clean-up of store
// copies reads the same file.
#include <cstdint>
#include <expected>
#include <string>

namespace zarvo::backend_runner {

inline constexpr std::uint64_t kSnapshotLimitBytes = 52'428'800;
inline constexpr const char* kSnapshotFile = "session-snapshot.json";

// Replaces the snapshot and answers its path; content over the limit is
// refused and the old snapshot kept.
std::expected<std::string, std::string> write_session_snapshot(const std::string& content);
// The snapshot's text. A file over the limit is deleted instead of read.
std::expected<std::string, std::string> read_session_snapshot();
std::expected<void, std::string> clear_session_snapshot();

}  // namespace zarvo::backend_runner
