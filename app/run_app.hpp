#pragma once
// The program's start as a desktop application: one copy per user session,
// then the window when a display is at hand, else the automation transport.
#include <cstdint>
#include <optional>
#include <span>

namespace zarvo::app {

struct Launch {
  bool serve = false;  // --serve: the automation transport even with a display
  std::uint16_t port = 0;
};

// `zarvo [--serve [--port N]]`; nothing for any other arguments.
std::optional<Launch> parse_launch(std::span<char* const> args);

// Returns only when another copy is running (0) or the start failed.
int run_app(const Launch& launch, int argc, char** argv);

}  // namespace zarvo::app
