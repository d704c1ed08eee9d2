// The Apple download's own file work against outside references on the same
// data, each in one run with its ratio ours / theirs (below 1: faster) and the
// peak memory of ours:
//   - Apple's list: rows read by read_apple_file_list against Python's csv
//     module reading the same text;
//   - the four reports of unpacked rows against Python's csv writer making
//     the same bytes (checked), with the peak memory of each;
//   - file_sha256 of a file against sha256sum;
//   - find_apple_list_file over a tree of files against `find -iname`.
//
//   bench_apple_download [--list-rows N] [--report-rows N] [--sha-mb N] [--files N]
// (defaults 100,000, 1,000,000, 2,048 and 100,000). Build without the
// sanitizers for numbers that mean something.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/sqlite_shell.hpp"
#include "platform/desktop/whole_files.hpp"
#include "providers/apple_warrant_download/file_list.hpp"
#include "providers/apple_warrant_download/helpers.hpp"
#include "providers/apple_warrant_download/reports.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zarvo;
using zarvo::bench::die;
using zarvo::bench::seconds;

// The same rows the Python side makes: see kReportsPython.
std::vector<providers::AppleFileOutcome> report_outcomes(std::uint64_t rows) {
  // Must equal PER in kReportsPython, since it decides which rows belong to which file.
  constexpr std::uint64_t per_file = 1000;
  std::vector<providers::AppleFileOutcome> outcomes;
  // Rounds up to whole files: 2,500 rows make three, with 1,000, 1,000 and 500 entries. The script
  // reaches the same count with (rows + PER - 1) // PER.
  for (std::uint64_t k = 0; k * per_file < rows; ++k) {
    providers::AppleFileOutcome o;
    // These values, and the ones set below, are written out again in the script. Change both
    // together, or the byte comparison in bench_reports ends the run.
    o.entry = {.data_type = fmt::format("Data {}", k),
               .file_name = fmt::format("Data {}.zip.gpg", k),
               .link = "https://h.example/f#key",
               .encryption_type = "GPG_ZIP_PWD",
               .apple_size = "12.5 MB",
               .apple_sha256 = fmt::format("{:064x}", k),
               .link_expires = "2026-01-31"};
    o.download = "Successful";
    o.decryption = "Successful";
    o.started = "2026-01-15T10:00:00Z";
    o.finished = "2026-01-15T10:05:00Z";
    o.encrypted = providers::AppleStoredFile{fmt::format("Results - Encrypted\\Data {}.zip.gpg", k), 13107200 + k,
                                             fmt::format("{:064x}", k)};
    // The digest is built from k + 1, so a file's decrypted digest differs from its encrypted one
    // and a mix-up of the two columns would show in the comparison.
    o.decrypted = providers::AppleStoredFile{fmt::format("Results - Decrypted\\Data {}.zip", k), 9830400 + k,
                                             fmt::format("{:064x}", k + 1)};
    o.sha256_matches = true;
    bool partial = false;
    for (std::uint64_t i = 0; i < per_file && k * per_file + i < rows; ++i) {
      // Numbers the row across all files, so digests differ between files: entry 5 of file 2 is
      // row 2,005.
      const std::uint64_t n = k * per_file + i;
      providers::UnpackedEntry u;
      // The names exercise the CSV writer. A leading "=" must get an apostrophe in front, and the
      // commas and quotes of the other names force the cell to be quoted with its quotes doubled.
      u.name_in_zip = i % 101 == 0 ? fmt::format("=f{}.jpg", i) : fmt::format("folder {}/file, \"{}\".jpg", i % 50, i);
      u.unpacked_from = fmt::format("Results - Decrypted\\Data {}.zip", k);
      u.name_shortened = i % 13 == 0;
      // A left-out entry has a note but no location, which is how the script tells saved rows from
      // unsaved ones. Since i = 0 is left out, every file ends as "Partial". A full file has 11
      // left out (0, 97, up to 970) and 989 saved.
      if (i % 97 == 0) {
        u.note = "Left out, as its path leaves the folder.";
        partial = true;
      } else {
        // The zip name uses slashes and the location backslashes. The report's File Name is the
        // part after the last backslash, so i = 101 gives "=f101.jpg", which needs the apostrophe
        // too.
        u.location = i % 101 == 0 ? fmt::format("Working Files\\Data {}\\=f{}.jpg", k, i)
                                  : fmt::format("Working Files\\Data {}\\folder {}\\file, \"{}\".jpg", k, i % 50, i);
        u.sha256 = fmt::format("{:064x}", n);
        // Keeps sizes below ten million while varying their digits: row 300,000 gives 11,100,000
        // and so 1,100,000.
        u.bytes = n * 37 % 10000000;
      }
      o.unpacked.push_back(std::move(u));
    }
    o.unpacking = partial ? "Partial" : "Successful";
    o.problem = partial ? "Unpack: some file(s) in the zip were not unpacked; 4 Unpacked Files.csv says why." : "";
    outcomes.push_back(std::move(o));
  }
  return outcomes;
}

