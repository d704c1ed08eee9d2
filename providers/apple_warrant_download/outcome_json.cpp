/*
 * Turns JSON objects into outcome and unpacked-line records, and writes an unpacked line back as
 * JSON. Reading is lenient: the small helpers check a member's type before taking it, so a missing
 * or mistyped count, flag, list or nested object leaves the field at its empty value and raises no
 * error. outcome_from_json builds the whole record from these helpers and passes the members of
 * its "unpacked" list to unpacked_entry_from_json.
 */
#include "providers/apple_warrant_download/outcome_json.hpp"

namespace zarvo::providers {

namespace {

std::string text_of(const json& value, const char* key) { return json_string_field(value, key); }

// A negative number, a fraction or a number written as text gives 0, the same as a missing member.
std::uint64_t count_of(const json& value, const char* key) {
  const auto found = value.find(key);
  return found != value.end() && found->is_number_unsigned() ? found->get<std::uint64_t>() : 0;
}

// Null or a missing member means no stored file, while an empty object still gives one, with 0
// bytes.
std::optional<AppleStoredFile> stored_file_of(const json& value, const char* key) {
  const auto found = value.find(key);
  if (found == value.end() || !found->is_object()) return std::nullopt;
  return AppleStoredFile{text_of(*found, "location"), count_of(*found, "bytes"), text_of(*found, "sha256")};
}

}  // namespace

UnpackedEntry unpacked_entry_from_json(const json& line) {
  const auto shortened = line.is_object() ? line.find("name_shortened") : line.end();
  // The values are matched by position, so their order must follow the declaration of
  // UnpackedEntry; two swapped strings would still compile.
  return {text_of(line, "location"),
          text_of(line, "name_in_zip"),
          text_of(line, "sha256"),
          text_of(line, "unpacked_from"),
          text_of(line, "note"),
          count_of(line, "bytes"),
          shortened != line.end() && shortened->is_boolean() && shortened->get<bool>()};
}

ordered_json to_ordered_json(const UnpackedEntry& line) {
  return ordered_json{{"location", line.location},
                      {"name_in_zip", line.name_in_zip},
                      {"sha256", line.sha256},
                      {"unpacked_from", line.unpacked_from},
                      {"note", line.note},
                      {"bytes", line.bytes},
                      {"name_shortened", line.name_shortened}};
}

AppleFileOutcome outcome_from_json(const json& value) {
  AppleFileOutcome outcome;
  if (!value.is_object()) return outcome;
  if (const auto entry = value.find("entry"); entry != value.end() && entry->is_object())
    outcome.entry = {text_of(*entry, "data_type"),       text_of(*entry, "file_name"),  text_of(*entry, "link"),
                     text_of(*entry, "encryption_type"), text_of(*entry, "apple_size"), text_of(*entry, "apple_sha256"),
                     text_of(*entry, "link_expires")};
  outcome.download = text_of(value, "download");
  outcome.decryption = text_of(value, "decryption");
  outcome.unpacking = text_of(value, "unpacking");
  if (const auto lines = value.find("unpacked"); lines != value.end() && lines->is_array())
    for (const auto& line : *lines) outcome.unpacked.push_back(unpacked_entry_from_json(line));
  outcome.started = text_of(value, "started");
  outcome.finished = text_of(value, "finished");
  outcome.problem = text_of(value, "problem");
  outcome.encrypted = stored_file_of(value, "encrypted");
  outcome.decrypted = stored_file_of(value, "decrypted");
  // Left unset when missing, which differs from false: unset means no comparison was made, false
  // means the digests differed.
  if (const auto matches = value.find("sha256_matches"); matches != value.end() && matches->is_boolean())
    outcome.sha256_matches = matches->get<bool>();
  return outcome;
}

}  // namespace zarvo::providers
