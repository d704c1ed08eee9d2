#pragma once
// The parse of a return the program is running, for a page that was loaded
// again while it ran (a reload, or a web process that went down): the page
// asks which return is being parsed and how far it is, and then waits with
// the parse for its result, which the call that started it can no longer
// take.
#include <cstdint>
#include <expected>
#include <string>

#include "platform/json/json.hpp"
#include "shell/dispatch/event_sink.hpp"

namespace zarvo::backend_runner {

// One parse, from its start to its result; it relays its events and keeps the
// last "parse-progress" payload. A newer parse takes the place of an older
// one still ending.
class RunningParse final : public shell::EventSink {
 public:
  RunningParse(shell::EventSink& events, std::string path);
  ~RunningParse() override;
  RunningParse(const RunningParse&) = delete;
  RunningParse& operator=(const RunningParse&) = delete;

  void emit(std::string_view event, const json& payload) override;
  void emit_written(std::string_view event, const shell::WrittenJson& payload) override;

  // The parse's result, handed to every page waiting for it.
  void finish(const std::expected<std::string, std::string>& result);

 private:
  shell::EventSink& events_;
  std::uint64_t id_;
  bool finished_ = false;
};

// {"path":..,"seconds":..,"progress":..} of the parse under way (seconds since
// it started, its last progress payload or null); null when none is.
json running_parse_state();

// Waits for the parse under way to end and answers its result;
// "No parse is running." when none is.
std::expected<std::string, std::string> join_running_parse();

}  // namespace zarvo::backend_runner
