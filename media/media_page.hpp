#pragma once
// One page of a case's media store for the gallery: the items that match the
// filters, in date order, each with its association counts, its stored
// digests and a streamed thumbnail, and the store's collections.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::media {

// The most entries one page holds, whatever its limit asks for.
inline constexpr std::uint64_t kLargestMediaPage = 500;

// The arguments as the front end sends them; absent and null alike are
// nothing.
struct MediaPageRequest {
  std::string path{};
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
  std::optional<std::string> search{};
  std::optional<std::string> kind{};
  std::optional<std::string> from_date{};
  std::optional<std::string> to_date{};
  std::optional<std::vector<std::string>> media_ids{};
  std::optional<std::string> sort_direction{};
  std::optional<std::string> source{};
  std::optional<std::string> collection{};
};

// The filter after normalisation: search, kind and source trimmed and A-Z
// folded, the dates and the collection trimmed; "all" (kind, source, and the
// collection in any letter case) is the empty text, which filters nothing.
// Only "desc" exactly sorts newest first.
struct MediaPageFilter {
  std::string search;
  std::string kind;
  std::string from;
  std::string to;
  std::optional<std::vector<std::string>> media_ids;
  bool descending = false;
  std::string source;
  std::string collection;
};

MediaPageFilter normalize_media_page_filter(const MediaPageRequest& request);

// Registers a thumbnail file with the media streaming server and answers
// its URL; the program's registrar and a test's fake both fit.
using ThumbnailRegistrar = std::function<std::expected<std::string, std::string>(std::string_view path)>;

// The compact JSON text {"collections", "media", "offset", "ok", "total"},
// keys sorted at every level; or the error text, with no partial page.
std::expected<std::string, std::string> read_media_store_page(const MediaPageRequest& request,
                                                              const ThumbnailRegistrar& register_thumbnail);

}  // namespace zarvo::media
