// Reads a 2 MB profile page the way the Instagram lookup reads it, and
// compares with Python's re module doing the same reading with the same
// patterns on the same text; prints the ratio and the peak memory.
//
//   bench_instagram_page [MEGABYTES]     (default 2)
//
// Each side reads the page five times and keeps its fastest round.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "bench/bench_common.hpp"
#include "platform/process/child.hpp"
#include "providers/instagram_profile_page/page.hpp"

namespace {

namespace fs = std::filesystem;
using zarvo::bench::Clock;
using zarvo::bench::die;
using zarvo::bench::seconds_since;

// Matches the literal range(5) in the Python script; the two have to change together for a fair
// minimum.
constexpr int kRounds = 5;

// A page laid out as the site's are: a head of many meta tags, script blocks
// of data that fill the rest, and the profile's own tags after the filler, so
// that every lookup walks the whole text.
std::string profile_page(std::size_t bytes) {
  // Built from the front to the back in the order a reader meets it, with the tags that matter
  // last.
  std::string page = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">\n";
  // The decoys match none of the keys looked up, yet the script decodes the three entities in each
  // of them on every lookup before it can pass on.
  for (int i = 0; i < 200; ++i)
    page += fmt::format("<meta name=\"decoy-{}\" content=\"value {} &amp; more &#x2014; caf&#233;\">\n", i, i);
  std::size_t block = 0;
  // The size is checked before each block, so the page ends up larger than asked by at most one
  // block plus the closing tags. A size of 0 leaves just the decoys and the profile tags.
  while (page.size() < bytes) {
    // Doubled braces are fmt's escape for a single one. The "1,234 Followers" in each block sits
    // outside the meta tags, so a reader that searched the whole page for counts would report
    // 1,234 and fail the comparison with 1.2M.
    page += fmt::format(
        "<script type=\"application/json\">{{\"require\":[[\"ScheduledServerJS\",\"handle\",null,[{{\"__bbox\":"
        "{{\"define\":[[\"Block{}\",[],{{\"text\":\"Ünïcode 1,234 Followers none\",\"n\":{}}},{}]]}}}}]]]}}</script>\n",
        block, block * 7, block % 97);
    ++block;
  }
  // The title spells the handle JaneD while main asks for janed, so the match has to ignore case
  // and the page's spelling is what is returned. The script takes 1.2M, 300 and 45 from
  // og:description, and "Hiking & maps" from the plain description once its entities are decoded.
  page +=
      R"(<meta property="og:title" content="Jane Doe (@JaneD) • Instagram photos and videos">)"
      "\n"
      R"(<meta property="og:description" content="1.2M Followers, 300 Following, 45 Posts - See Instagram photos">)"
      "\n"
      R"(<meta name="description" content="1.2M Followers - Jane Doe (@janed) on Instagram: &quot;Hiking &amp; maps&quot;">)"
      "\n"
      R"(<meta property="og:image" content="https://cdn.example/pic.jpg?x=1&amp;y=2">)"
      "\n<script>{\"page_id\":\"profilePage_1234\"}</script></head><body></body></html>\n";
  return page;
}

// Joins the seven fields in the same order and with the same separator as the script's read(),
// because main compares the two results as plain text. A field added or moved here must be added
// or moved there too.
std::string summary(const zarvo::providers::InstagramProfilePage& read) {
  return fmt::format("{}|{}|{}|{}|{}|{}|{}", read.username, read.full_name, read.biography, read.follower_count,
                     read.following_count, read.media_count, read.profile_pic_url);
}

// The PY delimiter is needed because the patterns contain a closing parenthesis followed by a
// quote, which would end a plain raw string early. The script prints its best time on the first
// line and the joined fields on the second, and main splits the output at that point.
constexpr const char* kPythonReference = R"PY(
import re, sys, time

META = re.compile(r'(?is)<meta\b[^>]*>')
ATTR = re.compile(r'(?is)\b(property|name|content)\s*=\s*"([^"]*)"')
ENTITY = re.compile(r'&(#[0-9]+|#[xX][0-9a-fA-F]+|amp|quot|apos|lt|gt|nbsp);')
TITLE = re.compile(r'^(.*?)\s*\(@([A-Za-z0-9._]+)\)')
BIO = re.compile(r'(?s) on Instagram: "(.*)"\s*\Z')
NAMED = {"lt": "<", "gt": ">", "amp": "&", "quot": '"', "apos": "'", "nbsp": " "}

def entity(m):
    body = m.group(1)
    if body in NAMED:
        return NAMED[body]
    code = int(body[2:], 16) if body[1:2] in "xX" else int(body[1:])
    if code > 0x10FFFF or 0xD800 <= code <= 0xDFFF:
        return m.group(0)
    return chr(code)

def decode(text):
    return ENTITY.sub(entity, text)

def meta(page, key):
    key = key.lower()
    for tag in META.finditer(page):
        seen, content = False, None
        for attr in ATTR.finditer(tag.group(0)):
            if attr.group(1).lower() == "content":
                content = decode(attr.group(2))
            elif attr.group(2).lower() == key:
                seen = True
        if seen and content is not None:
            return content
    return None

def count(text, word):
    m = re.compile(r'(?i)([0-9][0-9.,]*\s?[KMB]?)\s+' + word + r's?\b').search(text)
    return m.group(1).replace(" ", "") if m else ""

def read(page, handle):
    username, full_name, bio, pic = handle, "", "", ""
    m = TITLE.search(meta(page, "og:title") or "")
    if m and m.group(2).lower() == handle.lower():
        username, full_name = m.group(2), m.group(1).strip()
    description = meta(page, "description")
    counts = meta(page, "og:description")
    counts = counts if counts is not None else (description or "")
    if description is not None:
        b = BIO.search(description)
        if b:
            bio = b.group(1).strip()
    image = meta(page, "og:image")
    if image and image.startswith("https://"):
        pic = image
    return "|".join([username, full_name, bio, count(counts, "Follower"), count(counts, "Following"),
                     count(counts, "Post"), pic])

with open(sys.argv[1], encoding="utf-8") as f:
    page = f.read()
best, result = None, ""
for _ in range(5):
    start = time.perf_counter()
    result = read(page, "janed")
    took = time.perf_counter() - start
    best = took if best is None else min(best, took)
print(best)
print(result)
)PY";

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2;
  // Counts a megabyte as 1,000,000 bytes, as the printed size does.
  const std::string page = profile_page(megabytes * 1'000'000);
  const fs::path dir = zarvo::bench::temp_folder("zarvo-bench-instagram");
  const fs::path page_path = dir / "profile.html";
  // The temporary stream closes at the end of the statement, so the page is complete on disk
  // before the script reads it.
  std::ofstream(page_path, std::ios::binary) << page;

  std::string ours_result;
  // A starting value that the first round is sure to beat.
  double ours = 1e100;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    // Formatting the summary is inside the timed part on purpose: the script's read() also joins
    // its fields before its clock stops.
    ours_result = summary(zarvo::providers::read_instagram_profile_page(page, "janed"));
    ours = std::min(ours, seconds_since(start));
  }

  // Python starts after our rounds are finished, so neither side slows the other.
  auto child = zarvo::process::spawn({.program = "/usr/bin/python3",
                                      .args = {"-c", kPythonReference, page_path.string()},
                                      .stdout_to = zarvo::process::Output::capture});
  if (!child) die("python3 cannot be started: " + child.error());
  auto out = child->take_stdout();
  std::string printed;
  char buffer[4096];
  // Drains the pipe until the child closes it, and only then waits, so that the child cannot block
  // on output nobody reads.
  for (ssize_t got; (got = ::read(out.get(), buffer, sizeof buffer)) > 0;) printed.append(buffer, got);
  child->wait_ended();
  fs::remove_all(dir);

  const std::size_t line_end = printed.find('\n');
  // Without a line end not even the time was printed, as when the script stops with an exception.
  if (line_end == std::string::npos) die("the python reference did not run");
  // strtod stops at the line end, so the result on the next line does not disturb it. Text that is
  // not a number gives 0, which the check below rejects.
  const double python = std::strtod(printed.c_str(), nullptr);
  // Everything after the first line is the result, less the line end that print adds, which our
  // summary does not have.
  std::string python_result = printed.substr(line_end + 1);
  while (!python_result.empty() && python_result.back() == '\n') python_result.pop_back();
  // The whole text has to agree, so a difference in any one of the seven fields ends the run
  // before a ratio is printed.
  if (python <= 0 || python_result != ours_result)
    die(fmt::format("the readers disagree: ours {} and python {}", ours_result, python_result));

  // Python's time is divided by ours, so 3.00x means our reader took a third of the time.
  fmt::print("profile page: {:.1f} MB: ours {:.2f} ms; python re {:.2f} ms; ratio {:.2f}x (python / ours)\n",
             page.size() / 1e6, ours * 1e3, python * 1e3, python / ours);
  zarvo::bench::print_peak_memory();
}
