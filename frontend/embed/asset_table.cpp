/*
 * Serves files out of a table of Brotli-compressed entries that share one blob. A URL path is
 * percent-decoded, looked up by binary search and unpacked into a new buffer, with its content
 * type taken from the extension. The same extension rule decides which paths get a content policy.
 * A failure at any step gives an empty result, so callers cannot tell a bad escape from a missing
 * file.
 */
#include "frontend/embed/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace zarvo::frontend {

namespace {
// Scripts and workers come only from the page's own origin and inline script is refused, while
// inline styles and images, media, fonts and connections from other hosts are let through. The
// pieces join into one string, so the space at the end of each is needed.
constexpr std::string_view kPagePolicy =
    "default-src 'self'; script-src 'self'; worker-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: http: https:; media-src 'self' data: blob: http: https:; "
    "font-src 'self' data: http: https:; connect-src 'self' data: blob: http: https:; "
    "object-src 'none'; base-uri 'none'";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// The blob comes without a length, so it must outlive the table and the entries' offsets and sizes
// must stay inside it.
AssetTable::AssetTable(std::span<const AssetEntry> entries, const unsigned char* blob,
                       std::span<const ScriptHash> hashes)
    : entries_(entries), blob_(blob), hashes_(hashes) {}

std::optional<Asset> AssetTable::find(std::string_view path) const {
  // Needs the entries sorted by path in plain byte order. The search stops at the first entry not
  // below the wanted path, which may be a different one, hence the comparison after it.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const AssetEntry& entry, std::string_view wanted) { return entry.path < wanted; });
  if (it == entries_.end() || it->path != path) return std::nullopt;
  Asset asset{std::string(content_type_for(path)), std::vector<std::uint8_t>(it->plain_size)};
  // Goes in as the room in the buffer and comes back as the bytes written, so a file shorter than
  // its entry says is caught too.
  std::size_t decoded = asset.bytes.size();
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(it->compressed_size, blob_ + it->offset, &decoded, asset.bytes.data());
  // The table was written by our own build; a mismatch means a broken build,
  // and a broken file is worse than none.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != it->plain_size) return std::nullopt;
  return asset;
}

std::optional<Asset> AssetTable::find_url_path(std::string_view url_path) const {
  auto decoded = percent_decode(url_path);
  if (!decoded) return std::nullopt;
  return find(*decoded);
}

std::string_view content_type_for(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder, as in "a.b/c", and gives no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  // The comparison is case-sensitive, so ".HTML" falls through to the default type and gets no
  // content policy.
  const std::string_view extension = path.substr(dot);
  if (extension == ".html") return "text/html";
  if (extension == ".js") return "text/javascript";
  if (extension == ".css") return "text/css";
  if (extension == ".png") return "image/png";
  if (extension == ".json") return "application/json";
  if (extension == ".pbf") return "application/x-protobuf";
  if (extension == ".md") return "text/markdown";
  if (extension == ".txt") return "text/plain";
  return "application/octet-stream";
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must be there: "%4" ends too early, while "%41" just fits.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, a slash. Decoding happens once, so "%2541" becomes "%41", and
    // a plus sign stays a plus sign.
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::optional<std::string_view> content_policy_for(std::string_view path) {
  if (content_type_for(path) != "text/html") return std::nullopt;
  return kPagePolicy;
}

}  // namespace zarvo::frontend
