// Reads a Census batch answer and a map-data answer the way census_geocode
// and search_places_in_view read them, and compares each with Python's csv
// and json modules doing the same field extraction on the same texts; prints
// the ratios.
//
//   bench_geo_answers [CENSUS_LINES] [ELEMENTS]     (default 100,000 and 50,000)
//
// Each side reads every text five times and keeps its fastest round.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "bench/sqlite_shell.hpp"
#include "geo/census_geocode.hpp"
#include "geo/place_search.hpp"
#include "platform/json/json.hpp"
#include "platform/process/child.hpp"
#include "platform/text/utf8.hpp"

namespace {

namespace fs = std::filesystem;
using zarvo::json;
using zarvo::bench::Clock;
using zarvo::bench::seconds_since;

// The Python script writes the same count as a literal 5 in its own fastest(), so a change here
// needs the same change there, or one side gets more tries at a good round.
constexpr int kRounds = 5;

using zarvo::bench::die;

// Four lines in five matched, with quoted commas in the addresses and the
// point; the rest unmatched or tied.
std::string census_answer(std::size_t lines) {
  // The reader's field positions are fixed by the lines built here: 0 the id, 1 the address as
  // sent, 2 the match word, 3 the exactness, 4 the matched address and 5 the point, longitude
  // first.
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    // House numbers run from 1 to 9000 and then start again, while the id is the line's own index
    // and stays unique.
    const std::string input = fmt::format("\"{}\",\"{} Main St, Reno, NV, 89501\"", i, i % 9000 + 1);
    if (i % 5 == 4)
      text += fmt::format("{},\"{}\"\r\n", input, i % 10 == 4 ? "No_Match" : "Tie");
    else
      text += fmt::format(
          "{},\"Match\",\"{}\",\"{} MAIN ST, RENO, NV, 89501\",\"-119.{:06},39.{:06}\",\"{}\",\"L\"\r\n", input,
          i % 3 ? "Exact" : "Non_Exact", i % 9000 + 1, i % 1000000, (i * 7) % 1000000, 600000000 + i);
  }
  return text;
}

// Nodes and ways with centres, with names, kinds and addresses in turn.
std::string overpass_answer(std::size_t elements) {
  // Starting from an explicit array keeps "elements" a JSON array even when no elements are asked
  // for.
  json list = json::array();
  const char* kinds[] = {"amenity", "shop", "railway", "tourism"};
  const char* values[] = {"fast_food", "yes", "station", "hotel"};
  for (std::size_t i = 0; i < elements; ++i) {
    // The kinds cover the cases the script treats apart: i = 0 gives fast_food, read as "fast
    // food", and i = 1 gives shop=yes, which names no kind and leaves it empty.
    json tags = {{kinds[i % 4], values[i % 4]}};
    // i = 0 gets a brand, i = 1 a name and i = 2 neither, so the fallback from name to brand is
    // exercised, as is the place that has no name but still counts.
    if (i % 3 != 2) tags[i % 2 ? "name" : "brand"] = fmt::format("Place {}", i);
    // Even elements get a street and every fourth one a city as well, so three address shapes
    // occur: "0 Bahnhofstrasse, Zurich, 8001" for i = 0, "2 Bahnhofstrasse" for i = 2, and an
    // empty one for odd i.
    if (i % 2 == 0) tags["addr:housenumber"] = std::to_string(i % 400), tags["addr:street"] = "Bahnhofstrasse";
    if (i % 4 == 0) tags["addr:city"] = "Zurich", tags["addr:postcode"] = "8001";
    // The two cycles, 10,000 and 7,919 long, share no factor, so a pair of coordinates comes back
    // only after 79,190,000 elements.
    const double lat = 47.3 + static_cast<double>(i % 10000) * 1e-5, lon = 8.5 + static_cast<double>(i % 7919) * 1e-5;
    // A way holds its position one level down, under "center", where a node has it directly; the
    // script picks the place to look by the type. The node ids are above the signed 32-bit range.
    if (i % 4 == 3)
      list.push_back({{"type", "way"}, {"id", 20000000 + i}, {"center", {{"lat", lat}, {"lon", lon}}}, {"tags", tags}});
    else
      list.push_back({{"type", "node"}, {"id", 3000000000 + i}, {"lat", lat}, {"lon", lon}, {"tags", tags}});
  }
  return json({{"version", 0.6}, {"elements", list}}).dump();
}

