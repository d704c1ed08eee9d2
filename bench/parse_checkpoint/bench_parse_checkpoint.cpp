// Writes a parse checkpoint of a generated parse result and reads it back,
// against Python on the same text: json.loads then json.dumps(sort_keys=True),
// compact and in UTF-8, for the write (the work of keeping a checkpoint), and
// reading the stored file's bytes, or decoding them with json.loads, for the
// read. Nothing in the generated result lies beside a store, so all of it is
// written out again. Python runs after us, in a child of its own. The write
// and the read each run in a child of their own, as the program does them:
// the write while the parse's result is held, the read at a later start with
// nothing else held; each peak of memory is that child's.
//
//   bench_parse_checkpoint [SIZES...] [--beside-stores]   (default 100000 1000000 300MB)
//
// A size is a number of messages, or megabytes written "300MB"; a size whose
// result the program would not keep (under 5 MB, about 25,000 messages) is
// told and skipped. With
// --beside-stores each profile's messages lie beside a message store, so the
// checkpoint keeps a sample of them (the write's own peak memory is then the
// figure to read; Python does not slim).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "backend_runner/parse_checkpoint.hpp"
#include "bench/bench_common.hpp"
#include "platform/desktop/whole_files.hpp"

namespace {

namespace fs = std::filesystem;

// A result as the back end writes it (Python's default separators, members in
// the order they were made): profiles of messages with ASCII and non-ASCII
// text, escapes and numbers.
std::string generate_result(const zarvo::bench::InputSize& size, bool beside_stores) {
  const auto target_bytes = static_cast<std::size_t>(size.megabytes * 1e6);
  const auto more = [&](std::size_t text_size, std::size_t messages) {
    return size.megabytes > 0 ? text_size < target_bytes : messages < size.items;
  };
  std::string text = R"({"ok": true, "provider": "meta", "profiles": [)";
  text.reserve(size.megabytes > 0 ? target_bytes + 4096 : size.items * 240);
  const char* bodies[] = {R"(See you at 6 \"sharp\"\nbring the keys)", "Caf\\u00e9 au lait? \\ud83d\\ude00", "ok",
                          "Straße 12, 3. Stock – links", "https://example.org/a?b=1&c=2"};
  std::size_t profile = 0, message = 0;
  while (more(text.size(), message)) {
    if (profile > 0) text += ", ";
    text += fmt::format(R"({{"account_id": "{}", "display_name": "User {}", )", 100000 + profile, profile);
    if (beside_stores) text += fmt::format(R"("meta_message_store": {{"path": "/stores/{}.sqlite"}}, )", profile);
    text += R"("meta_communications": [)";
    for (int i = 0; i < 5000 && more(text.size(), message); ++i, ++message) {
      if (i > 0) text += ", ";
      text += fmt::format(
          R"({{"thread_id": "t{}", "sender": "user{}", "sent": "2021-03-{:02}T12:{:02}:{:02}Z", "body": "{}", )"
          R"("message_id": {}, "attachments": [], "is_deleted": false, "reactions": null, "score": {}}})",
          message / 40, message % 97, 1 + message % 28, message % 60, (message / 60) % 60, bodies[message % 5], message,
          static_cast<double>(message % 1000) / 8.0);
    }
    text += "]}";
    ++profile;
  }
  text += "]}";
  return text;
}

using zarvo::bench::seconds_since;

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
# Its own peak (the one getrusage gives counts ours, which started it).
peak = next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith("VmHWM:"))
print(read, loads, dumps, len(out.encode("utf-8")), peak // 1024)
)PY";

