// Calls the list intake rules as the program does, for scripts: one JSON
// array per line on standard input (the rule's name, then its arguments),
// one compact JSON line out per request, the rule's answer or {"error": text}.
//   ["header", cells]       {"columns": {kind number: index}, "width", "five_g"}
//   ["cell_date", text]     ["name_date", name]     the date text
//   ["rank", extension]     ["skipped", path]       ["dated_folder", name]
//   ["copies", [[id, name, rank, depth], ...]]      {"kept": [id], "dropped": [[id, reason]]}
//   ["record", type, value] {"ok": the record as written} or {"error": the reader's text};
//                           type ListSpec, PlannedList, PlannedFile, Skipped, ReturnMonth,
//                           ReturnCell, [PlannedList] or [ReturnMonth]
//   ["workbook", path, "cells" or "ranges", options]
//                           {"calls": [["header", cells, answer], ["position", sheet, row],
//                           ["row", cells], ...], "result": null or the error text}; options
//                           {"refuse_headers": how many offers to refuse first, "stop_at": the
//                           1-based data row whose accept_row answers "stop" (default "enough")}
//   ["list_file", path, [member, ...], options]     the same for any list file
//   ["expand", path]        {"ok": [{"path", "members", "size"}, ...]} or {"error": text}
//   ["delimiter", line]     the delimiter as a one-character text
//   ["split", line, delimiter]                      the fields
#include <iostream>
#include <string>
#include <vector>

#include "cellular/cell_site_db/intake/delimited_list.hpp"
#include "cellular/cell_site_db/intake/expand_list_file.hpp"
#include "cellular/cell_site_db/intake/intake_records.hpp"
#include "cellular/cell_site_db/intake/list_dates.hpp"
#include "cellular/cell_site_db/intake/list_header.hpp"
#include "cellular/cell_site_db/intake/list_names.hpp"
#include "cellular/cell_site_db/intake/read_list_file.hpp"
#include "cellular/cell_site_db/intake/recording_sink.hpp"
#include "cellular/cell_site_db/intake/workbook_sheets.hpp"
#include "platform/json/json.hpp"

