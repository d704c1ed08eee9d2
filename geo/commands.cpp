#include "geo/commands.hpp"

#include "geo/forward_geocode.hpp"
#include "geo/reverse_geocode.hpp"
#include "geo/service_urls.hpp"

namespace zarvo::geo {

using shell::BlockingWork;
using shell::CommandArgs;
using shell::CommandContext;
using shell::CommandResult;
using shell::to_result;

namespace {
constexpr const char* kLookupFailed = "Failed to run the address lookup: {}";
}

void register_geo_commands(shell::CommandTable& table) {
  table.add_async(
      "geocode_address",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        return [address = args.required<std::string>("address")]() -> CommandResult {
          return to_result(geocode_address(address, geocoder_base_url()));
        };
      },
      kLookupFailed);
  table.add_async(
      "reverse_geocode",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        return [latitude = args.required<double>("latitude"),
                longitude = args.required<double>("longitude")]() -> CommandResult {
          return to_result(reverse_geocode(latitude, longitude, geocoder_base_url()));
        };
      },
      kLookupFailed);
}

}  // namespace zarvo::geo