void measure(const zarvo::bench::InputSize& size, bool beside_stores) {
  char dir_template[] = "/tmp/zarvo-bench-checkpoint-XXXXXX";
  const fs::path dir = mkdtemp(dir_template);
  setenv("ZARVO_TEST_DATA_ROOT", dir.c_str(), 1);

  fmt::print("generating a parse result of {} ...\n", size.label("messages"));
  std::fflush(stdout);
  const fs::path source = dir / "result.json";
  std::uint64_t result_size = 0;
  {
    const std::string result = generate_result(size, beside_stores);
    result_size = result.size();
    std::ofstream(source, std::ios::binary).write(result.data(), static_cast<std::streamsize>(result.size()));
  }
  // The program keeps no checkpoint of a short result, so there would be
  // nothing to read back or weigh.
  if (result_size < zarvo::backend_runner::kCheckpointMinBytes) {
    fmt::print(
        "skipped: the result of {} is {:.2f} MB, and the program keeps no checkpoint under {:.2f} MB; "
        "ask for more messages, or for megabytes as in \"300MB\"\n",
        size.label("messages"), static_cast<double>(result_size) / 1e6,
        static_cast<double>(zarvo::backend_runner::kCheckpointMinBytes) / 1e6);
    fs::remove_all(dir);
    return;
  }

  // The write holds the result, as the parse that gave it does.
  const auto write = zarvo::bench::measure_in_child([&] {
    const auto result = zarvo::desktop::read_whole_file(source);
    if (!result) return -1.0;
    const auto start = std::chrono::steady_clock::now();
    auto written = zarvo::backend_runner::write_parse_checkpoint("/returns/bench.zip", *result, 0);
    if (!written) fmt::print(stderr, "checkpoint failed: {}\n", written.error());
    return written ? seconds_since(start) : -1.0;
  });
  // A read the program refuses (a checkpoint past the size it restores) is
  // told and leaves the read's figures out, so the write's are still printed.
  const auto read = zarvo::bench::measure_in_child([&] {
    const auto start = std::chrono::steady_clock::now();
    auto bytes = zarvo::backend_runner::read_parse_checkpoint();
    if (!bytes) fmt::print("checkpoint read refused: {}\n", bytes.error());
    return bytes ? seconds_since(start) : std::nan("");
  });
  const fs::path stored = zarvo::backend_runner::parse_checkpoint_dir().value() / "last-parse.json";
  std::error_code missing;
  const auto stored_size = fs::file_size(stored, missing);
  if (missing) {
    fs::remove_all(dir);
    zarvo::bench::die(
        fmt::format("the write kept no checkpoint of the {:.1f} MB result", static_cast<double>(result_size) / 1e6));
  }

  double py_read = 0, py_loads = 0, py_dumps = 0;
  unsigned long long py_size = 0;
  long py_peak = 0;
  const std::string command =
      fmt::format("/usr/bin/python3 -c '{}' '{}' '{}'", kReference, source.string(), stored.string());
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    if (std::fscanf(pipe, "%lf %lf %lf %llu %ld", &py_read, &py_loads, &py_dumps, &py_size, &py_peak) != 5) py_size = 0;
    pclose(pipe);
  }
  fs::remove_all(dir);
  if (py_size == 0) zarvo::bench::die("the Python reference did not run");

  const double stored_mib = static_cast<double>(stored_size) / 1048576.0;
  fmt::print("result {:.1f} MB, stored {:.1f} MB (python's dumps: {:.1f} MB)\n", static_cast<double>(result_size) / 1e6,
             static_cast<double>(stored_size) / 1e6, static_cast<double>(py_size) / 1e6);
  fmt::print(
      "{}: peak memory of the write {} MiB, {:.2f} of the stored size (the parse's result held); of the "
      "read {} MiB, {:.2f}; python's {} MiB, ours/python {:.2f} and {:.2f}\n",
      size.label("messages"), write.peak_mib, write.peak_mib / stored_mib, read.peak_mib, read.peak_mib / stored_mib,
      py_peak, static_cast<double>(write.peak_mib) / py_peak, static_cast<double>(read.peak_mib) / py_peak);
  fmt::print(
      "write_parse_checkpoint {:.3f} s; python json.loads + json.dumps(sort_keys=True) {:.3f} s; "
      "ratio ours/reference = {:.2f}\n",
      write.seconds, py_loads + py_dumps, write.seconds / (py_loads + py_dumps));
  if (!std::isnan(read.seconds))
    fmt::print(
        "read_parse_checkpoint {:.3f} s; python reading the bytes {:.3f} s, ratio {:.2f}; "
        "python json.loads {:.3f} s, ratio {:.2f}\n",
        read.seconds, py_read, read.seconds / py_read, py_loads, read.seconds / py_loads);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<zarvo::bench::InputSize> sizes;
  bool beside_stores = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--beside-stores")
      beside_stores = true;
    else
      sizes.push_back(zarvo::bench::read_input_size(argv[i]));
  }
  if (sizes.empty())
    sizes = {zarvo::bench::read_input_size("100000"), zarvo::bench::read_input_size("1000000"),
             zarvo::bench::read_input_size("300MB")};
  for (const auto& size : sizes) measure(size, beside_stores);
}
