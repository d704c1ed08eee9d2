// Times sent_sort_key over mixed date texts against Python's datetime parsing
// of the same texts (run in one go here), and prints the ratio.
//
//   bench_sent_sort [COUNT]     (default 1,000,000)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_common.hpp"
#include "platform/time/sent_sort.hpp"

namespace {

// Builds the same texts on every run, since the generator starts from a fixed seed. The five forms
// take turns by index, so each makes up a fifth of the input and neither parser can settle on one
// format.
std::vector<std::string> make_texts(std::size_t count) {
  static const char* kMonths[] = {"January", "Feb",    "March", "apr",     "May", "June",
                                  "Jul",     "August", "Sep",   "October", "nov", "December"};
  std::vector<std::string> texts;
  texts.reserve(count);
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < count; ++i) {
    zarvo::bench::xorshift(x);
    // The lambda holds a copy of x, so it has to be made after the xorshift step; made before the
    // loop, it would give every text the same fields.
    auto field = [x](int shift, int range) { return static_cast<int>((x >> shift) % static_cast<unsigned>(range)); };
    // Days stop at 28, so each date exists in any month, February included.
    const int y = 2000 + field(0, 25), mo = 1 + field(8, 12), d = 1 + field(16, 28), h = field(24, 24),
              mi = field(32, 60), s = field(40, 60);
    switch (i % 5) {
      case 0: texts.push_back(fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", y, mo, d, h, mi, s)); break;
      case 1: texts.push_back(fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.250-05:00", y, mo, d, h, mi, s)); break;
      case 2:
        // h % 12 + 1 keeps the hour within 1 to 12, as a 12-hour clock needs: h = 0 gives 1 AM, h
        // = 11 gives 12 AM and h = 23 gives 12 PM.
        texts.push_back(fmt::format("{} {}, {}, {}:{:02}:{:02} {} UTC", kMonths[mo - 1], d, y, h % 12 + 1, mi, s,
                                    h < 12 ? "AM" : "PM"));
        break;
      case 3: texts.push_back(fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", y, mo, d, h, mi, s)); break;
      default: texts.push_back(fmt::format("{:04}-{:02}-{:02}", y, mo, d)); break;
    }
  }
  return texts;
}

// The reference: the same forms parsed with datetime, tried in the same order.
constexpr const char* kPythonReference = R"PY(
import sys, time
from datetime import datetime, timezone
texts = open(sys.argv[1], encoding="utf-8").read().split("\n")
forms = ["%B %d, %Y, %I:%M:%S %p UTC", "%b %d, %Y, %I:%M:%S %p UTC", "%Y-%m-%d %H:%M:%S", "%Y-%m-%d"]
def key(t):
    t = t.strip()
    try:
        return datetime.fromisoformat(t).astimezone(timezone.utc).strftime("%Y-%m-%dT%H:%M:%S")
    except ValueError:
        pass
    for f in forms:
        try:
            return datetime.strptime(t, f).strftime("%Y-%m-%dT%H:%M:%S")
        except ValueError:
            pass
    return "!"
start = time.perf_counter()
for t in texts:
    key(t)
print(time.perf_counter() - start)
)PY";

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  const auto texts = make_texts(count);

  const auto start = std::chrono::steady_clock::now();
  std::size_t dated = 0;
  // A key of "!" counts as undated. The count is printed below, which also keeps the calls'
  // results in use.
  for (const auto& t : texts) dated += zarvo::time::sent_sort_key(t) != "!";
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  char dir_template[] = "/tmp/zarvo-bench-XXXXXX";
  // mkdtemp writes the final name into its argument, hence the writable array.
  const std::string dir = mkdtemp(dir_template);
  const std::string data = dir + "/texts.txt", script = dir + "/reference.py";
  {
    std::ofstream out(data);
    // No newline follows the last text, because the script splits on newlines and would time an
    // extra empty one.
    for (std::size_t i = 0; i < texts.size(); ++i) out << texts[i] << (i + 1 < texts.size() ? "\n" : "");
    std::ofstream(script) << kPythonReference;
  }
  double reference = -1;
  if (std::FILE* pipe = popen(("/usr/bin/python3 " + script + " " + data).c_str(), "r")) {
    // The script prints only the time of its parsing loop, so interpreter start and file reading
    // stay out of the comparison.
    if (std::fscanf(pipe, "%lf", &reference) != 1) reference = -1;
    pclose(pipe);
  }
  std::remove(data.c_str());
  std::remove(script.c_str());
  // rmdir removes only an empty folder, so both files go first.
  rmdir(dir.c_str());

  fmt::print("sent_sort_key: {} texts ({} dated) in {:.3f} s ({:.0f} ns each)\n", count, dated, ours,
             ours * 1e9 / static_cast<double>(count));
  // The reference stays at -1 when no time could be read. Above 1x ours is faster: 5 s against 0.5
  // s prints 10.0x.
  if (reference > 0)
    fmt::print("python datetime reference: {:.3f} s; ratio reference/ours = {:.1f}x\n", reference, reference / ours);
  else
    fmt::print("python reference did not run\n");
}
