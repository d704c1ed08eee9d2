#pragma once
// The place of a message, or of a point in time, in the reader's list while
// some of its filters are set: the number of dated rows of the narrowed list
// that come before it. Replies as in message_positions.hpp.
#include <string>

#include "messages/message_positions.hpp"

namespace zarvo::messages {

// The filters the reader narrows its list by; texts trimmed by the caller or
// not, they are trimmed here.
struct ListNarrowing {
  std::string app = {}, thread_id = {}, author = {};
  bool hide_content_missing = false;
};

struct FilteredIdentityRequest {
  std::string path;
  MessageIdentity target;  // its thread is the target's own, used only to find it
  bool reverse = false;
  ListNarrowing narrowing = {};  // the author is the reader's party filter
  std::string from_date = {}, to_date = {};
};

// An undated target, or one outside the date range, has no place. The other
// filters narrow only the rows counted: a target they exclude is still
// placed where it would stand among them.
PositionReply read_filtered_position_by_identity(const FilteredIdentityRequest& request);

struct FilteredTimestampRequest {
  std::string path;
  std::string sent;
  bool reverse = false;
  ListNarrowing narrowing = {};
};

PositionReply read_filtered_position_by_timestamp(const FilteredTimestampRequest& request);

}  // namespace zarvo::messages
