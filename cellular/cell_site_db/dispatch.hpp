#pragma once
// The actions of the `cell_site_db` command: each reads its arguments from
// one JSON object, guards the database and answers a JSON value or the
// user's sentence.
#include <memory>
#include <string_view>

#include "cellular/cell_site_db/database.hpp"
#include "platform/json/json.hpp"
#include "shell/dispatch/event_sink.hpp"

namespace zarvo::cell_site_db {

// `args` that is not an object reads as an object without keys. The jobs it
// launches send their events to `events`.
Outcome<json> cell_site_db_dispatch(std::shared_ptr<shell::EventSink> events, std::string_view action,
                                    const json& args);

}  // namespace zarvo::cell_site_db
