// Times the cell-site database's node placement, re-hash and packed values
// against outside references on the same data, and prints the ratios (ours /
// reference) with the peak memory of each side:
//   - the towers query for 5,000 eNodeB ids, against the sqlite3 shell
//     running the same BETWEEN statements (one per digit count of a node's
//     range);
//   - bringing a database of an older hash rule up to date (re-hash of every
//     place, key index dropped and rebuilt), wall time and peak memory,
//     against the shell running the same ordered SELECT after the same index
//     drop under the PRAGMAs a connection is opened with (temporary store in
//     memory, where the sort of every place stays in memory whole; our pass
//     lets its sort spill to a file instead);
//   - packing and unpacking values texts one by one at levels 9 and 12, plain
//     and with a dictionary trained by `zstd --train`, against the zstd tool
//     compressing and decompressing all of them as one file at the same
//     levels with the same dictionary (so the tool's sizes gain from the
//     whole stream, while ours are those of values stored one by one).
//
// Ours runs in child processes and the references are started from this
// small parent, so each peak is that side's own.
//
//   bench_cell_site_upkeep [PLACES] [VALUES]     (default 10,000,000 and 1,000,000)
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <zstd.h>

#include "bench/sqlite_shell.hpp"
#include "cellular/cell_site_db/packed_values.hpp"
#include "cellular/cell_site_db/placement.hpp"
#include "cellular/cell_site_db/towers.hpp"
#include "stores/sqlite/transaction.hpp"