// Builds its rows before starting the clock, so only the writing is timed, as on our side. Each
// file begins with a byte order mark, ends its lines with CR LF and passes every cell through
// guard. The raw string leaves backslashes as they are, so the escapes are Python's to read. The
// last line gives the seconds and the peak memory in MiB, as Linux counts ru_maxrss in KiB.
constexpr const char* kReportsPython = R"PY(
import csv, resource, sys, time
rows, folder = int(sys.argv[1]), sys.argv[2]
PER = 1000
def guard(t):
    return "'" + t if t[:1] in ("+", "-", "=", "@", "\t", "\r") else t
def last(location):
    return location.replace("/", "\\").rsplit("\\", 1)[-1] if location else ""
outcomes = []
for k in range((rows + PER - 1) // PER):
    lines = []
    for i in range(min(PER, rows - k * PER)):
        n = k * PER + i
        name = f"=f{i}.jpg" if i % 101 == 0 else f'folder {i % 50}/file, "{i}".jpg'
        if i % 97 == 0:
            lines.append(("", name, "", f"Results - Decrypted\\Data {k}.zip", "Left out, as its path leaves the folder.", 0, i % 13 == 0))
        else:
            loc = f"Working Files\\Data {k}\\=f{i}.jpg" if i % 101 == 0 else f'Working Files\\Data {k}\\folder {i % 50}\\file, "{i}".jpg'
            lines.append((loc, name, f"{n:064x}", f"Results - Decrypted\\Data {k}.zip", "", n * 37 % 10000000, i % 13 == 0))
    outcomes.append((k, lines))
start = time.perf_counter()
def writer(name):
    f = open(f"{folder}/{name}", "w", encoding="utf-8", newline="")
    f.write("\ufeff")
    return f, csv.writer(f, lineterminator="\r\n")
def row(w, cells):
    w.writerow([guard(c) for c in cells])
f, w = writer("1 Summary.csv")
row(w, ["Data Type", "File Name", "Encryption Type", "Link Expires", "Apple Size", "Apple SHA-256", "Downloaded Bytes", "Downloaded SHA-256", "Matches Apple's SHA-256", "Download", "Decryption", "Unpacking", "Files Unpacked", "Files Not Unpacked", "Started (UTC)", "Finished (UTC)", "Problem"])
for k, lines in outcomes:
    saved = sum(1 for l in lines if l[0])
    partial = saved < len(lines)
    row(w, [f"Data {k}", f"Data {k}.zip.gpg", "GPG_ZIP_PWD", "2026-01-31", "12.5 MB", f"{k:064x}", str(13107200 + k), f"{k:064x}", "Yes", "Successful", "Successful", "Partial" if partial else "Successful", str(saved), str(len(lines) - saved), "2026-01-15T10:00:00Z", "2026-01-15T10:05:00Z", "Unpack: some file(s) in the zip were not unpacked; 4 Unpacked Files.csv says why." if partial else ""])
f.close()
f, w = writer("2 Encrypted Files.csv")
row(w, ["File Name", "Bytes", "SHA-256", "Matches Apple's SHA-256", "Location"])
for k, _ in outcomes:
    row(w, [f"Data {k}.zip.gpg", str(13107200 + k), f"{k:064x}", "Yes", f"Results - Encrypted\\Data {k}.zip.gpg"])
f.close()
f, w = writer("3 Decrypted Files.csv")
row(w, ["File Name", "Bytes", "SHA-256", "Decrypted From", "Location"])
for k, _ in outcomes:
    row(w, [f"Data {k}.zip", str(9830400 + k), f"{k + 1:064x}", f"Data {k}.zip.gpg", f"Results - Decrypted\\Data {k}.zip"])
f.close()
f, w = writer("4 Unpacked Files.csv")
row(w, ["File Name", "Name in Zip", "Name Shortened", "Bytes", "SHA-256", "Unpacked From", "Location", "Note"])
for k, lines in outcomes:
    for loc, name, sha, source, note, size, short in lines:
        row(w, [last(loc), name, "Yes" if short else "No", str(size), sha, source, loc, note])
f.close()
print(time.perf_counter() - start, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024)
)PY";

