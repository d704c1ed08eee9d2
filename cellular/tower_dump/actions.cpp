/*
 * Turns one action name and its JSON arguments into a command result. Lists and texts are picked
 * out of the arguments first; a request that passes its checks is then either rebuilt for
 * run_tower_dump_reader or answered here from the SQLite store. No state is kept between calls, so
 * the arguments name the store every time one is needed.
 */
#include "cellular/tower_dump/actions.hpp"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "cellular/tower_dump/clock_names.hpp"
#include "cellular/tower_dump/imsis.hpp"
#include "cellular/tower_dump/precision.hpp"
#include "cellular/tower_dump/search.hpp"
#include "cellular/tower_dump/search_request.hpp"
#include "platform/desktop/file_checks.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/text/utf8.hpp"
#include "shell/folders/app_dirs.hpp"

namespace zarvo::tower_dump {

namespace fs = std::filesystem;

namespace {

// True for empty text and for text of Unicode whitespace alone, so a store given as spaces is
// refused like one given as "".
bool blank(std::string_view text) { return text::trim_unicode_whitespace(text).empty(); }

// A path holding a NUL character would be cut there by the system and name
// another file, so it never counts as one.
bool names_file(const std::string& store) {
  // The text tests come first, so the file system is asked only about a path that reaches it
  // whole.
  return !store.empty() && store.find('\0') == std::string::npos && desktop::is_file(store);
}

// Null when `args` is no object, lacks the key or holds another type there, so callers treat all
// three as an empty list. The pointer leads into `args` and must not outlive it.
const json* array_member(const json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it != args.end() && it->is_array() ? &*it : nullptr;
}

// The texts of an array member, in order; other elements are passed over.
json text_list(const json& args, const char* key) {
  // Begun as an array because a default json value is null, and the request would then carry null
  // in place of [].
  json list = json::array();
  if (const json* array = array_member(args, key))
    for (const auto& element : *array)
      if (element.is_string()) list.push_back(element);
  return list;
}

// The whole numbers of an array member that fit a signed 64-bit integer;
// fractions (4.0 among them) and other elements are passed over.
json section_list(const json& args) {
  json list = json::array();
  if (const json* array = array_member(args, "sections"))
    for (const auto& element : *array) {
      // is_number_integer is true for unsigned values too, so they are taken first:
      // 9223372036854775808 would otherwise turn negative and name another section. Here it is
      // dropped, while 9223372036854775807 is kept.
      if (element.is_number_unsigned()) {
        if (element.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          list.push_back(element.get<std::int64_t>());
      } else if (element.is_number_integer()) {
        list.push_back(element.get<std::int64_t>());
      }
    }
  return list;
}

// text_list lets only strings through, so the conversion cannot meet another type. Order and
// duplicates are kept.
std::vector<std::string> devices_of(const json& args) {
  std::vector<std::string> devices;
  for (const auto& device : text_list(args, "devices")) devices.push_back(device.get<std::string>());
  return devices;
}

// Unlike the lists above, the value is handed on unfiltered in whatever type it has, null
// included; only an absent key or a non-object `args` gives [].
json returns_of(const json& args) {
  if (args.is_object())
    if (const auto it = args.find("returns"); it != args.end()) return *it;
  return json::array();
}

shell::CommandResult refuse(const char* text) { return std::unexpected(std::string(text)); }

// What `describe` answers for a store that has no file yet.
json empty_description() {
  return {{"ok", true},
          {"files", json::array()},
          {"sections", json::array()},
          {"cells", json::array()},
          {"section_cells", json::object()},
          {"locations", json::array()},
          {"unplaced_sections", json::array()},
          {"cells_placed", 0},
          {"identities", {{"resolved", 0}, {"conflicts", 0}}},
          {"conflicts", json::array()},
          {"totals", {{"records", 0}, {"devices", 0}}}};
}

// Answers with a path only and makes the folder but not the file, so names_file stays false for
// the new store until something writes it.
shell::CommandResult new_store() {
  const fs::path& data = shell::data_dir();
  if (data.empty()) return refuse("Zarvo's data folder is not ready yet.");
  const fs::path folder = data / kStoresFolder;
  std::error_code ec;
  // With an error code the call does not throw for a folder it cannot make, and a folder that
  // already exists is no error.
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("Could not make the tower dump folder: {}", desktop::os_error_text(ec)));
  // unique_now_ns repeats no number within the process, so two calls in the same clock tick still
  // get different stores.
  const fs::path store = folder / fmt::format("tower-dump-{}.sqlite", unique_now_ns());
  return shell::Reply(json(text::utf8_lossy(store.string())));
}

shell::CommandResult store_answer(std::expected<json, std::string> answer) {
  if (!answer) return std::unexpected(std::move(answer.error()));
  return shell::Reply(std::move(*answer));
}

}  // namespace

// Each branch returns, so only a name that matches none of them reaches the last line.
shell::CommandResult tower_dump_dispatch(BackendAccess& backend, std::string_view action, const json& args) {
  const std::string store = json_string_field(args, "store");

  if (action == "read" || action == "describe") {
    if (blank(store)) return refuse("No tower dump store was named.");
    json paths = text_list(args, "paths");
    if (action == "read" && paths.empty()) return refuse("No files were given.");
    // A read skips this test, so it can name a store just handed out by new_store that has no file
    // yet. A describe of such a store is answered without running the reader.
    if (action == "describe" && !names_file(store)) return shell::Reply(empty_description());
    return run_tower_dump_reader(backend, {{"action", std::string(action)},
                                           {"store", store},
                                           {"paths", std::move(paths)},
                                           {"returns", returns_of(args)}});
  }
  if (action == "detect") {
    json paths = text_list(args, "paths");
    if (paths.empty()) return refuse("No files were given.");
    return run_tower_dump_reader(backend, {{"action", "detect"}, {"paths", std::move(paths)}});
  }
  if (action == "forget") {
    json sections = section_list(args);
    // section_list has already dropped what is no whole number, so ["3", 4.0] arrives empty and is
    // refused instead of being sent on with no sections.
    if (blank(store) || sections.empty()) return refuse("Nothing was named to remove.");
    return run_tower_dump_reader(backend, {{"action", "forget"}, {"store", store}, {"sections", std::move(sections)}});
  }
  if (action == "clear") {
    if (blank(store) || !names_file(store)) return refuse("There are no tower dump records to remove.");
    return run_tower_dump_reader(backend, {{"action", "clear"}, {"store", store}});
  }
  if (action == "export") {
    if (blank(store) || !names_file(store)) return refuse("There are no tower dump records to export.");
    if (blank(json_string_field(args, "folder"))) return refuse("No folder was chosen.");
    // The whole of `args` goes to the reader, keys not checked here included. `action` is set
    // after the copy, so it replaces any such key in `args`.
    json request = args;
    request["action"] = "export";
    return run_tower_dump_reader(backend, request);
  }
  if (action == "search") {
    // The arguments may be an array, so the store comes from the parsed request and not from the
    // `store` read above.
    auto search = read_search(args);
    if (!search) return std::unexpected(fmt::format("The search was not understood: {}", search.error()));
    if (!names_file(search->store)) return refuse("There are no tower dump records to search yet.");
    return store_answer(search_tower_dump(*search));
  }
  if (action == "imsis") {
    // A store with no file has nothing to list, so the answer is {} here and for precision_values,
    // where a search is refused.
    if (!names_file(store)) return shell::Reply(json::object());
    return store_answer(imsis_per_device(store, devices_of(args)));
  }
  if (action == "precision_values") {
    if (!names_file(store)) return shell::Reply(json::object());
    return store_answer(precision_summary(store));
  }
  if (action == "new_store") return new_store();
  return std::unexpected(fmt::format("Unknown tower dump action: {}", action));
}

}  // namespace zarvo::tower_dump
