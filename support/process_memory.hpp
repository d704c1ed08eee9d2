#pragma once
// Snapshots of the memory this program's processes use: the program itself
// and the processes it started that run as the same user (the web view's
// web, network and GPU processes, back-end children), read from /proc.
#include <expected>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace zarvo::support {

// At most this many processes, the largest working set first.
inline constexpr std::size_t kMaxSampledProcesses = 24;

// The compact JSON text of the process records
// {"processName","id","workingSetMb","privateMb","cpu"}: an array for two or
// more, the bare object for one, "[]" for none.
std::expected<std::string, std::string> sample_process_memory();
// The same over a /proc tree at `proc_root`, for the process `self`.
std::expected<std::string, std::string> sample_process_memory_at(const std::filesystem::path& proc_root, pid_t self);

// Writes {"at","modalState","phase":"processMemorySnapshot","processes"} to
// the diagnostics log; nothing is written when sampling fails.
std::expected<void, std::string> append_process_memory_snapshot(const std::string& modal_state_json);

}  // namespace zarvo::support
