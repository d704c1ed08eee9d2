#pragma once
// A project text of any size brought to its stored form (slimmed, its stores
// pointed at their copies, compact, the members of every object in ascending
// byte order) from its spooled text, never built whole: a value of up to
// 1 MiB of text is built, slimmed and written as the built project would be;
// a larger one is read member by member (an object) or item by item (an
// array) from the text, each part treated alike, so the written text is the
// built project's byte for byte.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "backend_runner/staged_json_output.hpp"
#include "platform/json/json.hpp"
#include "projects/store_copies.hpp"
#include "projects/text_uploads.hpp"

namespace zarvo::projects {

// Reads the whole text as JSON (the same reader, so the same words, as
// parsing it): its error text, or whether its outermost value is an object.
std::expected<bool, std::string> read_is_json_object(const SpooledText& text);

// The project's top-level members as the save and the read handle them.
class StoredProject {
 public:
  // Slimmed as a save and a read's reply are, or as written (for writing a
  // read project back with its stores re-pointed).
  enum class Form { kSlimmed, kAsWritten };

  // `text` must be JSON whose outermost value is an object.
  explicit StoredProject(const SpooledText& text, Form form = Form::kSlimmed);
  ~StoredProject();

  // The member built (and slimmed), or nothing when it is not there. A member
  // taken here is walked and written as it then is (for "metadata" and
  // "communicationBookmarks", which the save reads and changes); the pointer
  // lives as long as this object.
  std::optional<json*> take_member(const std::string& name);

  // Points every store the project names (copies them, for a save), in the
  // order the built project's walk meets them, taken members too. The first
  // failure ends it; copies made until then stay.
  std::expected<void, std::string> copy_stores(StoreReferences& references);

  // Writes the stored form, with `replaced` members in place of (or beside)
  // the text's own, and the stores pointed as `references` pointed them.
  // Answers the bytes written.
  std::expected<std::uint64_t, std::string> write(std::shared_ptr<backend_runner::StagedJsonOutput> output,
                                                  StoreReferences& references,
                                                  const std::map<std::string, json>& replaced);

  // The stored form as one text, the stores pointed as `references` pointed
  // them. A text that grows past `limit` bytes is given up there, unfinished
  // and unread beyond, with the failure `too_long` makes of the bytes reached.
  std::expected<std::string, std::string> text(StoreReferences& references, std::uint64_t limit,
                                               const std::function<std::string(std::uint64_t)>& too_long);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zarvo::projects
