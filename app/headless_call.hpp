#pragma once
// `zarvo call [--text] NAME [JSON|-]`: one command through the real
// dispatcher, for tests and scripts.
#include <span>
#include <string>

namespace zarvo::app {

int run_headless_call(std::span<char*> args);

}  // namespace zarvo::app
