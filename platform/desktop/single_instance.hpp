#pragma once
// One running copy per user session: an exclusive flock on a lock file named
// after the program's instance name, in $XDG_RUNTIME_DIR (else the private
// temporary folder). The lock lives as long as its descriptor, so the
// process holds it until it ends or the restart path releases it.
#include <filesystem>
#include <string_view>

namespace zarvo::desktop {

namespace fs = std::filesystem;

enum class InstanceLock {
  Acquired,       // this process holds the lock now
  HeldElsewhere,  // another process holds it
  Unavailable,    // the lock file could not be opened; run without the rule
};

// "<runtime folder>/<name>.lock".
fs::path single_instance_lock_path(std::string_view name);

// Takes the lock on `lock_file` and keeps its descriptor in the process-wide
// slot (a second success while the slot is full closes the new descriptor).
InstanceLock acquire_single_instance(const fs::path& lock_file);

// Closes the slot's descriptor, so a new copy can take the lock.
void release_single_instance();

}  // namespace zarvo::desktop
