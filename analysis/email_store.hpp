#pragma once
// The e-mail view's readers of a case's e-mail store: one filtered page of
// its records, and the summary of who wrote to whom and which domains and
// public addresses the records name. Both hold the message store lock for
// their whole run, the opening of the store included.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messages/filter_sql.hpp"
#include "platform/sync/poisonable_mutex.hpp"

namespace zarvo::analysis {

inline constexpr std::uint64_t kMaxEmailPageRecords = 500;
inline constexpr std::size_t kTopDomains = 25;

// The free text and the date range, as given; both readers take them.
struct EmailTextFilter {
  std::string search;
  std::string from_date;
  std::string to_date;
};

struct EmailPageRequest {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
  bool reverse = true;  // newest first
  EmailTextFilter text;
  std::vector<std::string> exclude;
  std::string direction;
  std::vector<std::string> owners;
  std::optional<std::vector<std::string>> ids;  // none: no id filter; empty: no row
};

// The search (trimmed, ASCII letters lower-cased, its "%" and "_" left as
// wildcards) and the date bounds (trimmed; undated records never pass one).
void email_text_date_clauses(const EmailTextFilter& filter, messages::SqlClauses& out);

// One clause per subject term left out, then the direction clause: an
// outgoing e-mail's sender contains one of the account's own addresses, an
// incoming one's none. Terms and addresses are trimmed and lower-cased in
// full; addresses without "@" do not count.
void email_subject_direction_clauses(const std::vector<std::string>& exclude, std::string_view direction,
                                     const std::vector<std::string>& owners, messages::SqlClauses& out);

// {"ok":true,"offset":O,"total":T,"records":[...]} with the stored payloads
// in page order, each as written; one that is no JSON is given as a JSON
// string, so it can never break the reply around it.
std::expected<std::string, std::string> read_email_store_page(sync::PoisonableMutex& lock,
                                                              const EmailPageRequest& request);

// The totals, the distinct senders, recipients and public addresses, and the
// domains by how often they occur, as compact JSON with the keys in
// alphabetical order.
std::expected<std::string, std::string> read_email_store_analysis(sync::PoisonableMutex& lock, const std::string& path,
                                                                  const EmailTextFilter& filter);

}  // namespace zarvo::analysis
