#pragma once
// Merging two e-mail stores: the newer store itself receives the e-mails of
// the store already held whose payload digest it does not hold, and their
// stored bodies.
#include <cstdint>
#include <string>
#include <vector>

#include "stores/merge_frame.hpp"

namespace zarvo::stores {

// {"count", "path", "top_domains": [{"count", "domain"}]}
MergeReply merge_email_stores(const std::string& existing_path, const std::string& incoming_path);

struct DomainCount {
  std::string domain;
  std::int64_t count = 0;
};

// The 25 domains named most often in `domains`, most frequent first, equal
// counts in ascending byte order; never fails.
std::vector<DomainCount> top_email_domains(sqlite::Connection& db);

}  // namespace zarvo::stores
