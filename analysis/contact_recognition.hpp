#pragma once
// The scanner of the contact extraction: United States phone numbers and
// postal addresses found in texts, each mention kept or rejected, keyed,
// classified by the words in front of it and marked when it stands in a
// mailing footer, then grouped into the two sorted contact lists.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/contact_aggregation.hpp"
#include "analysis/contact_records.hpp"
#include "platform/text/regex.hpp"
#include "shell/dispatch/event_sink.hpp"

namespace zarvo::analysis {

struct ContactReport {
  std::uint64_t analyzed = 0;
  std::vector<ContactFind> addresses;
  std::vector<ContactFind> phones;
};

// The compact JSON text of {"analyzed","addresses","phones"} in that order,
// written one contact at a time: a report of many contacts is never built
// as one JSON value, nor held whole beside its text.
std::string contact_report_text(ContactReport report);

// The phases of the progress events: a store's rows as they are read (each
// scanned as it is read), and the scan of texts, or of a store's rows once
// its last row is read.
inline constexpr std::string_view kReadingPhase = "reading";
inline constexpr std::string_view kScanningPhase = "scanning";

// Scans texts one at a time, keeping only the contacts found so far, so that
// a store's rows can be scanned as they are read.
class ContactScanner {
 public:
  // Records the mentions in one item's text.
  void scan(const TextItem& item);
  // The report over every item scanned. The places where the patterns gave
  // up are logged once, here or by log_give_ups.
  ContactReport finish();
  // Logs where the patterns gave up in a scan that ends without a report.
  void log_give_ups() const;

 private:
  using Contacts = std::map<std::string, ContactAggregate>;
  Contacts addresses_;
  Contacts phones_;
  std::size_t limit_hits_ = 0;
  std::uint64_t items_ = 0;
};

// Scans every item's text, with "scanning" progress before each item and
// after the last. A cancellation ends the scan with its text; nothing found
// before it is kept.
std::expected<ContactReport, std::string> extract_contacts(const std::vector<TextItem>& items, ContactJob& job);

// The two pattern texts, and the patterns compiled from them once per
// process (safely when two scans start together) and shared read-only.
const std::string& phone_pattern_text();
const std::string& address_pattern_text();
const text::Regex& phone_pattern();
const text::Regex& address_pattern();

// The kept matches of one pattern in a text, in text order. `limit_hits`
// counts the starts at which the pattern gave up (counted as no match).
std::vector<ContactOccurrence> find_phone_occurrences(std::string_view text, std::size_t& limit_hits);
std::vector<ContactOccurrence> find_address_occurrences(std::string_view text, std::size_t& limit_hits);

// The lower-cased text up to `before` bytes in front of a match and up to
// `after` bytes behind it, each widened to whole characters.
struct LowercaseWindow {
  std::string before;
  std::string after;
};
LowercaseWindow lowercase_window(std::string_view text, std::size_t start, std::size_t end, std::size_t before,
                                 std::size_t after);

// The word occurs in the window with no ASCII letter or digit right before
// or after it; the window's ends count as boundaries.
bool has_whole_word(std::string_view window, std::string_view word);

struct ContactKind {
  std::string_view label;
  std::vector<std::string_view> words;
};
const std::vector<ContactKind>& address_kinds();
const std::vector<ContactKind>& phone_kinds();

// The labels of the kinds whose words stand in the 160 bytes in front of
// the match, in the table's order.
std::vector<std::string> contact_kinds(std::string_view text, std::size_t start, const std::vector<ContactKind>& kinds);

// A footer marker within 400 bytes on either side of the match.
bool is_footer_context(std::string_view text, std::size_t start, std::size_t end);

// The short form of a lower-cased street word ("street" is "st"); any other
// word as it is.
std::string_view abbreviate_street_word(std::string_view word);

}  // namespace zarvo::analysis
