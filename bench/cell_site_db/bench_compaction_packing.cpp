// The packing inside a compaction: a generated list of ROWS rows (1,000,000
// unless given) is added to a database, which is copied with the tables the
// compaction rebuilds emptied (the places kept); then, with the source
// attached as "src", the dictionaries are learned, every cell's rows packed,
// every list's provenance written as row blocks and the copy checked, which
// must pass. Against zstd's own trainer on the same carrier samples written
// as files, and its benchmark mode at level 12 with that dictionary over the
// same cells' pack texts, one frame per file. Prints both times and their
// ratio (below 1: faster), both compression ratios and the peak memory.
//
//   bench_compaction_packing [ROWS] [--keep FOLDER]
// With --keep, FOLDER/source and FOLDER/packed stay as database folders.
#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "bench/bench_common.hpp"
#include "bench/cell_site_db/list_generator.hpp"
#include "bench/sqlite_shell.hpp"
#include "cellular/cell_site_db/cell_details.hpp"
#include "cellular/cell_site_db/compaction/check.hpp"
#include "cellular/cell_site_db/compaction/streams.hpp"
#include "cellular/cell_site_db/intake/add_list.hpp"

namespace {

namespace fs = std::filesystem;
namespace csdb = zarvo::cell_site_db;
using zarvo::bench::must;
using zarvo::bench::seconds;

constexpr const char* kUsage = "bench_compaction_packing [ROWS] [--keep FOLDER]";

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "N files : IN -> OUT (xR), C MB/s, D MB/s" as zstd's benchmark mode ends.
struct ZstdBench {
  double ratio = 0;
  double compress_mb_per_s = 0;
};
ZstdBench read_zstd_bench(const std::string& output) {
  static const std::regex line(R"((\d+) ->\s+(\d+) \(x?([0-9.]+)\),\s+([0-9.]+) MB/s)");
  ZstdBench last;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it)
    last = {std::stod((*it)[3]), std::stod((*it)[4])};
  if (last.ratio == 0) zarvo::bench::die("zstd's benchmark printed no result: " + output);
  return last;
}

// A database call's value, or its error printed and the run ended.
template <class T>
T sql_must(zarvo::stores::sqlite::Result<T> result) {
  if (!result) zarvo::bench::die(result.error().message);
  return std::move(*result);
}

}  // namespace

