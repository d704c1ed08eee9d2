#include "messages/parsed_stores.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "backend_runner/runner.hpp"
#include "messages/filter_sql.hpp"
#include "messages/store_preparation.hpp"
#include "stores/case_store.hpp"

namespace zarvo::messages {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStage = "Preparing messages for reading";

// The parse's progress while its stores are prepared: each stage's rows done
// of its rows (at the preparation's pace), and the share of all the stores
// done; the parse's Cancel is passed on.
class ParseWatch final : public stores::MigrationWatch {
 public:
  ParseWatch(shell::EventSink& events, const std::function<bool()>& cancelled, std::size_t stores)
      : events_(events), cancelled_(cancelled), stores_(stores) {}

  // The store `index` of all of them begins (or, at their count, all are
  // done), holding the messages of `provider`.
  void store(std::size_t index, std::string provider) {
    index_ = index;
    provider_ = std::move(provider);
    pace_ = PreparationPace();
    report("", 0, 0, 0);
  }

  void stage(stores::PreparationStage stage, std::uint64_t done, std::uint64_t total) override {
    if (!pace_.due(stage, done, total)) return;
    const double rows = total > 0 ? double(done) / double(total) : 0;
    report(stores::preparation_stage_text(stage), done, total,
           (static_cast<double>(stage) + rows) / stores::kPreparationStageCount);
  }
  bool stop_requested() override { return cancelled_(); }

 private:
  // The store's own path is the program's working file, which says nothing
  // to the reader: the strip keeps naming the return being read.
  void report(std::string_view stage, std::uint64_t done, std::uint64_t total, double within) {
    events_.emit("parse-progress", json{{"stage", kStage},
                                        {"provider", provider_},
                                        {"artifact", stage},
                                        {"current", done},
                                        {"total", total},
                                        {"fraction", std::min(1.0, (double(index_) + within) / double(stores_))}});
  }

  shell::EventSink& events_;
  const std::function<bool()>& cancelled_;
  std::size_t stores_, index_ = 0;
  std::string provider_;
  PreparationPace pace_;
};

// The platform the store's messages name (the return's provider), or empty.
std::string store_platform(stores::sqlite::Connection& db) {
  auto statement = db.prepare("SELECT platform FROM messages WHERE platform <> '' LIMIT 1");
  if (!statement) return "";
  auto row = statement->step();
  return row && *row ? std::string(statement->column_text(0)) : std::string();
}

}  // namespace

std::map<std::string, std::int64_t> prepare_parsed_message_stores(const fs::path& run_dir, shell::EventSink& events,
                                                                  const std::function<bool()>& cancelled) {
  std::map<std::string, std::int64_t> changed;
  std::vector<fs::path> paths;
  std::error_code ec;
  for (fs::directory_iterator it(run_dir / "message-stores", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".sqlite" || !it->is_regular_file(ec)) continue;
    // The back end writes its stores finished; a store it could not (or an
    // older one) is prepared here, and one whose markers cannot be read too,
    // which then reports why.
    if (auto needed = message_store_needs_preparation(it->path().string()); needed && !*needed) continue;
    paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  ParseWatch watch(events, cancelled, paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (cancelled()) return changed;
    auto db = stores::open_case_store(paths[i].string(), "messages");
    watch.store(i, db ? store_platform(*db) : "");
    const auto rows = [&]() -> std::optional<std::int64_t> {
      auto counted = db->query_int64("SELECT count(*) FROM messages");
      return counted ? std::optional(*counted) : std::nullopt;
    };
    const auto before = db ? rows() : std::nullopt;
    auto prepared =
        db ? prepare_message_store(*db, true, &watch) : std::expected<void, std::string>(std::unexpected(db.error()));
    if (!prepared && cancelled()) return changed;
    if (!prepared) {
      backend_runner::write_diagnostic_line("Warning: a parsed message store was left to its first read: " +
                                            prepared.error());
      continue;
    }
    if (const auto after = rows(); before && after && *after != *before) changed[paths[i].string()] = *after;
  }
  if (!paths.empty()) watch.store(paths.size(), "");
  return changed;
}

}  // namespace zarvo::messages
