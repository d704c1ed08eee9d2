// Writes a parse checkpoint of a generated parse result and reads it back,
// against Python on the same text: json.loads then json.dumps(sort_keys=True),
// compact and in UTF-8, for the write (the work of keeping a checkpoint), and
// reading the stored file's bytes, or decoding them with json.loads, for the
// read. Nothing in the generated result lies beside a store, so all of it is
// written out again. Python runs after us, in a child of its own.
//
//   bench_parse_checkpoint [MB] [--beside-stores]     (default 300)
//
// With --beside-stores each profile's messages lie beside a message store,
// so the checkpoint keeps a sample of them (the write's own peak memory is
// then the figure to read; Python does not slim).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "backend_runner/parse_checkpoint.hpp"

namespace {

namespace fs = std::filesystem;

// A result as the back end writes it (Python's default separators, members in
// the order they were made): profiles of messages with ASCII and non-ASCII
// text, escapes and numbers.
std::string generate_result(std::size_t target_bytes, bool beside_stores) {
  std::string text = R"({"ok": true, "provider": "meta", "profiles": [)";
  text.reserve(target_bytes + 4096);
  const char* bodies[] = {R"(See you at 6 \"sharp\"\nbring the keys)", "Caf\\u00e9 au lait? \\ud83d\\ude00",
                          "ok", "Straße 12, 3. Stock – links", "https://example.org/a?b=1&c=2"};
  std::size_t profile = 0, message = 0;
  while (text.size() < target_bytes) {
    if (profile > 0) text += ", ";
    text += fmt::format(R"({{"account_id": "{}", "display_name": "User {}", )", 100000 + profile, profile);
    if (beside_stores) text += fmt::format(R"("meta_message_store": {{"path": "/stores/{}.sqlite"}}, )", profile);
    text += R"("meta_communications": [)";
    for (int i = 0; i < 5000 && text.size() < target_bytes; ++i, ++message) {
      if (i > 0) text += ", ";
      text += fmt::format(
          R"({{"thread_id": "t{}", "sender": "user{}", "sent": "2021-03-{:02}T12:{:02}:{:02}Z", "body": "{}", )"
          R"("message_id": {}, "attachments": [], "is_deleted": false, "reactions": null, "score": {}}})",
          message / 40, message % 97, 1 + message % 28, message % 60, (message / 60) % 60, bodies[message % 5],
          message, static_cast<double>(message % 1000) / 8.0);
    }
    text += "]}";
    ++profile;
  }
  text += "]}";
  return text;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr const char* kReference = R"PY(
import json, sys, time
with open(sys.argv[1], "rb") as f:
    text = f.read().decode("utf-8")
start = time.perf_counter()
with open(sys.argv[2], "rb") as f:
    f.read()
read = time.perf_counter() - start
start = time.perf_counter()
value = json.loads(text)
loads = time.perf_counter() - start
start = time.perf_counter()
out = json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
dumps = time.perf_counter() - start
print(read, loads, dumps, len(out.encode("utf-8")))
)PY";

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::strtod(argv[1], nullptr) : 300.0;
  const bool beside_stores = argc > 2 && std::string(argv[2]) == "--beside-stores";
  const auto target = static_cast<std::size_t>(megabytes * 1'000'000);
  char dir_template[] = "/tmp/zarvo-bench-checkpoint-XXXXXX";
  const fs::path dir = mkdtemp(dir_template);
  setenv("ZARVO_TEST_DATA_ROOT", dir.c_str(), 1);

  fmt::print("generating a parse result of {:.0f} MB ...\n", megabytes);
  std::fflush(stdout);
  const std::string result = generate_result(target, beside_stores);
  const fs::path source = dir / "result.json";
  std::ofstream(source, std::ios::binary).write(result.data(), static_cast<std::streamsize>(result.size()));

  auto start = std::chrono::steady_clock::now();
  auto written = zarvo::backend_runner::write_parse_checkpoint("/returns/bench.zip", result, 0);
  const double write_secs = seconds_since(start);
  rusage after_write{};
  getrusage(RUSAGE_SELF, &after_write);
  start = std::chrono::steady_clock::now();
  auto read = zarvo::backend_runner::read_parse_checkpoint();
  const double read_secs = seconds_since(start);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  if (!written || !read) {
    fmt::print(stderr, "checkpoint failed: {}\n", !written ? written.error() : read.error());
    fs::remove_all(dir);
    return 1;
  }
  const fs::path stored = zarvo::backend_runner::parse_checkpoint_dir().value() / "last-parse.json";

  double py_read = 0, py_loads = 0, py_dumps = 0;
  unsigned long long py_size = 0;
  const std::string command =
      fmt::format("/usr/bin/python3 -c '{}' '{}' '{}'", kReference, source.string(), stored.string());
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    if (std::fscanf(pipe, "%lf %lf %lf %llu", &py_read, &py_loads, &py_dumps, &py_size) != 4) py_size = 0;
    pclose(pipe);
  }
  fs::remove_all(dir);
  if (py_size == 0) {
    fmt::print(stderr, "the Python reference did not run\n");
    return 1;
  }

  // The peak includes the result the caller holds, and after the read the
  // bytes read back.
  fmt::print("result {:.1f} MB, stored {:.1f} MB (python's dumps: {:.1f} MB)\n",
             static_cast<double>(result.size()) / 1e6, static_cast<double>(read->size()) / 1e6,
             static_cast<double>(py_size) / 1e6);
  fmt::print("our peak memory after the write {} MiB, {:.2f} of the stored size; after the read {} MiB, {:.2f}\n",
             after_write.ru_maxrss / 1024, static_cast<double>(after_write.ru_maxrss) * 1024 / read->size(),
             usage.ru_maxrss / 1024, static_cast<double>(usage.ru_maxrss) * 1024 / read->size());
  fmt::print("write_parse_checkpoint {:.3f} s; python json.loads + json.dumps(sort_keys=True) {:.3f} s; "
             "ratio ours/reference = {:.2f}\n",
             write_secs, py_loads + py_dumps, write_secs / (py_loads + py_dumps));
  fmt::print("read_parse_checkpoint {:.3f} s; python reading the bytes {:.3f} s, ratio {:.2f}; "
             "python json.loads {:.3f} s, ratio {:.2f}\n",
             read_secs, py_read, read_secs / py_read, py_loads, read_secs / py_loads);
}