// Takes the minimum rather than the mean, because other work on the machine can only add time to a
// round. What a round produces leaves through variables the callable captures.
template <class Read>
double fastest(Read read) {
  // Larger than a round can take, so the first one measured replaces it.
  double best = 1e100;
  for (int r = 0; r < kRounds; ++r) {
    const auto start = Clock::now();
    read();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

// Run with python3 -c, which makes the two file paths sys.argv[1] and sys.argv[2]. Each file is
// read and decoded before the timer starts; splitting, parsing and extraction are timed. The last
// line prints seconds and count for the census text, then seconds and count for the places, and
// main scans them in that order.
constexpr const char* kPythonReference = R"(
import csv, json, math, sys, time

def census(text):
    out = []
    for fields in csv.reader(text.splitlines()):
        if not fields or not "".join(fields).strip():
            continue
        o = {"exact": len(fields) >= 4 and fields[3] == "Exact", "id": fields[0],
             "match": fields[2] if len(fields) >= 3 else ""}
        if o["match"] == "Match" and len(fields) >= 6:
            parts = fields[5].split(",")
            if len(parts) >= 2:
                try:
                    lon, lat = float(parts[0]), float(parts[1])
                    if math.isfinite(lon) and math.isfinite(lat):
                        o["latitude"], o["longitude"], o["matched"] = lat, lon, fields[4]
                except ValueError:
                    pass
        out.append(o)
    return out

KINDS = ("shop", "amenity", "railway", "public_transport", "tourism", "highway", "leisure", "office", "building")

def places(text):
    answer = json.loads(text)
    out = []
    elements = answer.get("elements") if isinstance(answer, dict) else None
    for e in elements if isinstance(elements, list) else []:
        if not isinstance(e, dict):
            continue
        kind_of = e.get("type") if isinstance(e.get("type"), str) else ""
        pos = e if kind_of == "node" else e.get("center")
        if not isinstance(pos, dict):
            continue
        lat, lon = pos.get("lat"), pos.get("lon")
        if not isinstance(lat, (int, float)) or not isinstance(lon, (int, float)):
            continue
        tags = e.get("tags") if isinstance(e.get("tags"), dict) else {}
        def tag(key):
            v = tags.get(key)
            return v.strip() if isinstance(v, str) else ""
        name = tag("name") or tag("brand") or tag("operator")
        street = " ".join(p for p in (tag("addr:housenumber"), tag("addr:street")) if p)
        address = ", ".join(p for p in (street, tag("addr:city"), tag("addr:state"), tag("addr:postcode")) if p)
        kind = ""
        for key in KINDS:
            v = tags.get(key)
            if isinstance(v, str) and v != "yes":
                kind = v.replace("_", " ")
                break
        number = e.get("id")
        number = number if isinstance(number, int) and -2**63 <= number < 2**63 else 0
        out.append({"id": "%s/%d" % (kind_of, number), "name": name, "kind": kind, "address": address,
                    "latitude": float(lat), "longitude": float(lon)})
    return out

def fastest(read, path):
    best = None
    for _ in range(5):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        start = time.perf_counter()
        count = len(read(text))
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best, count

c, cn = fastest(census, sys.argv[1])
p, pn = fastest(places, sys.argv[2])
print(c, cn, p, pn)
)";

}  // namespace

int main(int argc, char** argv) {
  // strtoull turns an argument that is not a number into 0, which gives an empty text instead of
  // an error.
  const std::size_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100'000;
  const std::size_t elements = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 50'000;
  const fs::path dir = zarvo::bench::temp_folder("zarvo-bench-geo");
  const std::string census_text = census_answer(lines), overpass_text = overpass_answer(elements);
  const fs::path census_path = dir / "census.csv", overpass_path = dir / "overpass.json";
  // The unnamed streams are destroyed at the end of their statements, which flushes and closes
  // both files before Python opens them.
  std::ofstream(census_path, std::ios::binary) << census_text;
  std::ofstream(overpass_path, std::ios::binary) << overpass_text;

  std::size_t census_objects = 0, found_places = 0;
  // Each round fills a new array, and making it, freeing it and the UTF-8 pass over the text all
  // count towards the time.
  const double census_ours = fastest([&] {
    json out = json::array();
    zarvo::geo::read_census_answer(zarvo::text::utf8_lossy(census_text), out);
    census_objects = out.size();
  });
  // Parsing belongs to the timed work here because the script's places() calls json.loads inside
  // its own timed part.
  const double places_ours = fastest([&] {
    auto parsed = zarvo::read_json(zarvo::text::utf8_lossy(overpass_text));
    if (!parsed) die(parsed.error());
    found_places = zarvo::geo::read_overpass_places(*parsed).size();
  });

  // Started only after both of our measurements are done, so the two sides do not compete for the
  // processor.
  auto child = zarvo::process::spawn({.program = "/usr/bin/python3",
                                      .args = {"-c", kPythonReference, census_path.string(), overpass_path.string()},
                                      .stdout_to = zarvo::process::Output::capture});
  if (!child) die("python3 cannot be started: " + child.error());
  auto out = child->take_stdout();
  std::string printed;
  char buffer[4096];
  // Reads to the end of the output before waiting, since a child blocked on a full pipe would
  // never end. A read error also stops the loop and shows up below as missing numbers.
  for (ssize_t got; (got = ::read(out.get(), buffer, sizeof buffer)) > 0;) printed.append(buffer, got);
  child->wait_ended();
  // The script reads its inputs from this folder, so it can go only once the child has ended.
  fs::remove_all(dir);

  double census_python = 0, places_python = 0;
  std::size_t python_objects = 0, python_places = 0;
  // A script that fails with a traceback leaves standard output without the four values, so
  // anything but four conversions means there is nothing to compare.
  if (std::sscanf(printed.c_str(), "%lf %zu %lf %zu", &census_python, &python_objects, &places_python,
                  &python_places) != 4)
    die("the python reference did not run");
  // Only the counts are compared, not the extracted fields. With the defaults the script finds
  // 100,000 objects and 50,000 places, because unmatched lines count as objects and every element
  // has a position.
  if (python_objects != census_objects || python_places != found_places)
    die(fmt::format("the readers disagree: {} and {} objects, {} and {} places", census_objects, python_objects,
                    found_places, python_places));

  // Megabytes are 1,000,000 bytes and the seconds become milliseconds; a ratio above 1 means our
  // reader was faster.
  fmt::print("census answer: {} lines, {:.1f} MB, {} objects: ours {:.1f} ms; python csv {:.1f} ms; ratio {:.2f}x\n",
             lines, census_text.size() / 1e6, census_objects, census_ours * 1e3, census_python * 1e3,
             census_python / census_ours);
  fmt::print(
      "map-data answer: {} elements, {:.1f} MB, {} places: ours {:.1f} ms; python json {:.1f} ms; ratio {:.2f}x\n",
      elements, overpass_text.size() / 1e6, found_places, places_ours * 1e3, places_python * 1e3,
      places_python / places_ours);
  fmt::print("(ratio = python / ours)\n");
}
