#pragma once
// The last step of a parse for its message stores: every store the back end
// wrote into the run folder's "message-stores" is keyed, migrated and given
// its search table before the parse is reported done, so that its first page
// and first search read a finished store.
#include <filesystem>

#include "shell/dispatch/event_sink.hpp"

namespace zarvo::messages {

// Reports "parse-progress" with the stage "Preparing messages for reading"
// (current and total in stores). A store that cannot be prepared is left to
// its first read, which reports the failure where it is read.
void prepare_parsed_message_stores(const std::filesystem::path& run_dir, shell::EventSink& events);

}  // namespace zarvo::messages
