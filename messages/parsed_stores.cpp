#include "messages/parsed_stores.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "backend_runner/runner.hpp"
#include "messages/filter_sql.hpp"
#include "stores/case_store.hpp"

namespace zarvo::messages {

namespace fs = std::filesystem;

void prepare_parsed_message_stores(const fs::path& run_dir, shell::EventSink& events) {
  std::vector<fs::path> paths;
  std::error_code ec;
  for (fs::directory_iterator it(run_dir / "message-stores", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".sqlite" && it->is_regular_file(ec)) paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  const auto report = [&](std::size_t done, const fs::path& current) {
    events.emit("parse-progress", json{{"stage", "Preparing messages for reading"},
                                       {"current_path", current.string()},
                                       {"provider", ""},
                                       {"artifact", ""},
                                       {"current", done},
                                       {"total", paths.size()},
                                       {"fraction", paths.empty() ? 1.0 : double(done) / double(paths.size())}});
  };
  for (std::size_t i = 0; i < paths.size(); ++i) {
    report(i, paths[i]);
    auto db = stores::open_case_store(paths[i].string(), "messages");
    auto prepared = db ? prepare_message_store(*db, true) : std::expected<void, std::string>(std::unexpected(db.error()));
    if (!prepared)
      backend_runner::write_diagnostic_line("Warning: a parsed message store was left to its first read: " +
                                            prepared.error());
  }
  if (!paths.empty()) report(paths.size(), paths.back());
}

}  // namespace zarvo::messages
