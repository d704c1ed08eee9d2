/*
 * Reads relocations from JSON, maps a path through the best-fitting one, and holds the
 * process-wide list. Mapping is plain work on path components over a list the caller passes in,
 * and takes no lock. The shared list is touched under its mutex alone: a writer swaps a new one
 * in, a reader copies it out.
 */
#include "sources/relocations.hpp"

#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/text/path_text.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::sources {

namespace {

// `name` is there for the error: {"from":"a","to":5} is reported as a wrong type for `to`.
std::string text_member(const json& value, const char* name) {
  if (!value.is_string()) {
    throw std::invalid_argument(
        fmt::format("invalid type for `{}`: {}, expected a string", name, json_type_description(value)));
  }
  return value.get<std::string>();
}

struct ListSlot {
  std::mutex lock;
  std::vector<SourceRelocation> list;
};

// Built on first use, which C++ makes safe across threads, so there is no dependence on the order
// in which globals are initialized.
ListSlot& slot() {
  static ListSlot instance;
  return instance;
}

}  // namespace

void from_json(const json& value, SourceRelocation& relocation) {
  if (value.is_array()) {
    if (value.size() != 2) {
      throw std::invalid_argument(fmt::format("invalid length {}, expected a pair [from, to]", value.size()));
    }
    relocation = {text_member(value[0], "from"), text_member(value[1], "to")};
    return;
  }
  if (!value.is_object()) {
    throw std::invalid_argument(
        fmt::format("invalid type: {}, expected a relocation {{from, to}}", json_type_description(value)));
  }
  for (const char* key : {"from", "to"}) {
    if (!value.contains(key)) throw std::invalid_argument(fmt::format("missing field `{}`", key));
  }
  relocation = {text_member(value.at("from"), "from"), text_member(value.at("to"), "to")};
}

std::optional<std::string> relocate_source_path(std::string_view path, std::span<const SourceRelocation> relocations) {
  const text::PathComponents target = text::split_path_text(text::trim_unicode_whitespace(path));
  const SourceRelocation* best = nullptr;
  std::size_t best_count = 0;
  for (const SourceRelocation& relocation : relocations) {
    const text::PathComponents from = text::split_path_text(text::trim_unicode_whitespace(relocation.from));
    const std::size_t count = from.parts.size();
    // A `from` without components would otherwise fit every path. The roots must agree too:
    // "home/a" does not apply to "/home/a/x".
    if (count == 0 || count > target.parts.size() || from.root != target.root) continue;
    bool applies = true;
    for (std::size_t i = 0; i < count && applies; ++i) {
      applies = text::ascii_equal_ignoring_case(from.parts[i], target.parts[i]);
    }
    // The strict comparison is what leaves an equally long match to the entry listed first.
    if (applies && count > best_count) {
      best = &relocation;
      best_count = count;
    }
  }
  if (!best) return std::nullopt;

  const text::PathComponents to = text::split_path_text(text::trim_unicode_whitespace(best->to));
  // These are views into best->to and `path`; join_path_text turns them into a string of its own.
  // With "/a" moved to "/c", the path "/a/b" loses one component and becomes c plus b, "/c/b".
  std::vector<std::string_view> parts = to.parts;
  parts.insert(parts.end(), target.parts.begin() + static_cast<std::ptrdiff_t>(best_count), target.parts.end());
  std::string mapped = text::join_path_text(to.root, parts);
  // A bare drive names the drive's current folder; its root is meant.
  if (mapped.size() == 2 && mapped[1] == ':') mapped += '/';
  return mapped;
}

void set_source_relocations(std::vector<SourceRelocation> relocations) {
  ListSlot& s = slot();
  {
    const std::lock_guard guard(s.lock);
    s.list.swap(relocations);
  }
  // The old list is released here, outside the lock.
}

std::vector<SourceRelocation> source_relocations_snapshot() {
  ListSlot& s = slot();
  const std::lock_guard guard(s.lock);
  // The copy is made before the guard is released.
  return s.list;
}

}  // namespace zarvo::sources
