#include <cstdio>
#include <span>
#include <string_view>

#include "app/headless_call.hpp"
#include "app/run_app.hpp"
#include "providers/apple_warrant_download/openpgp_log.hpp"
#include "shell/folders/app_dirs.hpp"
#include "shell/dispatch/exit.hpp"
#include "shell/dispatch/threads.hpp"

namespace {
int usage() {
  std::fputs("usage: zarvo [--serve [--port N]]\n       zarvo call [--text] NAME [JSON|-]\n", stderr);
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  zarvo::shell::set_thread_name("main");
  // Before any thread: standard error is swapped for a stream that keeps the OpenPGP library's lines out of it.
  zarvo::providers::route_openpgp_log_lines();
  zarvo::shell::end_children_on_termination_signals();
  std::span<char*> args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  if (!args.empty() && std::string_view(args[0]) == "call") {
    zarvo::shell::install_panic_hook();
    zarvo::shell::setup_app();
    return zarvo::app::run_headless_call(args.subspan(1));
  }
  auto launch = zarvo::app::parse_launch(args);
  if (!launch) return usage();
  return zarvo::app::run_app(*launch, argc, argv);
}
