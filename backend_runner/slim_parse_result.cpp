/*
 * Walks a JSON value and has slim_members cut the long arrays of every object it reaches, through
 * an adapter that edits the object in place. An object is cut before its members are queued, so
 * items that were dropped are never visited. The two item tests, identity and profile picture,
 * decide which items a media sample keeps.
 */
#include "backend_runner/slim_parse_result.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/text/utf8.hpp"

namespace zarvo::backend_runner {

namespace {
using Object = json::object_t;

// Must be lower case, as they are searched for in lowered text. A bare "profile_picture.jpg"
// matches none of them: it has no slash before the words and no underscore after them.
constexpr std::string_view kProfilePictureMarkers[] = {"profile_picture_", "/profile_picture", "\\profile_picture",
                                                       "threads_profile_picture_"};

// The built object, as slim_members reads and cuts it.
class BuiltObject {
 public:
  // Holds a reference only, so the object must outlive the adapter.
  explicit BuiltObject(Object& object) : object_(object) {}

  bool contains(const std::string& name) const { return object_.contains(name); }
  // The type checks come before get_ref, which throws when the value is not a text.
  bool store_available(const std::string& name) const {
    const auto store = object_.find(name);
    if (store == object_.end() || !store->second.is_object()) return false;
    const auto path = store->second.find("path");
    return path != store->second.end() && path->is_string() &&
           !text::trim_unicode_whitespace(path->get_ref<const std::string&>()).empty();
  }
  // A copy, so that adding count members later does not disturb a caller that goes through the
  // names.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    out.reserve(object_.size());
    for (const auto& [name, value] : object_) out.push_back(name);
    return out;
  }
  // Throws for a missing member, so callers check contains first. A value that is no array gives
  // nullopt and is then left uncut, even an object with eleven members.
  std::optional<std::size_t> items(const std::string& name) const {
    const json& list = object_.at(name);
    return list.is_array() ? std::optional(list.size()) : std::nullopt;
  }
  template <class Visit>
  void for_each_item(const std::string& name, Visit visit) const {
    for (const json& item : object_.at(name)) visit(item);
  }
  // The indices must be in range and must not repeat: items are moved out, so a second use of an
  // index would find an emptied value.
  void keep_items(const std::string& name, const std::vector<std::size_t>& indices) {
    auto& items = object_.at(name).get_ref<json::array_t&>();
    json::array_t kept;
    kept.reserve(indices.size());
    for (const std::size_t index : indices) kept.push_back(std::move(items[index]));
    items = std::move(kept);
  }
  // A number may be stored as signed or unsigned, so both are accepted. Negative, fractional and
  // text values give nullopt, and the caller then overwrites them instead of comparing.
  std::optional<std::uint64_t> count(const std::string& name) const {
    const auto found = object_.find(name);
    if (found == object_.end()) return std::nullopt;
    if (found->second.is_number_unsigned()) return found->second.get<std::uint64_t>();
    if (found->second.is_number_integer() && found->second.get<std::int64_t>() >= 0)
      return static_cast<std::uint64_t>(found->second.get<std::int64_t>());
    return std::nullopt;
  }
  void set_count(const std::string& name, std::uint64_t count) { object_[name] = count; }

 private:
  Object& object_;
};
}  // namespace

// All four keys share one space of identities: {"url":"x"} and {"media_id":" X"} both give "x" and
// count as the same item. An item with no usable key falls back to its JSON text, which keeps 7
// and "7" apart.
std::string media_item_identity(const json& item) {
  if (item.is_object()) {
    for (const char* key : {"source_name", "archive_member", "url", "media_id"}) {
      const auto value = item.find(key);
      if (value == item.end() || !value->is_string()) continue;
      const std::string_view trimmed = text::trim_unicode_whitespace(value->get_ref<const std::string&>());
      if (!trimmed.empty()) return text::ascii_lower(trimmed);
    }
  }
  return json_text(item);
}

bool is_profile_picture(const json& item) {
  if (!item.is_object()) return false;
  std::string joined;
  for (const char* key : {"archive_member", "source_name", "url"}) {
    const auto value = item.find(key);
    if (value == item.end() || !value->is_string()) continue;
    // The blank stops a marker from forming across two members: "a/" and "profile_picture.jpg"
    // join to "a/ profile_picture.jpg", which does not match.
    if (!joined.empty()) joined += ' ';
    joined += value->get_ref<const std::string&>();
  }
  joined = text::ascii_lower(joined);
  return std::any_of(std::begin(kProfilePictureMarkers), std::end(kProfilePictureMarkers),
                     [&](std::string_view marker) { return joined.find(marker) != std::string::npos; });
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
      BuiltObject built(object);
      // Must come before the member pointers are taken: cutting replaces an array's items, and
      // pointers to the old ones would dangle.
      slim_members(built);
      for (auto& [name, member] : object) pending.push_back(&member);
    }
  }
}

}  // namespace zarvo::backend_runner
