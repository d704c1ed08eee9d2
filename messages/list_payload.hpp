#pragma once
// The lighter form in which every reply lists a message: without the bulky
// evidence members, with long participant lists cut, and with the message's
// place in its store under "_store_index", which the front end sends back to
// ask for the messages around it.
#include <cstdint>
#include <string>
#include <string_view>

namespace zarvo::messages {

struct ListForm {
  std::string text;
  // False when the stored text is no JSON value and `text` is that text
  // unchanged.
  bool is_json = true;
};

// Compact JSON with the object members in ascending byte order. A value that
// is not an object is only re-written compactly. Bytes that are not UTF-8
// read as U+FFFD, so such a message still lists as the object it is. Never
// fails.
ListForm slim_message_for_list(std::string_view message, std::uint64_t store_index);

// Appends the list form as one element of a reply's JSON list: JSON as it is,
// byte for byte, and any other stored text as a JSON string, so that a broken
// message can never break or reshape the reply around it.
void append_list_entry(std::string& reply, const ListForm& form);

}  // namespace zarvo::messages
