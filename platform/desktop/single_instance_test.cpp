#include "platform/desktop/single_instance.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace zarvo::desktop {
namespace {

// A second process's view of the lock.
InstanceLock from_another_process(const fs::path& lock_file) {
  const pid_t pid = fork();
  if (pid == 0) _exit(static_cast<int>(acquire_single_instance(lock_file)));
  int status = 0;
  waitpid(pid, &status, 0);
  return static_cast<InstanceLock>(WEXITSTATUS(status));
}

TEST(SingleInstance, SecondCopyIsRefusedUntilTheFirstReleases) {
  std::string pattern = (fs::temp_directory_path() / "zarvo-lock-test-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  const fs::path lock_file = single_instance_lock_path("Zarvo_Test_Instance");
  EXPECT_EQ(lock_file, dir / "Zarvo_Test_Instance.lock");

  EXPECT_EQ(from_another_process(lock_file), InstanceLock::Acquired);  // its lock ended with it
  ASSERT_EQ(acquire_single_instance(lock_file), InstanceLock::Acquired);
  EXPECT_EQ(from_another_process(lock_file), InstanceLock::HeldElsewhere);
  release_single_instance();
  EXPECT_EQ(from_another_process(lock_file), InstanceLock::Acquired);

  EXPECT_EQ(acquire_single_instance(dir / "missing" / "x.lock"), InstanceLock::Unavailable);
  setenv("XDG_RUNTIME_DIR", "relative/folder", 1);
  EXPECT_NE(single_instance_lock_path("x").parent_path(), fs::path("relative/folder"));
  unsetenv("XDG_RUNTIME_DIR");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zarvo::desktop
