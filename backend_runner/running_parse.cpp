#include "backend_runner/running_parse.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "backend_runner/runner.hpp"

namespace zarvo::backend_runner {

namespace {

using Result = std::expected<std::string, std::string>;

struct Watch {
  std::mutex mutex;
  std::condition_variable ended;
  std::uint64_t last_id = 0;
  // The parse under way: the newest one started, until it finishes.
  std::uint64_t current = 0;
  std::string path;
  std::chrono::steady_clock::time_point started;
  json progress;
  // How many pages wait, and the parse that ended last with its result,
  // which is kept only while a page waits.
  std::size_t waiting = 0;
  std::uint64_t result_id = 0;
  std::shared_ptr<const Result> result;
};

Watch& watch() {
  static Watch instance;
  return instance;
}

}  // namespace

RunningParse::RunningParse(shell::EventSink& events, std::string path) : events_(events) {
  Watch& w = watch();
  const std::lock_guard lock(w.mutex);
  id_ = ++w.last_id;
  w.current = id_;
  w.path = std::move(path);
  w.started = std::chrono::steady_clock::now();
  w.progress = nullptr;
}

RunningParse::~RunningParse() {
  if (!finished_) finish(std::unexpected(std::string("The parse ended without a result.")));
}

void RunningParse::emit(std::string_view event, const json& payload) {
  if (event == "parse-progress") {
    Watch& w = watch();
    const std::lock_guard lock(w.mutex);
    if (w.current == id_) w.progress = payload;
  }
  events_.emit(event, payload);
}

void RunningParse::emit_written(std::string_view event, const shell::WrittenJson& payload) {
  if (event == "parse-progress") {
    Watch& w = watch();
    const std::lock_guard lock(w.mutex);
    if (w.current == id_) w.progress = json::parse(payload.text, nullptr, false);
  }
  events_.emit_written(event, payload);
}

void RunningParse::finish(const Result& result) {
  finished_ = true;
  Watch& w = watch();
  {
    const std::lock_guard lock(w.mutex);
    if (w.current == id_) w.current = 0;
    // An older parse ending after a newer one has no page left waiting for it:
    // each was told when the newer one ended.
    if (id_ < w.result_id) return;
    // Only a page waiting for this parse takes a copy of its result.
    w.result_id = id_;
    w.result = w.waiting > 0 ? std::make_shared<const Result>(result) : nullptr;
  }
  w.ended.notify_all();
}

json running_parse_state() {
  Watch& w = watch();
  const std::lock_guard lock(w.mutex);
  if (w.current == 0) return nullptr;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - w.started);
  return json{{"path", w.path}, {"seconds", seconds.count()}, {"progress", w.progress}};
}

std::expected<std::string, std::string> join_running_parse() {
  Watch& w = watch();
  std::unique_lock lock(w.mutex);
  if (w.current == 0) return std::unexpected(std::string("No parse is running."));
  const std::uint64_t id = w.current;
  ++w.waiting;
  w.ended.wait(lock, [&] { return w.result_id >= id; });
  --w.waiting;
  // A newer parse that ended first leaves this one's result unknown: it was cancelled by it.
  std::shared_ptr<const Result> result = w.result_id == id ? w.result : nullptr;
  if (w.waiting == 0) w.result = nullptr;
  lock.unlock();
  if (!result) return std::unexpected(std::string(kOperationCanceled));
  return *result;
}

}  // namespace zarvo::backend_runner
