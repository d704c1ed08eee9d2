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

// The project's top-level members as the save handles them.
class StoredProject {
 public:
  // `text` must be JSON whose outermost value is an object.
  explicit StoredProject(const SpooledText& text);
  ~StoredProject();

  // The member built and slimmed, or nothing when it is not there. A member
  // taken here is walked and written as it then is (for "metadata" and
  // "communicationBookmarks", which the save reads and changes); the pointer
  // lives as long as this object.
  std::optional<json*> take_member(const std::string& name);

  // Copies every store the slimmed project names, in the order the built
  // project's walk meets them, pointing taken members at their copies. The
  // first failure ends it; copies made until then stay.
  std::expected<void, std::string> copy_stores(CaseStoreCopier& copier);

  // Writes the stored form, with `replaced` members in place of (or beside)
  // the text's own, and the stores the copier copied pointed at their copies.
  // Answers the bytes written.
  std::expected<std::uint64_t, std::string> write(std::shared_ptr<backend_runner::StagedJsonOutput> output,
                                                  CaseStoreCopier& copier,
                                                  const std::map<std::string, json>& replaced);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zarvo::projects