// The text is in memory before the clock starts, so parsing alone is timed. list() is needed
// because csv.reader yields rows only as they are asked for; the assertion refuses a file with
// nothing but a header.
constexpr const char* kListPython = R"PY(
import csv, io, resource, sys, time
text = open(sys.argv[1], encoding="utf-8", errors="replace").read()
start = time.perf_counter()
rows = list(csv.reader(io.StringIO(text)))
took = time.perf_counter() - start
assert len(rows) > 1
print(took, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024)
)PY";

void bench_list(const fs::path& work, std::uint64_t rows) {
  const fs::path list = work / "ABC_Download-Details.csv";
  {
    // The inner block closes the stream, and so writes out the last of the text, before either
    // side opens the file. Binary mode keeps the line ends as given.
    std::ofstream out(list, std::ios::binary);
    out << "\xEF\xBB\xBF\"Data Type\",\"File Name\",\"File Link\",\"Encryption Type\",\"GPG Size\",\"GPG SHA256\","
           "\"Link Expiry Date\"\r\n";
    // Every tenth row has doubled quotes, a comma and a line break inside one quoted cell. Row 20
    // names its file `file "2",` with "second line.zip.gpg" on the next line, so a reader that
    // splits at line ends gets the wrong number of rows.
    for (std::uint64_t i = 0; i < rows; ++i)
      out << fmt::format(
          "\"Mail\",\"{}\",\"https://h.example/f/{}?sig=abc#key{}\",\"GPG_ZIP_PWD\",\"1,234.5 MB\","
          "\"{:064X}\",\"2026-01-31\"\r\n",
          i % 10 == 0 ? fmt::format("file \"\"{}\"\",\nsecond line.zip.gpg", i / 10)
                      : fmt::format("file, {}.zip.gpg", i),
          i, i, i);
  }
  // Runs in a child process so that the peak memory is that of this work alone. The file is read
  // outside the timed part, as in the script, and a wrong number of entries gives -1 in place of a
  // time.
  const auto ours = zarvo::bench::measure_in_child([&] {
    const auto text = zarvo::bench::must(desktop::read_whole_file(list));
    std::size_t entries = 0;
    const double took = seconds([&] { entries = zarvo::bench::must(providers::read_apple_file_list(text)).size(); });
    return entries == rows ? took : -1.0;
  });
  const auto theirs = zarvo::bench::run_python_reference(work, kListPython, {list.string()});
  fmt::print(
      "Apple's list, {} quoted rows    ours {:7.3f} s ({} MiB)   Python csv.reader {:7.3f} s ({} MiB)   "
      "ratio {:.2f}\n",
      rows, ours.seconds, ours.peak_mib, theirs.seconds, theirs.peak_mib, ours.seconds / theirs.seconds);
}

void bench_reports(const fs::path& work, std::uint64_t rows) {
  const fs::path ours_dir = work / "ours", theirs_dir = work / "theirs";
  fs::create_directories(ours_dir);
  fs::create_directories(theirs_dir);
  // The rows are built in the child but outside the timed part. They still count towards its peak
  // memory, as the script's own rows do for Python. The reports reach the parent as files on disk.
  const auto ours = zarvo::bench::measure_in_child([&] {
    const auto outcomes = report_outcomes(rows);
    return seconds([&] { zarvo::bench::must(providers::write_download_reports(ours_dir, outcomes)); });
  });
  const auto theirs =
      zarvo::bench::run_python_reference(work, kReportsPython, {std::to_string(rows), theirs_dir.string()});
  // Any difference in quoting, order, line ends or values ends the run here, before a ratio is
  // printed, so the times always stand for the same output.
  for (const char* name : {"1 Summary.csv", "2 Encrypted Files.csv", "3 Decrypted Files.csv", "4 Unpacked Files.csv"})
    if (zarvo::bench::must(desktop::read_whole_file(ours_dir / name)) !=
        zarvo::bench::must(desktop::read_whole_file(theirs_dir / name)))
      die(fmt::format("{} differs from the Python writer's", name));
  fmt::print(
      "reports, {} unpacked rows (same bytes)   ours {:7.3f} s ({} MiB)   Python csv.writer {:7.3f} s ({} MiB)   "
      "ratio {:.2f}\n",
      rows, ours.seconds, ours.peak_mib, theirs.seconds, theirs.peak_mib, ours.seconds / theirs.seconds);
}

