#pragma once
// The HTML bodies an e-mail store may keep beside its records, handed to the
// e-mail reader exactly as stored (compressed and encoded; the reader decodes
// them).
#include <expected>
#include <optional>
#include <string>

namespace zarvo::analysis {

// Whether the store has a body table at all.
std::expected<bool, std::string> email_store_keeps_bodies(const std::string& path);

// The stored body of the e-mail whose id is exactly `email_id`; nothing when
// the store keeps no bodies or none for that e-mail.
std::expected<std::optional<std::string>, std::string> read_email_body(const std::string& path,
                                                                       const std::string& email_id);

}  // namespace zarvo::analysis
