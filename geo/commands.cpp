#include "geo/commands.hpp"

#include "geo/census_geocode.hpp"
#include "geo/forward_geocode.hpp"
#include "geo/place_search.hpp"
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

ViewBounds view_of(const CommandArgs& args) {
  return {.south = args.required<double>("south"),
          .west = args.required<double>("west"),
          .north = args.required<double>("north"),
          .east = args.required<double>("east")};
}
}  // namespace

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
  table.add_async(
      "census_geocode",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        return [addresses = args.required<std::vector<CensusAddress>>("addresses")]() -> CommandResult {
          return to_result(census_geocode(addresses, census_geocoder_url()));
        };
      },
      "Failed to run the Census lookup: {}");
  table.add_async(
      "search_places_in_view",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        return [words = args.required<std::string>("words"), kind = args.required<std::string>("kind"),
                view = view_of(args)]() -> CommandResult {
          return to_result(search_places_in_view(words, kind, view, overpass_url()));
        };
      },
      "Failed to run the place search: {}");
  table.add_async(
      "find_street_intersection",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        return [first = args.required<std::string>("first"), second = args.required<std::string>("second"),
                view = view_of(args)]() -> CommandResult {
          return to_result(find_street_intersection(first, second, view, overpass_url()));
        };
      },
      "The intersection search did not run: {}");
}

}  // namespace zarvo::geo
