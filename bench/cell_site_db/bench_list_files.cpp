// Reading carrier lists as text and as HTML into a sink that only counts: a
// generated list of 1,000,000 rows by 21 columns (about 150 MB) as a file and
// as a deflate member of a zip, against Python's csv module reading the same
// file (and `unzip -p` piped into it), with `wc -l` as the floor nothing can
// beat; and a 100,000-row HTML table against lxml parsing it. Prints each
// time, the peak resident memory and the ratio ours / theirs (below 1:
// faster).
//
//   bench_list_files [--rows N] [--html-rows N]     (defaults 1000000 and 100000)
#include <fmt/format.h>

#include <fstream>
#include <string>

#include "bench/bench_common.hpp"
#include "bench/cell_site_db/counting_sink.hpp"
#include "bench/cell_site_db/list_generator.hpp"
#include "bench/sqlite_shell.hpp"
#include "cellular/cell_site_db/intake/read_list_file.hpp"
#include "platform/zip/writer.hpp"

namespace {

namespace fs = std::filesystem;
using zarvo::bench::CountingSink;
using zarvo::bench::must;
using zarvo::bench::ReferenceMeasure;
using zarvo::bench::run_python_reference;
using zarvo::bench::seconds;
using zarvo::bench::write_list;

// Copies the list through a 1 MiB buffer, so the whole file is never held in memory here. The
// member's name must stay "list.csv": main asks for it by that name, both in our read and in the
// one through unzip.
void write_zip(const fs::path& zip, const fs::path& list) {
  auto writer = must(zarvo::zip::Writer::create(zip));
  must(writer.begin_entry("list.csv", zarvo::zip::Compression::deflate));
  std::ifstream in(list, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  // The last read usually comes up short and fails, yet gcount still holds the bytes it got, so
  // the second test lets that tail be written. A list of 2.5 MiB gives two full pieces and a half
  // one; the next read gets 0 bytes and ends the loop.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
    must(writer.write({reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(in.gcount())}));
  // The member has to be closed before the archive is finished.
  must(writer.end_entry());
  must(writer.finish());
}

// Writes a header row and then `rows` data rows. The count that read_ours is given for this page
// leaves the header out.
void write_html(const fs::path& path, std::uint64_t rows) {
  std::ofstream out(path, std::ios::binary);
  out << "<html><body><table border=1><tr><td>Site</td><td>Latitude</td><td>Longitude</td><td>Address</td></tr>\n";
  // Row 7 becomes SITE000007, 33.000007, -84.000049 and "7 Main St & 5th". The address carries a
  // nested tag and two entities, so a reader has markup to decode as well as cells to split.
  for (std::uint64_t i = 0; i < rows; ++i)
    out << fmt::format(
        "<tr><td>SITE{:06}</td><td>33.{:06}</td><td>-84.{:06}</td><td><b>{}&nbsp;Main</b> St &amp; "
        "5th</td></tr>\n",
        i, i % 1000000, (i * 7) % 1000000, i % 9999);
  out << "</table></body></html>\n";
}

// With one argument it reads the file itself; with a second it reads that member through unzip,
// whose start falls inside the timed part. RUSAGE_SELF covers the Python process alone, so unzip's
// memory is not in the printed peak.
constexpr const char* kPythonCsv = R"PY(
import csv, resource, subprocess, sys, time
start = time.perf_counter()
if len(sys.argv) > 2:
    unzip = subprocess.Popen(["unzip", "-p", sys.argv[1], sys.argv[2]], stdout=subprocess.PIPE)
    source = open(unzip.stdout.fileno(), encoding="utf-8", newline="", closefd=False)
else:
    source = open(sys.argv[1], encoding="utf-8", newline="")
rows = sum(1 for _ in csv.reader(source))
assert rows > 1
print(time.perf_counter() - start, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024)
)PY";

// The clock starts after the imports, so loading lxml is not counted. Taking each cell's
// text_content makes it join the text around nested tags, as the address cells need.
constexpr const char* kLxml = R"PY(
import resource, sys, time, lxml.html
start = time.perf_counter()
rows = 0
for tr in lxml.html.parse(sys.argv[1]).iter("tr"):
    cells = [td.text_content() for td in tr.iter("td")]
    rows += 1
assert rows > 1
print(time.perf_counter() - start, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024)
)PY";

// Each read gets its own child, which keeps one read's peak memory out of the next one's. A row
// count other than `rows` gives -1.0 in place of the time.
zarvo::bench::ChildMeasure read_ours(const zarvo::cell_site_db::ListFileRef& file, std::uint64_t rows) {
  return zarvo::bench::measure_in_child([&] {
    CountingSink sink;
    const double took = seconds([&] { must(zarvo::cell_site_db::read_list_file(file, sink)); });
    return sink.rows == rows ? took : -1.0;
  });
}

void report(std::string_view what, const zarvo::bench::ChildMeasure& ours, std::string_view tool,
            const ReferenceMeasure& theirs) {
  fmt::print("{:<30} ours {:7.2f} s ({:4} MiB)   {:<22} {:7.2f} s ({:4} MiB)   ratio {:.2f}\n", what, ours.seconds,
             ours.peak_mib, tool, theirs.seconds, theirs.peak_mib, ours.seconds / theirs.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t rows = 1'000'000, html_rows = 100'000;
  // The value is fetched only once the option's name has matched; false reports an unknown option
  // to read_options.
  zarvo::bench::read_options(argc, argv, "bench_list_files [--rows N] [--html-rows N]",
                             [&](const std::string& arg, auto number) {
                               if (arg == "--rows")
                                 rows = number();
                               else if (arg == "--html-rows")
                                 html_rows = number();
                               else
                                 return false;
                               return true;
                             });
  zarvo::bench::note_sanitizers();
  const fs::path work = zarvo::bench::temp_folder("zarvo-list-file-bench");
  const fs::path list = work / "list.csv";
  const fs::path zip = work / "list.zip";
  write_list(list, rows);
  write_zip(zip, list);
  fmt::print("list of {} rows by {} columns: {:.0f} MB, {:.0f} MB as a deflate member\n", rows,
             zarvo::bench::kListColumns, fs::file_size(list) / 1e6, fs::file_size(zip) / 1e6);

  const double floor = must(zarvo::bench::time_program({"wc", "-l", list.string()}));
  const auto file = read_ours({list.string(), {}, 0}, rows);
  report("text file", file, "Python csv", run_python_reference(work, kPythonCsv, {list.string()}));
  fmt::print("{:<30} ours / wc -l {:.2f} (wc -l {:.2f} s)\n", "", file.seconds / floor, floor);
  // The second field names the member to read inside the zip; for a plain file it stays empty.
  const auto member = read_ours({zip.string(), {"list.csv"}, 0}, rows);
  report("deflate member of a zip", member, "unzip -p | Python csv",
         run_python_reference(work, kPythonCsv, {zip.string(), "list.csv"}));

  // The name ends in .xls although the content is HTML text.
  const fs::path page = work / "list.xls";
  write_html(page, html_rows);
  report(fmt::format("HTML table, {} rows", html_rows), read_ours({page.string(), {}, 0}, html_rows), "lxml",
         run_python_reference(work, kLxml, {page.string()}));
  fs::remove_all(work);
  return 0;
}
