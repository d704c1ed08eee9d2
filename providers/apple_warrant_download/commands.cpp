/*
 * Registers the download, its cancellation and the destination check. The download command claims
 * a process-wide flag before handing back its work, which runs the download later, reports
 * progress through the context's events and turns the result into a reply. A second request
 * meanwhile gets work that only answers with an error.
 */
#include "providers/apple_warrant_download/commands.hpp"

#include <atomic>
#include <memory>

#include "providers/apple_warrant_download/destination_check.hpp"
#include "providers/apple_warrant_download/flow.hpp"
#include "providers/apple_warrant_download/progress.hpp"

namespace zarvo::providers {

namespace {

// True while a download runs; one at a time in the whole process.
std::atomic<bool> apple_download_busy{false};

// Gives the busy flag back once: when the run ends, however it ends, or when
// its work is dropped without ever running.
class BusyHold {
 public:
  BusyHold() = default;
  BusyHold(const BusyHold&) = delete;
  BusyHold& operator=(const BusyHold&) = delete;
  ~BusyHold() { release(); }
  void release() {
    // The exchange lets only the first call clear the flag. After a run has ended, a late
    // destructor therefore cannot free the claim of a newer download.
    if (held_.exchange(false)) apple_download_busy = false;
  }

 private:
  std::atomic<bool> held_{true};
};

}  // namespace

void register_apple_download_commands(shell::CommandTable& table) {
  table.add_sync("cancel_apple_warrant_download", [](const shell::CommandArgs&, shell::CommandContext&) {
    cancel_apple_warrant_download();
    return shell::CommandResult(shell::Reply{});
  });
  table.add_sync("check_apple_download_destination", [](const shell::CommandArgs& args, shell::CommandContext&) {
    return shell::CommandResult(
        shell::Reply{check_apple_download_destination(args.required_path<std::string>("destination"))});
  });
  table.add_async(
      "download_apple_warrant_return",
      [](const shell::CommandArgs& args, shell::CommandContext& context) -> shell::BlockingWork {
        auto request = args.required<DownloadRequest>("request");
        auto event = args.optional_or<std::string>("progressEvent", std::string(kAppleProgressEvent));
        // Testing and claiming in one step keeps two simultaneous requests from both starting. The
        // arguments are read first, so a throw there leaves no claim behind.
        if (apple_download_busy.exchange(true))
          return [] { return shell::CommandResult(std::unexpected("An Apple return is already downloading.")); };
        auto hold = std::make_shared<BusyHold>();
        // Cleared only after the claim, so a refused request cannot undo a running download's
        // cancellation.
        apple_download_cancel = false;
        return [request = std::move(request), event = std::move(event), events = context.events,
                hold]() -> shell::CommandResult {
          // Frees the flag when the run returns or throws, even if copies of the work live on.
          struct Release {
            BusyHold& hold;
            ~Release() { hold.release(); }
          } release{*hold};
          AppleProgressReporter reporter(events, event);
          auto result = download_warrant_return(request, reporter);
          if (!result) return std::unexpected(std::move(result.error()));
          return shell::Reply{shell::written_json(to_ordered_json(*result))};
        };
      },
      "The download stopped: {}");
}

}  // namespace zarvo::providers
