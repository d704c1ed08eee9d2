#pragma once
// Reading one list file, on disk or down a chain of zip members, into a row
// sink: the reader is chosen by the name's extension and, for workbook
// names, by a look at the first bytes, with the fallbacks between the
// workbook readers.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cellular/cell_site_db/intake/list_sink.hpp"
#include "platform/zip/reader.hpp"

namespace zarvo::cell_site_db {

// The most of one member held in memory (a workbook or a member zip), and
// the most member zips a chain may pass through.
inline constexpr std::uint64_t kMaxMemberBytes = std::uint64_t{2} << 30;
inline constexpr std::size_t kMaxNestedZips = 16;

// Nothing when the reading ended normally, header or not; otherwise one of
// the reading messages, or accept_row's error text unchanged.
std::expected<void, std::string> read_list_file(const ListFileRef& file, ListRowSink& sink);

// The member's whole content, grown as it is read (never sized from what the
// archive declares): "{} is not in the zip: {}" when it cannot be found or
// opened, "{} could not be read from the zip: {}" when reading fails or it
// would pass kMaxMemberBytes.
std::expected<std::vector<std::uint8_t>, std::string> read_zip_member_bytes(const zip::Archive& archive,
                                                                            const std::string& name);

// The messages of reading list files, by what went wrong.
std::string could_not_open_message(std::string_view path, std::string_view detail);
std::string not_a_zip_message(std::string_view name, std::string_view detail);
std::string nested_too_deeply_message(std::string_view name);

}  // namespace zarvo::cell_site_db
