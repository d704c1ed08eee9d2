/*
 * Reads a download request from JSON and writes list entries and failures as JSON. Reading is
 * strict: each of the three texts goes through text_member, so a wrong shape, a missing member or
 * a value that is not a string throws before the caller's request is touched. Writing uses
 * ordered_json, so members come out in the order in which they are assigned.
 */
#include "providers/apple_warrant_download/records.hpp"

#include <stdexcept>

#include <fmt/format.h>

namespace zarvo::providers {

namespace {

std::string text_member(const json& value) {
  if (!value.is_string())
    throw std::invalid_argument(fmt::format("invalid type: {}, expected a string", json_type_description(value)));
  return value.get<std::string>();
}

}  // namespace

void from_json(const json& value, DownloadRequest& request) {
  if (value.is_array()) {
    if (value.size() != 3)
      throw std::invalid_argument(
          fmt::format("invalid length {}, expected struct DownloadRequest with 3 elements", value.size()));
    // The three texts are read into a temporary first, so a bad third element leaves `request` as
    // it was.
    request = {text_member(value[0]), text_member(value[1]), text_member(value[2])};
    return;
  }
  if (!value.is_object())
    throw std::invalid_argument(
        fmt::format("invalid type: {}, expected struct DownloadRequest", json_type_description(value)));
  const auto member = [&](const char* name) {
    const auto found = value.find(name);
    if (found == value.end()) throw std::invalid_argument(fmt::format("missing field `{}`", name));
    return text_member(*found);
  };
  // Filled apart and moved over at the end: a missing member throws with `request` unchanged.
  DownloadRequest out;
  out.link = member("link");
  out.passphrase = member("passphrase");
  out.destination = member("destination");
  request = std::move(out);
}

ordered_json to_ordered_json(const AppleListEntry& entry) {
  ordered_json value;
  value["data_type"] = entry.data_type;
  value["file_name"] = entry.file_name;
  value["link"] = entry.link;
  value["encryption_type"] = entry.encryption_type;
  value["apple_size"] = entry.apple_size;
  value["apple_sha256"] = entry.apple_sha256;
  value["link_expires"] = entry.link_expires;
  return value;
}

ordered_json to_ordered_json(const AppleFileFailure& failure) {
  ordered_json value;
  value["file_name"] = failure.file_name;
  value["data_type"] = failure.data_type;
  value["error"] = failure.error;
  return value;
}

}  // namespace zarvo::providers
