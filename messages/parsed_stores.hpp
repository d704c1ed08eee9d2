#pragma once
// The last step of a parse for its message stores: every store in the run
// folder's "message-stores" that the back end could not write finished is
// keyed, migrated and given its search table before the parse is reported
// done, so that its first page and first search read a finished store.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "shell/dispatch/event_sink.hpp"

namespace zarvo::messages {

// Reports "parse-progress" with the stage "Preparing messages for reading" and
// the store's platform as the provider (no path: the store is the program's
// own file), only for a store that needs it: as the store begins (no rows), and while it
// is prepared the preparation's stage as the artifact with its rows done
// (current) of its rows (total), the fraction the share of all the stores
// done. A store that cannot be prepared is left to
// its first read, which reports the failure where it is read. Once
// `cancelled` answers true the store being prepared stops where it is (its
// step rolled back) and no other is begun. Answers the stores whose rows the
// preparation changed, with the rows they now hold.
std::map<std::string, std::int64_t> prepare_parsed_message_stores(const std::filesystem::path& run_dir,
                                                                  shell::EventSink& events,
                                                                  const std::function<bool()>& cancelled);

}  // namespace zarvo::messages
