#include "backend_runner/fake_backend.hpp"

#include "shell/test_support.hpp"

namespace zarvo::backend_runner::testing {

void FakeBackend::script(const std::string& name, const std::string& python_source) const {
  shell::testing::write_file(resources / "backend" / name, python_source);
}

FakeBackend make_fake_backend() {
  FakeBackend fake{shell::testing::fresh_dir("app") / "resources"};
  fs::create_directories(fake.resources / "python/bin");
  fs::create_symlink("/usr/bin/python3", fake.resources / "python/bin/python3");
  return fake;
}

void RecordingSink::emit(std::string_view event, const json& payload) {
  {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  }
  arrived_.notify_all();
}

std::vector<std::pair<std::string, json>> RecordingSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

bool RecordingSink::wait_for(std::size_t count) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, std::chrono::minutes(1), [&] { return events_.size() >= count; });
}

}  // namespace zarvo::backend_runner::testing