namespace {

namespace fs = std::filesystem;
namespace csdb = zarvo::cell_site_db;
namespace sql = zarvo::stores::sqlite;
using zarvo::bench::ChildMeasure;
using zarvo::bench::Clock;
using zarvo::bench::die;
using zarvo::bench::measure_program;
using zarvo::bench::measure_sqlite3_script;
using zarvo::bench::print_measured_ratio;
using zarvo::bench::seconds_since;
using zarvo::bench::xorshift;

constexpr const char* kCarriers[] = {"att", "tmobile", "verizon"};
constexpr std::size_t kTowerIds = 5000;
constexpr std::size_t kCellsPerSite = 3;
constexpr std::uint64_t kFirstNode = 1000;
constexpr const char* kConnectionPragmas =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; PRAGMA temp_store=MEMORY; "
    "PRAGMA cache_size=-262144;\n";

void must(sql::Result<> result, std::string_view what) {
  if (!result) die(fmt::format("{}: {}", what, result.error().message));
}

template <class T>
T must(csdb::Outcome<T> result) {
  if (!result) die(result.error());
  return std::move(*result);
}

void must(csdb::Outcome<> result) {
  if (!result) die(result.error());
}

// Three sectors per site, the cells of eNodeB N numbered N × 256 + sector;
// every place under a hash of an older rule.
void fill_places(const fs::path& dir, std::size_t places) {
  zarvo::bench::in_child([&] {
    auto db = must(csdb::open_cell_site_db(dir.string()));
    auto tx = sql::Transaction::begin(db);
    auto insert = db.prepare(
        "INSERT INTO cells(carrier, cell, tech, lat, lon, azimuth, beamwidth, site_id, site_name, address, sector, h, "
        "lists) VALUES (?1, ?2, 'lte', ?3, ?4, ?5, 65, ?6, ?7, ?8, ?9, ?10, ?11)");
    if (!tx || !insert) die("cannot fill the database");
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    const std::uint8_t lists[] = {0x06};
    double lat = 0, lon = 0;
    for (std::size_t i = 0; i < places; ++i) {
      const std::size_t site = i / kCellsPerSite;
      const std::uint64_t r = xorshift(x);
      if (i % kCellsPerSite == 0) {
        lat = 25.0 + static_cast<double>(r % 2400000) / 100000.0;
        lon = -124.0 + static_cast<double>((r >> 24) % 5700000) / 100000.0;
      }
      const std::uint64_t node = kFirstNode + site / 3;
      const std::string cell = std::to_string(node * 256 + i % kCellsPerSite);
      const std::string site_id = fmt::format("00{}", site);
      const std::string name = fmt::format("Site {}", site % 5000);
      const std::string address = fmt::format("{} Main St", site % 9000);
      const std::string sector = fmt::format("00{}", i % kCellsPerSite + 1);
      const sql::Value values[] = {kCarriers[site % 3],
                                   std::string_view(cell),
                                   lat,
                                   lon,
                                   static_cast<double>(i % kCellsPerSite * 120),
                                   std::string_view(site_id),
                                   std::string_view(name),
                                   std::string_view(address),
                                   std::string_view(sector),
                                   static_cast<std::int64_t>(r)};
      for (int k = 0; k < 10; ++k) must(insert->bind(k + 1, values[k]), "bind");
      must(insert->bind_blob(11, lists), "bind");
      must(insert->run(), "insert");
    }
    must(db.execute("UPDATE meta SET value = '1' WHERE key = 'hash'"), "older rule");
    must(tx->commit(), "commit");
    must(db.execute("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
  });
}

void bench_towers(const fs::path& dir, std::size_t places) {
  std::vector<std::string> ids;
  std::uint64_t x = 4242;
  // Nodes of att: every third site, so every third node.
  while (ids.size() < kTowerIds) {
    const std::uint64_t site = (xorshift(x) % (places / kCellsPerSite / 3)) * 3;
    ids.push_back(fmt::format("enb:{}", kFirstNode + site / 3));
  }
  const ChildMeasure ours = zarvo::bench::measure_in_child([&] {
    auto db = must(csdb::open_cell_site_db(dir.string()));
    const auto start = Clock::now();
    const auto found = must(csdb::towers_query(db, "att", ids));
    const double took = seconds_since(start);
    fmt::print("towers query: {} records for {} node ids\n", found.size(), ids.size());
    return took;
  });
  std::vector<std::string> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::string script;
  for (const auto& id : sorted) {
    const std::uint64_t lo = std::stoull(id.substr(4)) * 256;
    const std::uint64_t hi = lo + 255;
    // One statement per digit count of the range, as the query runs them.
    for (std::uint64_t first = lo; first <= hi;) {
      const std::size_t digits = std::to_string(first).size();
      std::uint64_t last = first;
      while (last < hi && std::to_string(last + 1).size() == digits) ++last;
      script += fmt::format(
          "SELECT cell, tech, lat, lon, site_id, site_name, address, lists FROM cells WHERE carrier = 'att' AND cell "
          "BETWEEN '{}' AND '{}' AND length(cell) = {};\n",
          first, last, digits);
      first = last + 1;
    }
  }
  const ChildMeasure reference = measure_sqlite3_script(dir / csdb::kDatabaseFileName, script, dir);
  print_measured_ratio(fmt::format("towers for {} node ids", kTowerIds), ours, "sqlite3 shell, same statements",
                       reference);
}

void bench_rehash(const fs::path& dir, std::size_t places) {
  const fs::path file = dir / csdb::kDatabaseFileName;
  const std::string select =
      "SELECT id, carrier, cell, tech, lat, lon, azimuth, beamwidth, site_id, site_name, address, sector, h, lists "
      "FROM cells ORDER BY carrier, cell, id;\n";
  // As our pass, the shell reads after the key index is dropped (with it,
  // SQLite would sort only the ids within each cell), and puts it back.
  const ChildMeasure reference =
      measure_sqlite3_script(file,
                             std::string(kConnectionPragmas) +
                                 ".output /dev/null\nBEGIN; DROP INDEX IF EXISTS cells_key;\n" + select + "ROLLBACK;\n",
                             dir);
  const ChildMeasure ours = zarvo::bench::measure_in_child([&] {
    auto db = must(csdb::open_cell_site_db(dir.string()));
    std::uint64_t reports = 0;
    const auto start = Clock::now();
    const auto merged = must(csdb::bring_cell_site_db_up_to_date(db, [&](std::uint64_t) { ++reports; }));
    const double took = seconds_since(start);
    fmt::print("re-hash of {} places: {} merged, {} progress reports\n", places, merged, reports);
    return took;
  });
  print_measured_ratio(fmt::format("bringing {} places up to date", places), ours,
                       "sqlite3 shell, the same ordered SELECT after the index drop", reference);
}

// Values texts as lists give them: a handful of columns that repeat heavily.
std::vector<std::string> values_texts(std::size_t count) {
  std::vector<std::string> texts;
  texts.reserve(count);
  std::uint64_t x = 99;
  static constexpr const char* kCities[] = {"Springfield", "Riverside", "Franklin", "Greenville", "Bristol"};
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t r = xorshift(x);
    texts.push_back(fmt::format(R"(["MKT{:03}","SW-{}","{}","{}","{} Main St","{:05}","{}","macro","{}"])", r % 400,
                                (r >> 10) % 60, kCities[(r >> 16) % 5], (r >> 20) % 2 ? "ACTIVE" : "PLANNED",
                                (r >> 24) % 9000, (r >> 32) % 100000, (r >> 40) % 3 ? "LTE" : "5G NR",
                                (r >> 44) % 360));
  }
  return texts;
}

struct Packing {
  int level;
  bool with_dictionary;
};

void bench_packing(const fs::path& dir, std::size_t count) {
  const std::vector<std::string> texts = values_texts(count);
  const fs::path all = dir / "values.txt";
  {
    std::ofstream out(all, std::ios::binary);
    for (const auto& text : texts) out << text << '\n';
  }
  // Samples for the trainer, one file each, as zstd --train takes them.
  const fs::path samples = dir / "samples";
  fs::create_directories(samples);
  std::vector<std::string> train = {"zstd", "-q", "--train", "-o", (dir / "dictionary").string()};
  for (std::size_t i = 0; i < std::min<std::size_t>(count, 20000); ++i) {
    const fs::path sample = samples / std::to_string(i);
    std::ofstream(sample, std::ios::binary) << texts[i * (count / std::min<std::size_t>(count, 20000))];
    train.push_back(sample.string());
  }
  zarvo::bench::run_or_die(train);
  std::string dictionary;
  {
    std::ifstream in(dir / "dictionary", std::ios::binary);
    dictionary.assign(std::istreambuf_iterator<char>(in), {});
  }
  const csdb::Bytes dictionary_bytes(dictionary.begin(), dictionary.end());

  for (const Packing packing : {Packing{9, false}, Packing{9, true}, Packing{12, false}, Packing{12, true}}) {
    const ChildMeasure ours = zarvo::bench::measure_in_child([&] {
      // Level 9 is a row's values (kinds 1 and 2), level 12 a cell pack's
      // (kind 3), each with its own kind of prepared dictionary.
      csdb::CompressionDictionaries writer;
      writer.context = csdb::make_compression_context();
      csdb::DecompressionDictionaries reader;
      reader.context = csdb::make_decompression_context();
      const csdb::DetailDictionarySource source{.id = 1, .layout = 1, .dictionary = dictionary_bytes};
      if (packing.with_dictionary) {
        if (packing.level == 9) {
          must(csdb::build_compression_dictionaries(writer.by_layout, std::span(&source, 1)));
          reader.detail[1] = csdb::DecompressionDictionary(ZSTD_createDDict(dictionary.data(), dictionary.size()));
        } else {
          writer.by_carrier["att"] = csdb::PreparedCompressionDictionary{
              .id = 1,
              .dictionary = csdb::CompressionDictionary(ZSTD_createCDict(dictionary.data(), dictionary.size(), 12))};
          reader.pack[1] = csdb::DecompressionDictionary(ZSTD_createDDict(dictionary.data(), dictionary.size()));
        }
      }
      const auto start = Clock::now();
      std::vector<csdb::Bytes> values;
      values.reserve(texts.size());
      std::size_t bytes = 0;
      for (const auto& text : texts) {
        if (packing.level == 9) {
          values.push_back(must(csdb::pack_row_values(writer, 1, text)));
        } else {
          const auto found = writer.by_carrier.find("att");
          const ZSTD_CDict* cdict = found == writer.by_carrier.end() ? nullptr : found->second.dictionary.get();
          const auto frame = must(csdb::compress_value(writer.context.get(), text, cdict, 12));
          csdb::Bytes value{3};
          csdb::append_u32(value, static_cast<std::uint32_t>(text.size()));
          csdb::append_u32(value, cdict ? 1 : 0);
          value.insert(value.end(), frame.begin(), frame.end());
          values.push_back(std::move(value));
        }
        bytes += values.back().size();
      }
      for (const auto& value : values)
        if (must(csdb::unpack_stored_value(reader, value)).empty()) die("an empty text");
      const double took = seconds_since(start);
      fmt::print("ours, level {}{}: {} bytes packed one by one\n", packing.level,
                 packing.with_dictionary ? " with the dictionary" : "", bytes);
      return took;
    });
    std::vector<std::string> compress = {"zstd", "-q", "-f", fmt::format("-{}", packing.level)};
    if (packing.with_dictionary) compress.insert(compress.end(), {"-D", (dir / "dictionary").string()});
    const fs::path packed_file = dir / "values.txt.zst";
    std::vector<std::string> pack_args = compress;
    pack_args.insert(pack_args.end(), {all.string(), "-o", packed_file.string()});
    const ChildMeasure tool_pack = measure_program(pack_args, "/dev/null");
    std::vector<std::string> unpack_args = {"zstd", "-q", "-d", "-c", packed_file.string()};
    if (packing.with_dictionary) unpack_args.insert(unpack_args.end(), {"-D", (dir / "dictionary").string()});
    const ChildMeasure tool_unpack = measure_program(unpack_args, "/dev/null");
    const ChildMeasure tool{.seconds = tool_pack.seconds + tool_unpack.seconds,
                            .peak_mib = std::max(tool_pack.peak_mib, tool_unpack.peak_mib)};
    fmt::print("zstd tool, level {}{}: {} bytes for the whole file\n", packing.level,
               packing.with_dictionary ? " with the dictionary" : "", fs::file_size(packed_file));
    print_measured_ratio(fmt::format("packing and unpacking {} values texts at level {}{}", count, packing.level,
                                     packing.with_dictionary ? " with a trained dictionary" : ""),
                         ours, "zstd tool compressing and decompressing the file", tool);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t places = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
  const std::size_t values = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1'000'000;
  if (places < 9 * 3 || values == 0) die("usage: bench_cell_site_upkeep [PLACES] [VALUES]");
  const fs::path dir = zarvo::bench::temp_folder("bench-cell-site-upkeep");
  const auto start = Clock::now();
  fill_places(dir, places);
  fmt::print("database of {} places built in {:.1f} s\n", places, seconds_since(start));
  bench_towers(dir, places);
  bench_rehash(dir, places);
  bench_packing(dir, values);
  zarvo::bench::print_peak_memory();
  fs::remove_all(dir);
  return 0;
}
