// Saving and reading a large project, and copying large stores into a
// project, against outside tools doing the same work on the same files:
//   - the save of a generated project as the front end sends it (in pieces
//     of 4 MiB through the text upload, then slimmed, copied and written
//     compact and sorted) and the read (parse, slim, write the reply), each
//     in a child process of its own so its peak memory is its own, against
//     python3's json.load and json.dumps(sort_keys=True, separators=(",",
//     ":")) (and writing the text, for the save) in one child; at each size
//     given, in messages or as "300MB";
//   - the copy of a SQLite store and of a JSON-lines store, against the
//     sqlite3 shell's ".backup" and `cp`, each run after us.
//
//   bench_saved_projects [SIZES...] [--store-mb MB]   (100000 1000000 300MB, 1024)
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_common.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/json/json.hpp"
#include "projects/project_text.hpp"
#include "projects/store_copies.hpp"
#include "projects/text_uploads.hpp"
#include "stores/sqlite/connection.hpp"

namespace {

namespace fs = std::filesystem;
namespace sqlite = zarvo::stores::sqlite;

using zarvo::bench::seconds_since;

using Measure = zarvo::bench::ChildMeasure;
using zarvo::bench::measure_in_child;

// A case as the front end saves it: metadata, and a snapshot of profiles
// with messages that no store names, so all of it is kept.
std::string large_project(const zarvo::bench::InputSize& size) {
  const auto target_bytes = static_cast<std::size_t>(size.megabytes * 1e6);
  std::string text = R"({"metadata":{"id":"bench","name":"Bench case","createdAt":"2024-01-01T00:00:00Z",)"
                     R"("updatedAt":"2024-01-01T00:00:00Z","sourcePaths":["/r.zip"],"providerCount":1,)"
                     R"("profileCount":1},"portable":false,"schemaVersion":1,"snapshot":{"profiles":[)";
  text.reserve(target_bytes + 4096);
  for (std::size_t i = 0; size.megabytes > 0 ? text.size() < target_bytes : i < size.items; ++i) {
    if (i > 0) text += ',';
    text += fmt::format(R"({{"thread_id":"t{}","sender":"user{}","sent":"2021-03-{:02}T12:00:00Z","id":{},)"
                        R"("body":"See you at 6 \"sharp\"\nbring the keys \u00e9 Stra\u00dfe","attachments":[],)"
                        R"("score":{},"deleted":false}})",
                        i / 40, i % 97, 1 + i % 28, 9'000'000'000'000 + i, static_cast<double>(i % 1000) / 8.0);
  }
  text += "]}}";
  return text;
}

constexpr const char* kPythonReference = R"PY(
import json, sys, time
start = time.perf_counter()
with open(sys.argv[1], encoding="utf-8") as f:
    value = json.load(f)
text = json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
converted = time.perf_counter() - start
with open(sys.argv[2], "w", encoding="utf-8") as f:
    f.write(text)
total = time.perf_counter() - start
# Its own peak (the one getrusage gives counts ours, which started it).
peak = next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith("VmHWM:"))
print(converted, total, peak // 1024)
)PY";

double run_tool(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) {
    fmt::print(stderr, "`{}` failed; is it installed?\n", command);
    std::exit(1);
  }
  return seconds_since(start);
}

void make_sqlite_store(const fs::path& path, std::uint64_t bytes) {
  auto db = sqlite::Connection::open(path.string(), sqlite::kReadWrite | sqlite::kCreate);
  if (!db || !db->execute("CREATE TABLE records(n INTEGER PRIMARY KEY, body TEXT); BEGIN")) std::exit(1);
  auto insert = db->prepare("INSERT INTO records(body) VALUES (?1)");
  if (!insert) std::exit(1);
  const std::string body(900, 'r');
  for (std::uint64_t written = 0; written < bytes; written += 1000) {
    if (!insert->bind_all({body}) || !insert->step()) std::exit(1);
    insert->reset();
  }
  if (!db->execute("COMMIT")) std::exit(1);
}

void make_lines_store(const fs::path& path, std::uint64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  const std::string line = R"({"id":1,"body":")" + std::string(900, 'l') + "\"}\n";
  for (std::uint64_t written = 0; written < bytes; written += line.size()) out << line;
}

// Our copy of one store into a fresh data folder.
double copy_ours(const fs::path& store, const fs::path& data) {
  fs::remove_all(data);
  fs::create_directories(data);
  zarvo::json project = {{"s", {{"path", store.string()}}}};
  const auto start = std::chrono::steady_clock::now();
  auto copied = zarvo::projects::copy_case_stores(project, data);
  const double took = seconds_since(start);
  if (!copied || copied->size() != 1) {
    fmt::print(stderr, "copy failed: {}\n", copied ? "nothing copied" : copied.error());
    std::exit(1);
  }
  return took;
}

void print_ratio(const char* what, double ours, const char* tool, double reference) {
  fmt::print("{}: ours {:.3f} s; {} {:.3f} s; ratio ours/reference = {:.2f}\n", what, ours, tool, reference,
             ours / reference);
}