void bench_sha(const fs::path& work, std::uint64_t mb) {
  const fs::path file = work / "file.bin";
  // Shifting by 20 turns MiB into bytes: 2,048 becomes 2,147,483,648.
  zarvo::bench::write_random_file(file, mb << 20, 7);
  std::string digest;
  const auto ours = zarvo::bench::measure_in_child([&] {
    // The better of two, as the reference gets: the file is in the page cache for both.
    double best = 1e30;
    for (int run = 0; run < 2; ++run)
      best = std::min(best, seconds([&] { zarvo::bench::must(providers::file_sha256(file)); }));
    return best;
  });
  // Starts above any real time, so the first run always replaces it. The program's time includes
  // starting its process, which weighs more the smaller the file is.
  double theirs = 1e30;
  for (int run = 0; run < 2; ++run)
    theirs = std::min(theirs, zarvo::bench::must(zarvo::bench::time_program({"sha256sum", file.string()})));
  fmt::print("file_sha256 of {} MiB   ours {:7.3f} s ({} MiB)   sha256sum {:7.3f} s   ratio {:.2f}\n", mb, ours.seconds,
             ours.peak_mib, theirs, ours.seconds / theirs);
  // Gives the space back before the next benchmark fills the same work folder.
  fs::remove(file);
}

void bench_find(const fs::path& work, std::uint64_t files) {
  const fs::path tree = work / "tree";
  // Spreads the files over folders of 100 and parts of 50 folders: file 12,345 goes to "part
  // 2/folder 123".
  constexpr std::uint64_t per_folder = 100;
  for (std::uint64_t i = 0; i < files; ++i) {
    const fs::path folder =
        tree / fmt::format("part {}", i / per_folder / 50) / fmt::format("folder {}", i / per_folder);
    // Files come in rising order, so the first of each hundred creates the folder for the rest.
    if (i % per_folder == 0) fs::create_directories(folder);
    // The one list lies halfway through the numbering, with its ending in capitals, so only a
    // search that ignores case finds it. With no files at all, no list is written.
    const std::string name = i == files / 2 ? "ABC_Download-Details.CSV" : fmt::format("file {}.jpg", i);
    // One byte is enough, as the search goes by name; the stream closes at the end of the
    // statement, so files do not stay open.
    std::ofstream(folder / name).put('x');
  }
  const auto ours = zarvo::bench::measure_in_child([&] {
    double best = 1e30;
    // The better of two runs is kept on both sides, since the first may still have to bring
    // directory entries into the system's cache.
    for (int run = 0; run < 2; ++run)
      best = std::min(best, seconds([&] {
                        if (!providers::find_apple_list_file(tree)) die("the list was not found");
                      }));
    return best;
  });
  double theirs = 1e30;
  // find does not stop at a match, so its time is for walking the whole tree. The pattern is in
  // small letters and matches the capital ending through -iname.
  for (int run = 0; run < 2; ++run)
    theirs = std::min(theirs, zarvo::bench::must(zarvo::bench::time_program_piped(
                                  {"find", tree.string(), "-iname", "*download-details.csv"})));
  fmt::print("find_apple_list_file over {} files   ours {:7.3f} s ({} MiB)   find -iname {:7.3f} s   ratio {:.2f}\n",
             files, ours.seconds, ours.peak_mib, theirs, ours.seconds / theirs);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t list_rows = 100000, report_rows = 1000000, sha_mb = 2048, files = 100000;
  zarvo::bench::read_options(argc, argv,
                             "bench_apple_download [--list-rows N] [--report-rows N] [--sha-mb N] [--files N]",
                             [&](const std::string& arg, auto number) {
                               // An unknown name returns false, so read_options can tell it from
                               // an option that was taken.
                               if (arg == "--list-rows")
                                 list_rows = number();
                               else if (arg == "--report-rows")
                                 report_rows = number();
                               else if (arg == "--sha-mb")
                                 sha_mb = number();
                               else if (arg == "--files")
                                 files = number();
                               else
                                 return false;
                               return true;
                             });
  const fs::path work = zarvo::bench::temp_folder("zarvo-bench-apple");
  bench_list(work, list_rows);
  bench_reports(work, report_rows);
  bench_sha(work, sha_mb);
  bench_find(work, files);
  zarvo::bench::print_peak_memory();
  // Removed only after the last benchmark, as they share this folder and leave their files in it.
  fs::remove_all(work);
  return 0;
}
