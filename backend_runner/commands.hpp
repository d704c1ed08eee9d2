#pragma once
#include "backend_runner/parse_jobs.hpp"
#include "shell/dispatch/dispatcher.hpp"

namespace zarvo::backend_runner {

// Parsing, the questions asked of the back end before a parse, the space
// check, cancelling back-end work, and bringing back the last parse, an
// interrupted parse or the unsaved workspace. `finish_stores` is the last step
// of every successful parse.
void register_backend_runner_commands(shell::CommandTable& table, ParseStoreFinisher finish_stores = {});

}  // namespace zarvo::backend_runner
