#pragma once
// Apple's list of the further files of a return (the CSV among the unpacked
// production files): its rows read into entries with unique, Windows-safe
// local names. Pure: reads nothing from disk.
#include <cstddef>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "providers/apple_warrant_download/records.hpp"

namespace zarvo::providers {

// The entries in the order of the list's rows; an empty list for a list
// with no data rows; "Apple's list of files has no links in it." when there
// were rows but none with a link.
std::expected<std::vector<AppleListEntry>, std::string> read_apple_file_list(std::string_view text);

// The first header cell from the left whose normalised text (ASCII letters
// lower-cased, everything but ASCII letters and digits dropped) equals one of
// the aliases.
std::optional<std::size_t> find_header_column(std::span<const std::string> headers,
                                              std::initializer_list<std::string_view> aliases);

}  // namespace zarvo::providers
