/*
 * Turns a stored message into the smaller form shown in a list and adds it to a reply. Objects get
 * their store index, lose the heavy members and have long participant lists cut; other JSON values
 * pass through, and text that does not parse is kept as text.
 */
#include "messages/list_payload.hpp"

#include <algorithm>
#include <array>

#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::messages {

namespace {

constexpr std::array<const char*, 5> kHeavyMembers = {"source_records", "raw_fields", "conversation_evidence",
                                                      "evidence_sources", "participant_details"};
constexpr std::size_t kListedParticipants = 25;

// Writing a value back is recursive; nesting beyond this is not a message
// and stays as stored.
constexpr std::size_t kMaxDepth = 512;

void cut_participants(json& message) {
  auto participants = message.find("participants");
  if (participants == message.end() || !participants->is_array() || participants->size() <= kListedParticipants) return;
  std::uint64_t count = participants->size();
  // The larger count wins: 40 participants with a stated 100 give 100, with a stated 3 give 40.
  if (auto stated = message.find("participant_count"); stated != message.end() && stated->is_number_unsigned())
    count = std::max(count, stated->get<std::uint64_t>());
  participants->erase(participants->begin() + kListedParticipants, participants->end());
  message["participant_count"] = count;
  message["participants_truncated"] = true;
}

}  // namespace

ListForm slim_message_for_list(std::string_view stored, std::uint64_t store_index) {
  // Declared out here because `message` may point into it.
  std::string storage;
  const std::string_view message = text::utf8_lossy_view(stored, storage);
  auto value = parse_json(message, kMaxDepth);
  if (!value) return {std::string(message), false};
  if (value->is_object()) {
    (*value)["_store_index"] = store_index;
    for (const char* key : kHeavyMembers) value->erase(key);
    cut_participants(*value);
  }
  return {json_text(*value), true};
}

void append_list_entry(std::string& reply, const ListForm& form) {
  // Text that is no JSON goes in as a quoted string, which keeps the reply valid JSON.
  reply += form.is_json ? form.text : json_text(json(form.text));
}

}  // namespace zarvo::messages