int main(int argc, char** argv) {
  const auto [rows, keep] = zarvo::bench::read_generated_list_run(argc, argv, kUsage);
  zarvo::bench::note_sanitizers();
  const fs::path work = keep.empty() ? zarvo::bench::temp_folder("zarvo-compaction-bench") : keep;
  const fs::path scratch = zarvo::bench::temp_folder("zarvo-compaction-files");
  for (const char* folder : {"source", "packed"}) fs::remove_all(work / folder);
  const fs::path list = scratch / "list.csv";
  zarvo::bench::write_list(list, rows);

  auto source = must(csdb::open_cell_site_db((work / "source").string()));
  const std::atomic<bool> never{false};
  const csdb::ListSpec spec{.carrier = "att",
                            .as_of = "2024-06",
                            .label = "bench",
                            .source = {},
                            .files = {list.string()},
                            .copy_originals = false};
  const auto added = must(
      csdb::add_cell_site_list(source, (work / "source").string(), spec, never, [](const csdb::StageProgress&) {}));
  fmt::print("list of {} rows: {} cells\n", added.rows, added.cells);

  // The copy as the rebuild starts it: every table but those it packs or
  // rebuilds, and the places.
  auto copy = must(csdb::open_cell_site_db((work / "packed").string()));
  if (auto copied = zarvo::stores::sqlite::backup(source, copy); !copied) zarvo::bench::die(copied.error().message);
  for (const char* table : {"cell_details", "cell_rows", "cell_row_blocks", "detail_dicts", "pack_dicts",
                            "cell_detail_packs", "pack_layouts", "removed_lists"})
    if (must(csdb::cell_site_db_table_exists(copy, table)))
      if (auto emptied = copy.execute(fmt::format("DELETE FROM {}", table)); !emptied)
        zarvo::bench::die(emptied.error().message);
  if (auto attached = copy.attach((work / "source" / csdb::kDatabaseFileName).string(), "src"); !attached)
    zarvo::bench::die(attached.error().message);

  const auto tables = must(csdb::read_table_definitions(source));
  const auto carriers = must(csdb::query_text_column(source, "SELECT DISTINCT carrier FROM lists ORDER BY carrier"));
  const csdb::SourceDetailTables present{.details = must(csdb::has_cell_details_table(source)),
                                         .packs = must(csdb::cell_site_db_table_exists(source, "cell_detail_packs"))};
  const auto carrier_weights = must(csdb::read_carrier_weights(source));
  const auto list_weights = must(csdb::read_list_weights(source));
  auto reporter = csdb::make_compaction_reporter([](const csdb::StageProgress&) {});

  csdb::DictionarySamples samples;
  csdb::CarrierPackTotals packed;
  csdb::ProvenanceTotals provenance;
  double learning = 0, packing = 0;
  const double ours = seconds([&] {
    learning = seconds([&] { samples = must(csdb::collect_dictionary_samples(source, carriers, present, never)); });
    csdb::LearnedDictionaries learned;
    learning += seconds([&] { learned = must(csdb::store_learned_dictionaries(copy, samples)); });
    packing = seconds([&] {
      auto compressor = must(csdb::prepare_pack_compressor(learned.pack));
      packed = must(csdb::pack_carriers_rows(
          source, copy, compressor,
          {.tables = present, .carrier_weights = &carrier_weights, .reporter = &reporter, .cancel = &never}));
    });
    provenance = must(
        csdb::pack_provenance(source, copy, {.list_weights = list_weights, .reporter = &reporter, .cancel = &never}));
    must(csdb::check_compacted_db(source, copy, tables, {packed.packs, packed.rows, provenance.entries}, carriers,
                                  never));
  });

  // The same samples and pack texts for zstd, one file each.
  const auto& carrier_samples = samples.by_carrier.at("att");
  fs::create_directories(scratch / "samples");
  for (std::size_t i = 0; i < carrier_samples.size(); ++i)
    std::ofstream(scratch / "samples" / std::to_string(i), std::ios::binary) << carrier_samples[i];
  fs::create_directories(scratch / "packs");
  std::uint64_t text_bytes = 0;
  {
    auto reader = must(csdb::read_cell_detail_rows(source));
    auto cells = sql_must(copy.prepare("SELECT cell FROM main.cell_detail_packs WHERE carrier = 'att' ORDER BY cell"));
    std::size_t n = 0;
    while (sql_must(cells.step())) {
      const auto entries = must(csdb::decode_cell_detail_rows(reader, "att", cells.column_text(0)));
      const std::string text = csdb::join_detail_values(entries);
      text_bytes += text.size();
      std::ofstream(scratch / "packs" / std::to_string(n++), std::ios::binary) << text;
    }
  }
  const std::uint64_t pack_bytes = static_cast<std::uint64_t>(
      sql_must(copy.query_int64("SELECT coalesce(sum(length(data)), 0) FROM main.cell_detail_packs")));

  std::vector<std::string> train = {"zstd",
                                    "-q",
                                    "-f",
                                    "--train",
                                    "--maxdict=65536",
                                    "-o",
                                    (scratch / "dict").string(),
                                    "-r",
                                    (scratch / "samples").string()};
  const double training = must(zarvo::bench::time_program(train));
  const zarvo::bench::Streams bench_streams{.output = scratch / "bench.out", .errors = scratch / "bench.err"};
  if (zarvo::bench::run_program(
          {"zstd", "-b12", "-i1", "-D", (scratch / "dict").string(), "-r", (scratch / "packs").string()},
          bench_streams) != 0)
    zarvo::bench::die("zstd's benchmark failed");
  const ZstdBench theirs = read_zstd_bench(read_text(scratch / "bench.out") + read_text(scratch / "bench.err"));
  const double their_packing = text_bytes / (theirs.compress_mb_per_s * 1e6);

  fmt::print("{} packs of {} rows, {} provenance entries in {} blocks; the check passed\n", packed.packs, packed.rows,
             provenance.entries, provenance.blocks);
  fmt::print("learning  ours {:7.2f} s   zstd --train   {:7.2f} s\n", learning, training);
  fmt::print("packing   ours {:7.2f} s   zstd -b12 -D   {:7.2f} s (from its {:.1f} MB/s)\n", packing, their_packing,
             theirs.compress_mb_per_s);
  fmt::print("all steps ours {:7.2f} s\n", ours);
  fmt::print("time ratio (learning and packing) {:.2f}\n", (learning + packing) / (training + their_packing));
  fmt::print("compression ratio ours {:.3f} (headers included), zstd {:.3f}\n",
             pack_bytes ? static_cast<double>(text_bytes) / pack_bytes : 0.0, theirs.ratio);
  zarvo::bench::print_peak_memory();
  fs::remove_all(scratch);
  if (keep.empty()) fs::remove_all(work);
  return 0;
}
