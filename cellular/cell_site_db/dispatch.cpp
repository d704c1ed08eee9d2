#include "cellular/cell_site_db/dispatch.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "cellular/cell_site_db/cell_details.hpp"
#include "cellular/cell_site_db/queries.hpp"
#include "cellular/cell_site_db/towers.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::cell_site_db {

namespace {

namespace fs = std::filesystem;

// The map never asks for more dots than it can draw.
constexpr std::int64_t kMostSites = 50'000;
constexpr std::int64_t kDefaultSites = 15'000;

Outcome<std::string> read_database_folder(const json& args) {
  std::string folder = json_string_field(args, "folder");
  if (text::trim_unicode_whitespace(folder).empty())
    return std::unexpected("No cell site database folder is set. Choose one in Settings, under Storage.");
  return folder;
}

// Looking at a folder never creates a database in it.
bool database_file_exists(const std::string& folder) {
  std::error_code ec;
  const fs::file_status status = fs::status(fs::path(folder) / kDatabaseFileName, ec);
  return !ec && fs::exists(status);
}

std::vector<std::string> read_text_list(const json& args, std::string_view key) {
  std::vector<std::string> texts;
  const auto found = args.find(key);
  if (found == args.end() || !found->is_array()) return texts;
  for (const auto& element : *found)
    if (element.is_string()) texts.push_back(element.get<std::string>());
  return texts;
}

std::optional<std::int64_t> integer_member(const json& args, std::string_view key) {
  const auto found = args.find(key);
  if (found == args.end()) return std::nullopt;
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (found->is_number_integer()) return found->get<std::int64_t>();
  return std::nullopt;
}

std::int64_t read_sites_limit(const json& args) {
  const auto found = args.find("limit");
  if (found != args.end() && found->is_number_unsigned())
    return static_cast<std::int64_t>(std::min<std::uint64_t>(found->get<std::uint64_t>(), kMostSites));
  if (const auto limit = integer_member(args, "limit"); limit && *limit >= 0) return std::min(*limit, kMostSites);
  return kDefaultSites;
}

Outcome<double> read_map_edge(const json& args, std::string_view key) {
  const auto found = args.find(key);
  if (found == args.end() || !found->is_number()) return std::unexpected(fmt::format("The map's {} edge is missing.", key));
  return found->get<double>();
}

template <class T>
Outcome<json> as_reply(Outcome<T> records) {
  if (!records) return std::unexpected(std::move(records.error()));
  return to_json(*records);
}

// The actions that read the database: without its file they answer
// `empty` and open nothing.
template <class Query>
Outcome<json> read_database(const json& args, json empty, Query query) {
  auto folder = read_database_folder(args);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (!database_file_exists(*folder)) return empty;
  return query(*folder);
}

template <class Query>
Outcome<json> with_database(const std::string& folder, Query query) {
  auto db = open_cell_site_db(folder);
  if (!db) return std::unexpected(std::move(db.error()));
  return query(*db);
}

Outcome<json> sites(const json& args) {
  return read_database(args, to_json(SitesInView{}), [&](const std::string& folder) -> Outcome<json> {
    const std::int64_t limit = read_sites_limit(args);
    return with_database(folder, [&](sql::Connection& db) -> Outcome<json> {
      const std::string carrier = json_string_field(args, "carrier");
      const auto list = integer_member(args, "list");
      MapBox box;
      for (auto [key, edge] : {std::pair{"south", &box.south}, std::pair{"west", &box.west},
                               std::pair{"north", &box.north}, std::pair{"east", &box.east}}) {
        auto value = read_map_edge(args, key);
        if (!value) return std::unexpected(std::move(value.error()));
        *edge = *value;
      }
      return as_reply(sites_in_view_query(db, carrier, list, box, limit));
    });
  });
}

}  // namespace

Outcome<json> cell_site_db_dispatch(std::string_view action, const json& request) {
  const json args = request.is_object() ? request : json::object();
  if (action == "lists")
    return read_database(args, json::array(), [](const std::string& folder) {
      return with_database(folder, [](sql::Connection& db) { return as_reply(list_cell_site_lists(db)); });
    });
  if (action == "lookup")
    return read_database(args, json::array(), [&](const std::string& folder) {
      return with_database(folder, [&](sql::Connection& db) {
        return as_reply(lookup_cells(db, json_string_field(args, "carrier"), read_text_list(args, "cells")));
      });
    });
  if (action == "towers")
    return read_database(args, json::array(), [&](const std::string& folder) {
      return with_database(folder, [&](sql::Connection& db) {
        return as_reply(towers_query(db, json_string_field(args, "carrier"), read_text_list(args, "towers")));
      });
    });
  if (action == "details")
    return read_database(args, json::array(), [&](const std::string& folder) {
      return with_database(folder, [&](sql::Connection& db) {
        return as_reply(cell_details_query(db, json_string_field(args, "carrier"), json_string_field(args, "cell")));
      });
    });
  if (action == "sites") return sites(args);
  return std::unexpected(fmt::format("Unknown cell site database action: {}", action));
}

}  // namespace zarvo::cell_site_db