namespace {

using namespace zarvo;
using namespace zarvo::cell_site_db;

json error(std::string text) { return json{{"error", std::move(text)}}; }

template <class Read>
json record_answer(const Read& read) {
  if (!read) return error(read.error());
  if constexpr (requires {
                  read->size();
                  read->begin();
                }) {
    json list = json::array();
    for (const auto& record : *read) list.push_back(to_json(record));
    return json{{"ok", list}};
  } else {
    return json{{"ok", to_json(*read)}};
  }
}

json record(const std::string& type, const json& value) {
  if (type == "ListSpec") return record_answer(read_list_spec(value));
  if (type == "PlannedList") return record_answer(read_planned_list(value));
  if (type == "PlannedFile") return record_answer(read_planned_file(value));
  if (type == "Skipped") return record_answer(read_skipped(value));
  if (type == "ReturnMonth") return record_answer(read_return_month(value));
  if (type == "ReturnCell") return record_answer(read_return_cell(value));
  if (type == "[PlannedList]") return record_answer(read_planned_lists(value));
  if (type == "[ReturnMonth]") return record_answer(read_return_months(value));
  return error("no record named " + type);
}

// A recording sink set up by the request's options.
testing::RecordingSink options_sink(const json& options) {
  testing::RecordingSink sink;
  if (!options.is_object()) return sink;
  sink.refuse_headers = options.value("refuse_headers", std::size_t{0});
  if (options.contains("stop_at")) sink.stop_at_row = options.at("stop_at").get<std::size_t>();
  sink.stop_text = options.value("stop", sink.stop_text);
  return sink;
}

// The sink's calls and the reading's result; a header's answer is whether it
// came after the refused ones.
json reading(const testing::RecordingSink& sink, std::size_t refused, const std::expected<void, std::string>& result) {
  json calls = json::array();
  std::size_t headers = 0;
  for (const auto& call : sink.calls) switch (call.kind) {
      case testing::SinkCall::Kind::header:
        calls.push_back(json::array({"header", call.cells, headers++ >= refused}));
        break;
      case testing::SinkCall::Kind::position: calls.push_back(json::array({"position", call.sheet, call.row})); break;
      case testing::SinkCall::Kind::row: calls.push_back(json::array({"row", call.cells})); break;
    }
  return json{{"calls", calls}, {"result", result ? json() : json(result.error())}};
}

json workbook(const std::string& path, const std::string& reader, const json& options) {
  testing::RecordingSink sink = options_sink(options);
  const std::size_t refused = sink.refuse_headers;
  auto opened = spreadsheet::open_workbook(path);
  if (!opened) return reading(sink, refused, std::unexpected(opened.error()));
  std::expected<void, std::string> result;
  if (reader == "ranges") {
    result = read_workbook_ranges(**opened, sink);
  } else if (const auto* xlsx = dynamic_cast<const spreadsheet::XlsxWorkbook*>(opened->get())) {
    result = stream_workbook_cells(*xlsx, sink);
  } else {
    result = std::unexpected("only xlsx and xlsm sheets are streamed cell by cell");
  }
  return reading(sink, refused, result);
}

json list_file(const std::string& path, const json& members, const json& options) {
  testing::RecordingSink sink = options_sink(options);
  const std::size_t refused = sink.refuse_headers;
  const auto result = read_list_file({path, members.get<std::vector<std::string>>(), 0}, sink);
  return reading(sink, refused, result);
}

json expand(const std::string& path) {
  const auto files = expand_list_file(path);
  if (!files) return error(files.error());
  json list = json::array();
  for (const auto& file : *files) list.push_back({{"path", file.path}, {"members", file.members}, {"size", file.size}});
  return json{{"ok", list}};
}

json answer(const json& request) {
  if (!request.is_array() || request.empty() || !request[0].is_string())
    return error("a request is an array that begins with a rule's name");
  const std::string name = request[0];
  const json argument = request.size() > 1 ? request[1] : json();
  if (name == "header") {
    const ColumnMap map = recognise_list_header(argument.get<std::vector<std::string>>());
    json columns = json::object();
    for (std::size_t kind = 0; kind < kColumnKindCount; ++kind)
      if (const auto index = map.columns.find(static_cast<ColumnKind>(kind))) columns[std::to_string(kind)] = *index;
    return json{{"columns", columns}, {"width", map.width}, {"five_g", map.five_g}};
  }
  if (name == "cell_date") return list_date_from_cell(argument.get<std::string>());
  if (name == "name_date") return date_from_file_name(argument.get<std::string>());
  if (name == "rank") return list_file_kind_rank(argument.get<std::string>());
  if (name == "skipped") return is_skipped_list_path(argument.get<std::string>());
  if (name == "dated_folder") {
    const auto dated = split_dated_folder_name(argument.get<std::string>());
    return dated ? json::array({dated->as_of, dated->rest}) : json();
  }
  if (name == "copies") {
    std::vector<CopyCandidate> candidates;
    for (const auto& c : argument)
      candidates.push_back({c.at(0).get<std::string>(), c.at(1).get<std::string>(), c.at(2).get<std::uint64_t>(),
                            c.at(3).get<std::uint64_t>()});
    const ListCopies copies = describe_list_copy(std::move(candidates));
    json dropped = json::array();
    for (const auto& file : copies.dropped) dropped.push_back(json::array({file.id, file.reason}));
    return json{{"kept", copies.kept}, {"dropped", dropped}};
  }
  if (name == "workbook")
    return workbook(argument.get<std::string>(), request.at(2).get<std::string>(),
                    request.size() > 3 ? request[3] : json());
  if (name == "list_file")
    return list_file(argument.get<std::string>(), request.at(2), request.size() > 3 ? request[3] : json());
  if (name == "expand") return expand(argument.get<std::string>());
  if (name == "delimiter") return std::string(1, text::guess_delimiter(argument.get<std::string>()));
  if (name == "split") {
    // The first record of the text.
    const std::string delimiter = request.at(2).get<std::string>();
    if (delimiter.size() != 1) return error("a delimiter is one character");
    const std::string line = argument.get<std::string>();
    text::MemoryByteStream stream(line);
    text::DelimitedRecords records(stream, delimiter[0], kMaxListRecord);
    std::vector<std::string> fields;
    if (const auto read = records.next(fields); !read) return error(read.error());
    return fields;
  }
  if (name == "record") return record(argument.get<std::string>(), request.size() > 2 ? request[2] : json());
  return error("no rule named " + name);
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    json reply;
    if (const auto request = parse_json(line)) try {
        reply = answer(*request);
      } catch (const json::exception& e) {
        reply = error(e.what());
      }
    else
      reply = error("not JSON");
    std::cout << json_text(reply) << '\n' << std::flush;
  }
  return 0;
}
