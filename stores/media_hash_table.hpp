#pragma once
// The table of stored media digests that the program adds to a case's media
// store. Its definition lives here alone: hashing, reading hashes and the
// carry of a media-store merge all create it with this text.
#include <string_view>

namespace zarvo::stores {

// One row per item that was hashed, or that hashing tried and could not read.
inline constexpr std::string_view kCreateMediaHashesTable =
    "CREATE TABLE IF NOT EXISTS media_hashes (media_id TEXT PRIMARY KEY, status TEXT NOT NULL, "
    "md5 TEXT NOT NULL DEFAULT '', sha1 TEXT NOT NULL DEFAULT '', sha256 TEXT NOT NULL DEFAULT '', "
    "size_bytes INTEGER, hashed_from TEXT NOT NULL DEFAULT '', hashed_at TEXT NOT NULL DEFAULT '', "
    "detail TEXT NOT NULL DEFAULT '')";

}  // namespace zarvo::stores