// The project sent as the front end sends it: read from its file piece by
// piece into a text upload, then saved from it.
double save_through_upload(const fs::path& source) {
  std::ifstream in(source, std::ios::binary);
  const auto start = std::chrono::steady_clock::now();
  const auto upload = zarvo::projects::begin_text_upload();
  if (!upload) return -1.0;
  std::string piece(4 * 1024 * 1024, '\0');
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
    if (!zarvo::projects::append_text_upload(*upload, std::string_view(piece.data(), in.gcount()))) return -1.0;
  std::string().swap(piece);
  const auto text = zarvo::projects::take_text_upload(*upload);
  if (!text) return -1.0;
  const auto saved = zarvo::projects::save_project_text("bench", *text);
  if (!saved) fmt::print(stderr, "save failed: {}\n", saved.error());
  return saved ? seconds_since(start) : -1.0;
}

void measure_project(const fs::path& dir, const zarvo::bench::InputSize& size) {
  const fs::path projects = dir / "projects";
  fs::create_directories(projects);
  fmt::print("generating a project of {} ...\n", size.label("messages"));
  std::fflush(stdout);
  const fs::path source = dir / "project.json";
  {
    const std::string text = large_project(size);
    std::ofstream(source, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  }

  const Measure save = measure_in_child([&] { return save_through_upload(source); });
  // A read the program refuses (a reply past the size it opens) is told and
  // leaves the read's figures out, so the save's are still printed.
  const Measure read = measure_in_child([&] {
    const auto start = std::chrono::steady_clock::now();
    const auto text = zarvo::projects::read_project_text("bench");
    if (!text) fmt::print("project read refused: {}\n", text.error());
    return text ? seconds_since(start) : std::nan("");
  });

  double py_convert = 0, py_total = 0;
  long py_peak = 0;
  const std::string command = fmt::format("/usr/bin/python3 -c '{}' '{}' '{}'", kPythonReference, source.string(),
                                          (dir / "python.json").string());
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    if (std::fscanf(pipe, "%lf %lf %ld", &py_convert, &py_total, &py_peak) != 3) py_peak = 0;
    pclose(pipe);
  }
  if (py_peak == 0) {
    fmt::print(stderr, "the Python reference did not run\n");
    fs::remove_all(dir);
    std::exit(1);
  }
  fmt::print("project {:.1f} MB; peak memory: save {} MiB, read {} MiB, python {} MiB\n",
             static_cast<double>(fs::file_size(source)) / 1e6, save.peak_mib, read.peak_mib, py_peak);
  print_ratio("save_project_text through the upload", save.seconds, "python json.load + json.dumps + write", py_total);
  if (!std::isnan(read.seconds))
    print_ratio("read_project_text", read.seconds, "python json.load + json.dumps", py_convert);
  fmt::print("{}: peak memory ratio ours/python: save {:.2f}, read {:.2f}\n", size.label("messages"),
             double(save.peak_mib) / py_peak, double(read.peak_mib) / py_peak);
  fs::remove_all(projects);
  fs::remove(source);
  fs::remove(dir / "python.json");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<zarvo::bench::InputSize> sizes;
  double store_mb = 1024.0;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--store-mb" && i + 1 < argc)
      store_mb = std::strtod(argv[++i], nullptr);
    else
      sizes.push_back(zarvo::bench::read_input_size(argv[i]));
  }
  if (sizes.empty())
    sizes = {zarvo::bench::read_input_size("100000"), zarvo::bench::read_input_size("1000000"),
             zarvo::bench::read_input_size("300MB")};
  char dir_template[] = "/tmp/zarvo-bench-saved-projects-XXXXXX";
  const fs::path dir = mkdtemp(dir_template);
  fs::create_directories(dir / "data");
  setenv("ZARVO_TEST_DATA_ROOT", (dir / "data").c_str(), 1);
  std::ofstream(dir / "data/saved-projects-location.txt") << (dir / "projects").string();
  for (const auto& size : sizes) measure_project(dir, size);

  fmt::print("generating a SQLite and a JSON-lines store of {:.0f} MB each ...\n", store_mb);
  std::fflush(stdout);
  const auto store_bytes = static_cast<std::uint64_t>(store_mb * 1e6);
  const fs::path sqlite_store = dir / "records.sqlite", lines_store = dir / "records.jsonl";
  make_sqlite_store(sqlite_store, store_bytes);
  make_lines_store(lines_store, store_bytes);
  const double sqlite_ours = copy_ours(sqlite_store, dir / "copy.data");
  const double sqlite_shell = run_tool(
      fmt::format("sqlite3 '{}' \".backup '{}'\"", sqlite_store.string(), (dir / "shell-copy.sqlite").string()));
  const double lines_ours = copy_ours(lines_store, dir / "copy.data");
  const double lines_cp = run_tool(fmt::format("cp '{}' '{}'", lines_store.string(), (dir / "cp-copy.jsonl").string()));
  fmt::print("stores: SQLite {:.1f} MB, JSON lines {:.1f} MB\n", static_cast<double>(fs::file_size(sqlite_store)) / 1e6,
             static_cast<double>(fs::file_size(lines_store)) / 1e6);
  print_ratio("copy of the SQLite store", sqlite_ours, "sqlite3 .backup", sqlite_shell);
  print_ratio("copy of the JSON-lines store", lines_ours, "cp", lines_cp);
  fs::remove_all(dir);
}
