#pragma once
// The contacts the scanner finds, grouped per key: how often each was met,
// where, by whom, in what kind of context, how often inside mailing footers,
// when, and a few examples; the reported record, its order and JSON form.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/contact_records.hpp"
#include "platform/json/json.hpp"

namespace zarvo::analysis {

// One kept match of the scanner; offsets are bytes into the item's text.
struct ContactOccurrence {
  std::string key;
  std::string display;
  std::size_t start = 0;
  std::size_t end = 0;
  std::vector<std::string> kinds;
  bool in_footer = false;
  bool toll_free = false;  // phones only
};

struct ContactExample {
  std::string item_id;
  std::string time;
  std::string who;
  std::string thread;
  std::string snippet;
};

struct ContactSender {
  std::string who;
  std::string direction;
  std::uint64_t count = 0;
};

// Everything kept for one key. Texts order byte by byte (std::string's own
// comparison is that of unsigned bytes).
struct ContactAggregate {
  std::map<std::string, std::uint64_t> displays;
  std::uint64_t count = 0;
  std::map<std::pair<std::string, std::string>, std::uint64_t> senders;  // (who, direction)
  std::set<std::string> sources;
  std::set<std::string> contexts;
  std::uint64_t footer_count = 0;
  bool toll_free = false;
  std::string first;
  std::string last;
  std::vector<ContactExample> examples;
};

// The reported contact, fields in the order of its JSON object.
struct ContactFind {
  std::string value;
  std::string key;
  std::uint64_t count = 0;
  std::vector<std::string> sources;
  std::vector<std::string> contexts;
  std::uint64_t footer_count = 0;
  bool toll_free = false;
  std::string first;
  std::string last;
  std::vector<ContactExample> examples;
  std::vector<ContactSender> senders;
};

// Examples kept per contact, each from another item.
inline constexpr std::size_t kContactExamples = 5;
// Bytes of context on each side of a mention in its example.
inline constexpr std::size_t kSnippetBytes = 70;

// Adds one mention found in `text`, the text of `item`.
void record_contact_occurrence(ContactAggregate& aggregate, const ContactOccurrence& occurrence, const TextItem& item,
                               std::string_view text);

// "before [match] after": 70 bytes on each side widened to whole
// characters, white space runs as one space, no white space at either end.
std::string contact_snippet(std::string_view text, std::size_t start, std::size_t end);

ContactFind finish_contact(std::string key, ContactAggregate&& aggregate);

// Toll-free, or more than half of the mentions inside footers.
bool contact_demoted(const ContactFind& contact);

// Negative when `a` comes first, positive when `b` does, 0 when neither: not
// demoted first, then more sources, then with a context, then the higher
// count, then the value byte by byte. Lists are sorted with it stably.
int contact_order(const ContactFind& a, const ContactFind& b);

ordered_json contact_find_json(const ContactFind& contact);

}  // namespace zarvo::analysis
