#pragma once
// Texts too large for one command argument, sent by the front end in pieces:
// one process-wide list of open uploads under one lock. A holder that leaves
// by an exception marks the list unavailable for the rest of the process.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zarvo::projects {

// Opens an empty upload under a new id "upload-{ns}-{pid}": ns is the clock's
// nanoseconds since 1970 (0 before), and at least one more than the last
// id's, so two uploads begun in one clock tick never share an id.
std::expected<std::string, std::string> begin_text_upload();
// The upload's length in bytes after `chunk` was added.
std::expected<std::uint64_t, std::string> append_text_upload(std::string_view upload_id, std::string_view chunk);
// Drops the upload when it is open; never fails.
void cancel_text_upload(std::string_view upload_id);
// Removes the upload and hands over its whole text.
std::expected<std::string, std::string> take_text_upload(std::string_view upload_id);

}  // namespace zarvo::projects
