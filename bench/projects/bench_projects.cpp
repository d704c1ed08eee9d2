// The saved-project list and the working-file usage against outside tools
// doing the same reading on the same disk:
//   - 200 projects with sidecars and data folders, listed, against `du -sb`
//     of the saved-projects folder (the size walk the list also makes);
//   - one large project without a sidecar, listed (its envelope streamed and
//     its sidecar written), against `jq -c .metadata` on the project file;
//   - 100,000 working files measured, against `du -sb` of the folder.
// Each outside tool runs after us, in a child of its own, as often as we do;
// the best of the runs counts on both sides.
//
//   bench_projects [MB of the large project] [working files]   (300, 100000)
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/desktop/user_dirs.hpp"
#include "projects/project_list.hpp"
#include "projects/working_files.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 5;

double best_of(int runs, const std::function<void()>& body) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// The wall time of a shell command, its output dropped; exits on failure.
double run_tool(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system((command + " >/dev/null").c_str());
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) {
    fmt::print(stderr, "`{}` failed; is it installed?\n", command);
    std::exit(1);
  }
  return took;
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string metadata(int id, const std::string& updated) {
  return fmt::format(R"({{"id":"case-{0}","name":"Case {0}","createdAt":"2024-01-01T00:00:00Z","updatedAt":"{1}",)"
                     R"("sourcePaths":["/returns/case-{0}.zip"],"providerCount":2,"profileCount":3}})",
                     id, updated);
}

// A case as the front end saves it: the metadata after a long snapshot of
// threads and messages.
std::string large_project(std::size_t target_bytes) {
  std::string text = R"({"snapshot":{"caseDetails":{"caseNumber":" 2024-117 "},"threads":[)";
  text.reserve(target_bytes + 4096);
  for (std::size_t i = 0; text.size() < target_bytes; ++i) {
    if (i > 0) text += ',';
    text += fmt::format(R"({{"thread_id":"t{}","sender":"user{}","sent":"2021-03-{:02}T12:00:00Z",)"
                        R"("body":"See you at 6 \"sharp\"\nbring the keys \u00e9","attachments":[],"score":{}}})",
                        i / 40, i % 97, 1 + i % 28, static_cast<double>(i % 1000) / 8.0);
  }
  text += R"(]},"metadata":)" + metadata(0, "2024-05-01T00:00:00Z") + "}";
  return text;
}

void print_ratio(const char* what, double ours, const char* tool, double reference) {
  fmt::print("{}: ours {:.4f} s; {} {:.4f} s; ratio ours/reference = {:.2f}\n", what, ours, tool, reference,
             ours / reference);
}

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::strtod(argv[1], nullptr) : 300.0;
  const long working_files = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 100000;
  char dir_template[] = "/tmp/zarvo-bench-projects-XXXXXX";
  const fs::path dir = mkdtemp(dir_template);
  fs::create_directories(dir / "data");
  fs::create_directories(dir / "tmp");
  setenv("ZARVO_TEST_DATA_ROOT", (dir / "data").c_str(), 1);
  setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  setenv("HOME", dir.c_str(), 1);
  const auto use_projects_folder = [&](const fs::path& folder) {
    fs::create_directories(folder);
    write_file(dir / "data/saved-projects-location.txt", folder.string());
  };

  // 200 projects, each with 20 store copies of 8 KiB in its data folder.
  const fs::path many = dir / "many";
  use_projects_folder(many);
  const std::string store(8192, 's');
  for (int i = 0; i < 200; ++i) {
    write_file(many / fmt::format("case-{}.json", i),
               R"({"snapshot":{"caseDetails":{"caseNumber":"7"}},"metadata":)" +
                   metadata(i, fmt::format("2024-02-{:02}T00:00:00Z", 1 + i % 28)) + "}");
    const fs::path data = many / fmt::format("case-{}.data", i);
    fs::create_directories(data);
    for (int s = 0; s < 20; ++s) write_file(data / fmt::format("store-{}.sqlite", s), store);
  }
  if (!zarvo::projects::list_saved_projects()) return 1;  // writes the sidecars
  const double list_ours = best_of(kRuns, [] { (void)zarvo::projects::list_saved_projects(); });
  const double list_du = best_of(kRuns, [&] { run_tool(fmt::format("du -sb '{}'", many.string())); });

  // One large project without a sidecar; each run finds none.
  const fs::path large = dir / "large";
  use_projects_folder(large);
  fmt::print("generating a project of {:.0f} MB ...\n", megabytes);
  std::fflush(stdout);
  write_file(large / "case-0.json", large_project(static_cast<std::size_t>(megabytes * 1e6)));
  const double large_ours = best_of(3, [&] {
    fs::remove(large / "case-0.meta.json");
    if (auto listed = zarvo::projects::list_saved_projects(); !listed || *listed == "[]") std::exit(1);
  });
  const double large_jq =
      best_of(3, [&] { run_tool(fmt::format("jq -c .metadata '{}'", (large / "case-0.json").string())); });

  // Working files spread over the scratch folders, 1,000 to a sub-folder.
  const fs::path scratch = zarvo::desktop::temp_dir();
  for (long i = 0; i < working_files; ++i) {
    const fs::path folder = scratch / "zarvodesk-media-transcode" / fmt::format("batch-{}", i / 1000);
    if (i % 1000 == 0) fs::create_directories(folder);
    write_file(folder / fmt::format("clip-{}.mp4", i), "0123456789");
  }
  const double usage_ours = best_of(kRuns, [] { (void)zarvo::projects::working_files_usage(); });
  const double usage_du = best_of(kRuns, [&] { run_tool(fmt::format("du -sb '{}'", scratch.string())); });

  fs::remove_all(dir);
  print_ratio("200 projects listed (sidecars, data folders)", list_ours, "du -sb of the folder", list_du);
  print_ratio(fmt::format("one {:.0f} MB project listed without a sidecar", megabytes).c_str(), large_ours,
              "jq -c .metadata", large_jq);
  print_ratio(fmt::format("{} working files measured", working_files).c_str(), usage_ours, "du -sb", usage_du);
}
