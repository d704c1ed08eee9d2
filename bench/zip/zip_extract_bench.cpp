// Extraction speed of our ZIP reader against the outside tools, on the same
// archive: a deflate archive of many members against `unzip -p`, and the same
// files as Deflate64 against `7z x -so`. Every member is read to its end and
// written to /dev/null, as the tools write it to a standard output that is
// /dev/null. Prints each time and the ratio ours / theirs (below 1: faster).
//
//   zarvo_bench_zip [--size-mb N] [--members N] [--work DIR] [--keep] [--no-deflate64]
//
// The archives are generated in a temporary folder (or DIR) and removed
// afterwards unless --keep is given. The default is 1024 MB in 2000 members;
// build without sanitizers for numbers that mean something.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_common.hpp"
#include "platform/zip/reader.hpp"
#include "platform/zip/writer.hpp"

namespace {

namespace fs = std::filesystem;
using zarvo::bench::Clock;
using zarvo::bench::seconds_since;

// Runs the program to its end with its output thrown away; answers its exit code.
int run(const std::vector<std::string>& argv, const fs::path& cwd = {}) {
  return zarvo::bench::run_program(argv, {.errors = "/dev/null", .cwd = cwd});
}

struct Options {
  std::uint64_t size_mb = 1024;
  std::size_t members = 2000;
  std::optional<fs::path> work;
  bool keep = false;
  bool deflate64 = true;
};

[[noreturn]] void usage(const char* why) {
  fmt::print(stderr, "{}\nusage: zarvo_bench_zip [--size-mb N] [--members N] [--work DIR] [--keep] [--no-deflate64]\n",
             why);
  std::exit(64);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage("missing value");
      return argv[++i];
    };
    if (a == "--size-mb") {
      o.size_mb = std::stoull(value());
    } else if (a == "--members") {
      o.members = std::max<std::size_t>(1, std::stoull(value()));
    } else if (a == "--work") {
      o.work = fs::path(value());
    } else if (a == "--keep") {
      o.keep = true;
    } else if (a == "--no-deflate64") {
      o.deflate64 = false;
    } else {
      usage("unknown option");
    }
  }
  return o;
}

// Text of the kind returns hold: records of words and numbers, which deflate
// to about a third of their size.
void fill_text(std::vector<std::uint8_t>& out, std::size_t size, std::mt19937& rng) {
  static constexpr const char* kWords[] = {"call",     "record",   "tower", "sector", "subscriber", "message",
                                           "duration", "outgoing", "cell",  "site",   "azimuth",    "incoming",
                                           "imei",     "location", "sms",   "data"};
  out.clear();
  out.reserve(size + 32);
  while (out.size() < size) {
    const char* w = kWords[rng() % std::size(kWords)];
    out.insert(out.end(), w, w + std::strlen(w));
    out.push_back(rng() % 9 == 0 ? '\n' : ',');
    if (rng() % 3 == 0) {
      const auto digits = std::to_string(rng() % 10000000);
      out.insert(out.end(), digits.begin(), digits.end());
      out.push_back(',');
    }
  }
  out.resize(size);
}

// Best of three, which keeps one disturbed run from deciding the ratio.
template <typename F>
double best_of_three(F&& f) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    f();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

std::uint64_t extract_ours(const fs::path& zip) {
  auto archive = zarvo::zip::Archive::open_file(zip);
  if (!archive) {
    fmt::print(stderr, "{}\n", archive.error());
    std::exit(1);
  }
  const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::vector<std::uint8_t> buffer(1 << 20);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < archive->entries().size(); ++i) {
    auto reader = archive->open_entry(i);
    if (!reader) {
      fmt::print(stderr, "{}: {}\n", archive->entries()[i].name, reader.error());
      std::exit(1);
    }
    for (;;) {
      auto n = reader->read(buffer);
      if (!n) {
        fmt::print(stderr, "{}: {}\n", archive->entries()[i].name, n.error());
        std::exit(1);
      }
      if (*n == 0) break;
      total += *n;
      if (::write(sink, buffer.data(), *n) < 0) std::exit(1);
    }
  }
  ::close(sink);
  return total;
}

