#pragma once
// The jobs that hand a return to the back end's "backend_bridge.py": the
// parse itself, and the questions asked before one (a batch search's
// columns, keeping its column layout, whether a return needs the user's
// choice of media scope). All run under the kind "parse", so each ends any
// earlier one that is still going.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backend_runner/launch.hpp"
#include "shell/dispatch/event_sink.hpp"

namespace zarvo::backend_runner {

inline constexpr const char* kParseScript = "backend_bridge.py";

struct ParseOptions {
  std::string path{};
  std::optional<std::string> zip_password{};
  bool force_reparse = false;
  bool skip_encrypted = false;
  std::optional<std::vector<std::string>> mobile_parse_categories{};
  std::optional<std::string> meta_media_scope{};
  std::optional<std::string> provider{};
};

// The back end's arguments for a parse, or "Invalid Meta media selection".
std::expected<std::vector<std::string>, std::string> parse_backend_args(const ParseOptions& options);

// The program's own last step of a successful parse, on the parse-run folder
// the back end wrote its stores into: the readers' preparation of the new
// stores, so that their first read has nothing left to do. It reports its
// own progress and fails no parse: a store it leaves unprepared is prepared
// by its first read. It asks `cancelled` as it goes and stops once that
// answers true (the parse's Cancel); the parse then answers "Operation
// canceled.". It answers the stores whose number of rows the preparation
// changed (calls seen twice become one), with the rows they hold now; the
// result's descriptors of those stores are given that count.
using StoreCounts = std::map<std::string, std::int64_t>;
using ParseStoreFinisher = std::function<StoreCounts(const std::filesystem::path& run_dir, shell::EventSink& events,
                                                     const std::function<bool()>& cancelled)>;

// The result text with the `count` of every store descriptor (an object with
// a `path` and a numeric `count`) whose path `counts` names set to its count;
// the text as it was when nothing changes or it is not JSON.
std::string with_store_counts(const std::string& result, const StoreCounts& counts);

// Runs the parse in a fresh parse-run folder (when the data folder is set),
// which the back end gets as ZARVO_STORE_DIR, finishes the stores written
// there, keeps a large successful result as the parse checkpoint, and answers
// the result text.
std::expected<std::string, std::string> parse_workbook(shell::EventSink& events, const LaunchSearch& search,
                                                       const ParseOptions& options,
                                                       const std::vector<std::string>& backend_args,
                                                       const ParseStoreFinisher& finish_stores = {});

std::expected<std::string, std::string> batch_search_columns(shell::EventSink& events, const LaunchSearch& search,
                                                             const std::vector<std::string>& paths);
std::expected<std::string, std::string> save_batch_search_layout(shell::EventSink& events, const LaunchSearch& search,
                                                                 const std::string& layout);
// True when any path's inspection does not answer "requires_media_choice"
// false (and for no paths at all); stops at the first such path.
std::expected<bool, std::string> parse_job_requires_media_choice(shell::EventSink& events, const LaunchSearch& search,
                                                                 const std::vector<std::string>& paths);

// {"free":..,"needed":..} as one JSON text: the bytes the named stores take
// (each distinct text once) and the bytes free beside the data folder (null
// when unknown or no data folder is set).
std::string parse_space(const std::vector<std::string>& stores);

}  // namespace zarvo::backend_runner
