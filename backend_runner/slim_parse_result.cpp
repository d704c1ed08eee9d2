#include "backend_runner/slim_parse_result.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/text/utf8.hpp"

namespace zarvo::backend_runner {

namespace {
using Object = json::object_t;

constexpr std::string_view kStoreSuffix = "_store";
constexpr std::string_view kOmittedSuffix = "_omitted_count";
constexpr const char* kMessageStores[] = {"meta_message_store", "discord_message_store",
                                          "communication_message_store"};
constexpr std::string_view kProfilePictureMarkers[] = {"profile_picture_", "/profile_picture", "\\profile_picture",
                                                       "threads_profile_picture_"};

enum class Store { messages, media, ip_logs };
enum class Cut { first_items, media_sample };
struct Rule {
  const char* member;
  Store store;
  Cut cut;
};
constexpr Rule kRules[] = {
    {"meta_communications", Store::messages, Cut::first_items},
    {"discord_messages", Store::messages, Cut::first_items},
    {"communication_messages", Store::messages, Cut::first_items},
    {"meta_media_index", Store::media, Cut::media_sample},
    {"media_index", Store::media, Cut::media_sample},
    {"discord_media", Store::media, Cut::first_items},
    {"ip_logs", Store::ip_logs, Cut::first_items},
};

bool store_available(const Object& object, const std::string& name) {
  const auto store = object.find(name);
  if (store == object.end() || !store->second.is_object()) return false;
  const auto path = store->second.find("path");
  return path != store->second.end() && path->is_string() &&
         !text::trim_unicode_whitespace(path->get_ref<const std::string&>()).empty();
}

// Notes beside `member` how many of its items were left out; a larger count
// already there (from an earlier slimming of a longer list) stays.
void note_omitted(Object& object, const std::string& member, std::size_t before, std::size_t after) {
  if (after >= before) return;
  std::uint64_t omitted = before - after;
  json& count = object[member + std::string(kOmittedSuffix)];
  if (count.is_number_unsigned())
    omitted = std::max(omitted, count.get<std::uint64_t>());
  else if (count.is_number_integer() && count.get<std::int64_t>() >= 0)
    omitted = std::max(omitted, static_cast<std::uint64_t>(count.get<std::int64_t>()));
  count = omitted;
}

void keep_first_items(Object& object, const std::string& member) {
  json& list = object.at(member);
  if (!list.is_array() || list.size() <= kSampleSize) return;
  auto& items = list.get_ref<json::array_t&>();
  const std::size_t before = items.size();
  items.erase(items.begin() + kSampleSize, items.end());
  note_omitted(object, member, before, items.size());
}

bool is_profile_picture(const json& item) {
  if (!item.is_object()) return false;
  std::string joined;
  for (const char* key : {"archive_member", "source_name", "url"}) {
    const auto value = item.find(key);
    if (value == item.end() || !value->is_string()) continue;
    if (!joined.empty()) joined += ' ';
    joined += value->get_ref<const std::string&>();
  }
  joined = text::ascii_lower(joined);
  return std::any_of(std::begin(kProfilePictureMarkers), std::end(kProfilePictureMarkers),
                     [&](std::string_view marker) { return joined.find(marker) != std::string::npos; });
}

void keep_media_sample(Object& object, const std::string& member) {
  json& list = object.at(member);
  if (!list.is_array() || list.size() <= kSampleSize) return;
  auto& items = list.get_ref<json::array_t&>();
  const std::size_t before = items.size();
  std::unordered_set<std::string> seen;
  json::array_t kept;
  // An item kept here is moved out and left null, so the profile-picture pass
  // below no longer sees it; it would have been refused as seen anyway.
  for (std::size_t i = 0; i < kSampleSize; ++i) keep_media_item_once(seen, kept, std::move(items[i]));
  for (json& item : items)
    if (is_profile_picture(item)) keep_media_item_once(seen, kept, std::move(item));
  items = std::move(kept);
  note_omitted(object, member, before, items.size());
}

void slim_object(Object& object) {
  const bool messages = std::any_of(std::begin(kMessageStores), std::end(kMessageStores),
                                    [&](const char* store) { return store_available(object, store); });
  const bool media = store_available(object, "media_store");
  const bool ip_logs = store_available(object, "ip_log_store");
  for (const Rule& rule : kRules) {
    const bool available = rule.store == Store::messages ? messages : rule.store == Store::media ? media : ip_logs;
    if (!available || !object.contains(rule.member)) continue;
    if (rule.cut == Cut::first_items)
      keep_first_items(object, rule.member);
    else
      keep_media_sample(object, rule.member);
  }

  // Members beside a store of their own name; the map's order is the order of
  // the store members' names.
  std::vector<std::pair<std::string, std::string>> paired;
  for (const auto& [name, value] : object) {
    if (name.size() <= kStoreSuffix.size() || !name.ends_with(kStoreSuffix)) continue;
    std::string member = name.substr(0, name.size() - kStoreSuffix.size());
    if (object.contains(member)) paired.emplace_back(std::move(member), name);
  }
  for (const auto& [member, store] : paired)
    if (store_available(object, store)) keep_first_items(object, member);
}
}  // namespace

void keep_media_item_once(std::unordered_set<std::string>& seen, json::array_t& kept, json&& item) {
  std::string identity;
  if (item.is_object()) {
    for (const char* key : {"source_name", "archive_member", "url", "media_id"}) {
      const auto value = item.find(key);
      if (value == item.end() || !value->is_string()) continue;
      const std::string_view trimmed = text::trim_unicode_whitespace(value->get_ref<const std::string&>());
      if (trimmed.empty()) continue;
      identity = text::ascii_lower(trimmed);
      break;
    }
  }
  if (identity.empty()) identity = json_text(item);
  if (seen.insert(std::move(identity)).second) kept.push_back(std::move(item));
}

void slim_parse_result(json& value) {
  // A work list rather than recursion: a saved project read from a file may
  // nest deeper than the stack would allow.
  std::vector<json*> pending{&value};
  while (!pending.empty()) {
    json& current = *pending.back();
    pending.pop_back();
    if (current.is_array()) {
      for (json& element : current) pending.push_back(&element);
    } else if (current.is_object()) {
      auto& object = current.get_ref<Object&>();
      slim_object(object);
      for (auto& [name, member] : object) pending.push_back(&member);
    }
  }
}

}  // namespace zarvo::backend_runner