void report(std::string_view label, double ours, std::string_view tool, double theirs, std::uint64_t bytes) {
  const double mb = static_cast<double>(bytes) / 1e6;
  fmt::print("{:<10} zarvo {:7.2f} s ({:6.0f} MB/s)   {:<8} {:7.2f} s ({:6.0f} MB/s)   ratio zarvo/{} {:.2f}\n", label,
             ours, mb / ours, tool, theirs, mb / theirs, tool, ours / theirs);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  zarvo::bench::note_sanitizers();
  fs::path work;
  if (o.work) {
    work = *o.work;
    fs::create_directories(work);
  } else {
    std::string pattern = (fs::temp_directory_path() / "zarvo-zip-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) usage("cannot create a temporary folder");
    work = pattern;
  }
  const fs::path src = work / "src";
  const fs::path deflate_zip = work / "deflate.zip";
  const fs::path deflate64_zip = work / "deflate64.zip";
  const bool with_deflate64 = o.deflate64 && run({"7z", "i"}) == 0;

  fmt::print("generating {} MB in {} members under {}\n", o.size_mb, o.members, work.string());
  std::fflush(stdout);
  {
    auto writer = zarvo::zip::Writer::create(deflate_zip);
    if (!writer) usage(writer.error().c_str());
    std::mt19937 rng(12345);
    std::vector<std::uint8_t> content;
    const std::uint64_t total = o.size_mb * 1000 * 1000;
    const std::uint64_t average = std::max<std::uint64_t>(1, total / o.members);
    std::uint64_t written = 0;
    for (std::size_t i = 0; i < o.members; ++i) {
      // Member sizes spread from a tenth of the average to nearly twice it.
      const std::uint64_t size =
          i + 1 == o.members ? total - std::min(total, written) : average / 10 + rng() % (average * 18 / 10 + 1);
      fill_text(content, static_cast<std::size_t>(std::min(size, total - std::min(total, written))), rng);
      written += content.size();
      const std::string name = fmt::format("records/part-{:03}/file-{:05}.csv", i / 100, i);
      if (auto r = writer->add(name, content, zarvo::zip::Compression::deflate); !r) usage(r.error().c_str());
      if (with_deflate64) {
        fs::create_directories((src / name).parent_path());
        std::ofstream(src / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
      }
    }
    if (auto r = writer->finish(); !r) usage(r.error().c_str());
  }
  if (with_deflate64 &&
      run({"7z", "a", "-tzip", "-mm=Deflate64", "-mx=5", deflate64_zip.string(), "records"}, src) != 0) {
    usage("7z could not make the Deflate64 archive");
  }

  std::uint64_t bytes = 0;
  const double ours = best_of_three([&] { bytes = extract_ours(deflate_zip); });
  if (run({"unzip", "-p", deflate_zip.string()}) != 0) usage("unzip -p failed (is unzip installed?)");
  const double unzip = best_of_three([&] { run({"unzip", "-p", deflate_zip.string()}); });
  report("deflate", ours, "unzip", unzip, bytes);

  if (with_deflate64) {
    const double ours64 = best_of_three([&] { bytes = extract_ours(deflate64_zip); });
    const double seven = best_of_three([&] { run({"7z", "x", "-so", "-y", deflate64_zip.string()}); });
    report("deflate64", ours64, "7z", seven, bytes);
  } else {
    fmt::print("deflate64: skipped (7z not found or --no-deflate64)\n");
  }

  if (!o.keep) {
    std::error_code ec;
    if (o.work) {
      fs::remove_all(src, ec);
      fs::remove(deflate_zip, ec);
      fs::remove(deflate64_zip, ec);
    } else {
      fs::remove_all(work, ec);
    }
  }
  return 0;
}
