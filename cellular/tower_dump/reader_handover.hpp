#pragma once
// The road from a tower-dump action to the back end's bridge script, which
// reads dump files into a store and maintains it. The request travels in a
// file of the program's private temporary folder; the answer is the JSON
// object the script prints last.
#include <expected>
#include <string>
#include <string_view>

#include "backend_runner/launch.hpp"
#include "platform/json/json.hpp"
#include "shell/dispatch/command.hpp"
#include "shell/dispatch/event_sink.hpp"

namespace zarvo::tower_dump {

// What a hand-over needs of the program: where its progress events go, and
// where the back end is looked for.
struct BackendAccess {
  shell::EventSink& events;
  backend_runner::LaunchSearch search;
};

// The answer the runner's text holds: its last line that begins with "{"
// after leading white space, read as JSON. An object whose "ok" is false is
// a failure with its "error" text, or "The files could not be read."; any
// other answer is the reply, passed on exactly as written. An answer line
// that is missing or not JSON gives "The reader's answer was not understood: {}".
shell::CommandResult reader_answer(std::string_view output);

// Writes `request` as compact JSON to a new file "zarvo-tower-dump-{ns}.json"
// (mode 0600) in the private temporary folder and runs "backend_bridge.py"
// with "--tower-dump" and that path as a back-end task of the kind
// "tower-dump", holding tower_dump_store_lock shared for the whole of it, so
// that no saved project copies a store meanwhile. The request file is removed
// whatever happened. Failures: "Could not hand the files to the reader: {}",
// the runner's own text, or those of reader_answer.
shell::CommandResult run_tower_dump_reader(BackendAccess& backend, const json& request);

}  // namespace zarvo::tower_dump
