#pragma once
// Where events to the front end go. The native window, the automation
// transport and the headless caller each implement it.
#include <string_view>

#include "platform/json/json.hpp"

namespace zarvo::shell {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // May be called from any thread.
  virtual void emit(std::string_view event, const json& payload) = 0;
};

// Drops every event; for callers that have no front end.
class NullEventSink final : public EventSink {
 public:
  void emit(std::string_view, const json&) override {}
};

}  // namespace zarvo::shell
