#pragma once
// The records the list actions of the cell-site command take from the front
// end (and the plan they hand back for it to return), read strictly from
// their JSON form: an object by key or an array by position. A refusal is
// one text for the first fault met, in the words of the program's other
// argument readers ("missing field `files`", "invalid type: null, expected
// a string", ...), which the command puts after a sentence of its own.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "cellular/cell_site.hpp"
#include "platform/json/json.hpp"

namespace zarvo::cell_site_db {

// One list to add.
struct ListSpec {
  std::string carrier;
  std::string as_of;
  std::string label;
  std::string source;  // may be left out: empty
  std::vector<std::string> files;
  bool copy_originals = false;  // may be left out
  bool operator==(const ListSpec&) const = default;
};

struct PlannedFile {
  std::string path;
  std::uint64_t size = 0;
  bool online_only = false;
  bool operator==(const PlannedFile&) const = default;
};

// A file or folder passed over, and why.
struct Skipped {
  std::string path;
  std::string reason;
  bool operator==(const Skipped&) const = default;
};

// One dated folder of an archive proposed as one list. Every field is
// required: the archive window sends back what the plan wrote.
struct PlannedList {
  std::string carrier;
  std::string as_of;
  std::string label;
  std::string folder;
  std::vector<PlannedFile> files;
  std::vector<Skipped> skipped;
  std::uint64_t bytes = 0;
  std::uint64_t online_bytes = 0;
  bool in_database = false;
  bool operator==(const PlannedList&) const = default;
};

// The cells a case's returns name for one month. Each cell (a "ReturnCell"
// in refusals) gives its cell, latitude, longitude, azimuth and beamwidth
// (null or left out: none), site_name, address and tech (left out: empty),
// in that order as an array; a return gives no site id or sector.
struct ReturnMonth {
  std::string month;
  std::uint64_t records = 0;  // may be left out
  std::vector<cellular::CellSite> cells;
  bool operator==(const ReturnMonth&) const = default;
};

std::expected<ListSpec, std::string> read_list_spec(const json& value);
std::expected<PlannedList, std::string> read_planned_list(const json& value);
std::expected<PlannedFile, std::string> read_planned_file(const json& value);
std::expected<Skipped, std::string> read_skipped(const json& value);
std::expected<ReturnMonth, std::string> read_return_month(const json& value);
std::expected<cellular::CellSite, std::string> read_return_cell(const json& value);
std::expected<std::vector<PlannedList>, std::string> read_planned_lists(const json& value);
std::expected<std::vector<ReturnMonth>, std::string> read_return_months(const json& value);

// Every field under its key, nothing left out and nothing else (a missing
// float as null); what read_* reads back as the same record. The program
// writes the plan's records; the other three are only read, and their form
// here serves checks.
json to_json(const PlannedList& list);
json to_json(const PlannedFile& file);
json to_json(const Skipped& skipped);
json to_json(const ListSpec& spec);
json to_json(const ReturnMonth& month);
json to_json(const cellular::CellSite& cell);  // the fields a return gives

}  // namespace zarvo::cell_site_db
