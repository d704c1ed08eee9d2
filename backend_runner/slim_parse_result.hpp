#pragma once
// Slimming of a parse result (or of a saved project): the inline record
// arrays whose records also live in a store file are cut to samples, and
// "<member>_omitted_count" beside each cut array says how many items went.
//
// A store member is available when it is an object whose "path" is a text
// that is not blank. The message arrays ("meta_communications",
// "discord_messages", "communication_messages") go to their first 10 items
// when any of the message stores is available, "discord_media" when
// "media_store" is, "ip_logs" when "ip_log_store" is; "meta_media_index" and
// "media_index" keep a media sample (their first 10 items and every profile
// picture, each identity once). Any other member K beside an available
// "K_store" goes to its first 10 items. Nested values are slimmed alike.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/json/json.hpp"

namespace zarvo::backend_runner {

inline constexpr std::size_t kSampleSize = 10;

// Works in place; accepts any value and never fails. Applied to its own
// output it changes nothing.
void slim_parse_result(json& value);

// The identity of a media item: the first non-blank of "source_name",
// "archive_member", "url", "media_id", trimmed and with A-Z lowered, else the
// item's compact JSON text.
std::string media_item_identity(const json& item);

// Whether the item's "archive_member", "source_name" or "url" names a
// profile picture.
bool is_profile_picture(const json& item);

// The slimming of one object, its members left as they are, for any object
// that answers what it needs, so that an object read member by member from
// its text is slimmed exactly as the built value is:
//   bool contains(const std::string&) const;
//   bool store_available(const std::string&) const;   (as described above)
//   std::vector<std::string> names() const;            (in ascending order)
//   std::optional<std::size_t> items(const std::string&) const;   (an array's length)
//   void for_each_item(const std::string&, visit) const;   (visit(const json& item), in order)
//   void keep_items(const std::string&, const std::vector<std::size_t>& indices);
//   std::optional<std::uint64_t> count(const std::string&) const;  (a non-negative integer there)
//   void set_count(const std::string&, std::uint64_t);
template <class Object>
void slim_members(Object& object);

namespace slim_detail {

inline constexpr std::string_view kStoreSuffix = "_store";
inline constexpr std::string_view kOmittedSuffix = "_omitted_count";

// Notes beside `member` how many of its items were left out; a larger count
// already there (from an earlier slimming of a longer list) stays.
template <class Object>
void note_omitted(Object& object, const std::string& member, std::size_t before, std::size_t after) {
  if (after >= before) return;
  const std::string name = member + std::string(kOmittedSuffix);
  std::uint64_t omitted = before - after;
  if (const auto earlier = object.count(name)) omitted = std::max(omitted, *earlier);
  object.set_count(name, omitted);
}

template <class Object>
void keep_first_items(Object& object, const std::string& member) {
  const auto items = object.items(member);
  if (!items || *items <= kSampleSize) return;
  std::vector<std::size_t> kept(kSampleSize);
  for (std::size_t i = 0; i < kSampleSize; ++i) kept[i] = i;
  object.keep_items(member, kept);
  note_omitted(object, member, *items, kSampleSize);
}

// The first items and every profile picture after them, each identity once.
template <class Object>
void keep_media_sample(Object& object, const std::string& member) {
  const auto items = object.items(member);
  if (!items || *items <= kSampleSize) return;
  std::unordered_set<std::string> seen;
  std::vector<std::size_t> kept;
  std::size_t index = 0;
  object.for_each_item(member, [&](const json& item) {
    const std::size_t at = index++;
    if (at >= kSampleSize && !is_profile_picture(item)) return;
    if (seen.insert(media_item_identity(item)).second) kept.push_back(at);
  });
  object.keep_items(member, kept);
  note_omitted(object, member, *items, kept.size());
}

}  // namespace slim_detail

template <class Object>
void slim_members(Object& object) {
  using namespace slim_detail;
  enum class Store { messages, media, ip_logs };
  struct Rule {
    const char* member;
    Store store;
    bool media_sample;
  };
  static constexpr Rule kRules[] = {
      {"meta_communications", Store::messages, false},
      {"discord_messages", Store::messages, false},
      {"communication_messages", Store::messages, false},
      {"meta_media_index", Store::media, true},
      {"media_index", Store::media, true},
      {"discord_media", Store::media, false},
      {"ip_logs", Store::ip_logs, false},
  };
  const bool messages = object.store_available("meta_message_store") ||
                        object.store_available("discord_message_store") ||
                        object.store_available("communication_message_store");
  const bool media = object.store_available("media_store");
  const bool ip_logs = object.store_available("ip_log_store");
  for (const Rule& rule : kRules) {
    const bool available = rule.store == Store::messages ? messages : rule.store == Store::media ? media : ip_logs;
    if (!available || !object.contains(rule.member)) continue;
    if (rule.media_sample)
      keep_media_sample(object, rule.member);
    else
      keep_first_items(object, rule.member);
  }

  // Members beside a store of their own name, in the order of the store
  // members' names.
  std::vector<std::pair<std::string, std::string>> paired;
  for (const std::string& name : object.names()) {
    if (name.size() <= kStoreSuffix.size() || !name.ends_with(kStoreSuffix)) continue;
    std::string member = name.substr(0, name.size() - kStoreSuffix.size());
    if (object.contains(member)) paired.emplace_back(std::move(member), name);
  }
  for (const auto& [member, store] : paired)
    if (object.store_available(store)) keep_first_items(object, member);
}

}  // namespace zarvo::backend_runner
