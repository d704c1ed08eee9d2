#pragma once
// Typed United States postal addresses taken apart and tidied for the
// geocoder's queries. Pure text functions: no input or output, no state, no
// failure, safe on any thread.
#include <string>
#include <string_view>

namespace zarvo::text {
class Regex;
}

namespace zarvo::geo {

struct UsAddressParts {
  std::string street;  // house number, street name and type, often a quadrant
  std::string city;    // as typed; it may hold a comma ("Capitol Hill, Denver")
  std::string state;   // the full name ("Colorado"), whether typed as name or code
  std::string zip;     // five digits; a ZIP+4 extension is not kept
};

// Street, city, state and ZIP code of a typed address; a unit (apartment,
// suite, floor...) is left out. Any part that is not found is empty.
UsAddressParts split_us_address(std::string_view address);

// One way of writing an address: trimmed, runs of white space as one space,
// runs of commas as ", ", no commas or spaces at either end.
std::string tidy_address_text(std::string_view text);

// An apartment, suite, floor, ... with the comma or white space before it;
// group 1 is the unit itself ("Apt 4B", "#12"). The keyword must end where
// its word does, so "Floral" or "Lotus" is never read as a unit.
const text::Regex& unit_pattern();

}  // namespace zarvo::geo
