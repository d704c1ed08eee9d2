#include "providers/apple_warrant_download/records.hpp"

namespace zarvo::providers {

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
