#include "analysis/contact_aggregation.hpp"

#include <algorithm>

#include "platform/text/utf8.hpp"

namespace zarvo::analysis {

namespace {

std::string joined_pieces(std::string_view text) {
  std::string out;
  for (std::string_view piece : text::split_unicode_whitespace(text)) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

}  // namespace

void record_contact_occurrence(ContactAggregate& aggregate, const ContactOccurrence& occurrence, const TextItem& item,
                               std::string_view text) {
  ++aggregate.displays[occurrence.display];
  ++aggregate.count;
  ++aggregate.senders[{item.who, text::ascii_lower(text::trim_unicode_whitespace(item.direction))}];
  if (!item.source.empty()) aggregate.sources.insert(item.source);
  aggregate.contexts.insert(occurrence.kinds.begin(), occurrence.kinds.end());
  if (occurrence.in_footer) ++aggregate.footer_count;
  aggregate.toll_free = occurrence.toll_free;
  if (!item.time.empty()) {
    if (aggregate.first.empty() || item.time < aggregate.first) aggregate.first = item.time;
    if (item.time > aggregate.last) aggregate.last = item.time;
  }
  if (aggregate.examples.size() < kContactExamples &&
      std::none_of(aggregate.examples.begin(), aggregate.examples.end(),
                   [&](const ContactExample& example) { return example.item_id == item.id; })) {
    aggregate.examples.push_back(ContactExample{item.id, item.time, item.who, item.thread,
                                                contact_snippet(text, occurrence.start, occurrence.end)});
  }
}

std::string contact_snippet(std::string_view text, std::size_t start, std::size_t end) {
  std::size_t a = start > kSnippetBytes ? start - kSnippetBytes : 0;
  while (a > 0 && text::is_utf8_continuation(text[a])) --a;
  std::size_t b = std::min(text.size(), end + kSnippetBytes);
  while (b < text.size() && text::is_utf8_continuation(text[b])) ++b;
  std::string snippet = joined_pieces(text.substr(a, start - a));
  snippet += " [";
  snippet += joined_pieces(text.substr(start, end - start));
  snippet += "] ";
  snippet += joined_pieces(text.substr(end, b - end));
  return std::string(text::trim_unicode_whitespace(snippet));
}

ContactFind finish_contact(std::string key, ContactAggregate&& aggregate) {
  ContactFind out;
  // The longest display; of equal lengths the one met most often, and of
  // those the first in byte order.
  const std::pair<const std::string, std::uint64_t>* best = nullptr;
  for (const auto& entry : aggregate.displays) {
    if (!best || entry.first.size() > best->first.size() ||
        (entry.first.size() == best->first.size() && entry.second > best->second))
      best = &entry;
  }
  if (best) out.value = best->first;
  out.key = std::move(key);
  out.count = aggregate.count;
  out.sources.assign(std::make_move_iterator(aggregate.sources.begin()),
                     std::make_move_iterator(aggregate.sources.end()));
  out.contexts.assign(std::make_move_iterator(aggregate.contexts.begin()),
                      std::make_move_iterator(aggregate.contexts.end()));
  out.footer_count = aggregate.footer_count;
  out.toll_free = aggregate.toll_free;
  out.first = std::move(aggregate.first);
  out.last = std::move(aggregate.last);
  out.examples = std::move(aggregate.examples);
  for (auto& [sender, count] : aggregate.senders)
    out.senders.push_back(ContactSender{sender.first, sender.second, count});
  // The map already orders by who and then direction; the stable sort keeps
  // that order among equal counts.
  std::stable_sort(out.senders.begin(), out.senders.end(),
                   [](const ContactSender& a, const ContactSender& b) { return a.count > b.count; });
  return out;
}

bool contact_demoted(const ContactFind& contact) {
  return contact.toll_free || 2 * contact.footer_count > contact.count;
}

int contact_order(const ContactFind& a, const ContactFind& b) {
  auto differ = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int d = differ(contact_demoted(a), contact_demoted(b))) return d;
  if (int d = differ(b.sources.size(), a.sources.size())) return d;
  if (int d = differ(b.contexts.empty() ? 0 : 1, a.contexts.empty() ? 0 : 1)) return d;
  if (int d = differ(b.count, a.count)) return d;
  return a.value.compare(b.value) < 0 ? -1 : a.value == b.value ? 0 : 1;
}

ordered_json contact_find_json(const ContactFind& contact) {
  ordered_json out = ordered_json::object();
  out["value"] = contact.value;
  out["key"] = contact.key;
  out["count"] = contact.count;
  out["sources"] = contact.sources;
  out["contexts"] = contact.contexts;
  out["footer_count"] = contact.footer_count;
  out["toll_free"] = contact.toll_free;
  out["first"] = contact.first;
  out["last"] = contact.last;
  ordered_json& examples = out["examples"] = ordered_json::array();
  for (const auto& example : contact.examples) {
    ordered_json entry = ordered_json::object();
    entry["item_id"] = example.item_id;
    entry["time"] = example.time;
    entry["who"] = example.who;
    entry["thread"] = example.thread;
    entry["snippet"] = example.snippet;
    examples.push_back(std::move(entry));
  }
  ordered_json& senders = out["senders"] = ordered_json::array();
  for (const auto& sender : contact.senders) {
    ordered_json entry = ordered_json::object();
    entry["who"] = sender.who;
    entry["direction"] = sender.direction;
    entry["count"] = sender.count;
    senders.push_back(std::move(entry));
  }
  return out;
}

}  // namespace zarvo::analysis
