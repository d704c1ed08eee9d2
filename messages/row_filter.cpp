/*
 * Decides whether one line of a JSON-lines store passes a message filter. A RowFilter prepares the
 * search and the member texts once, then wraps each line in a Row that the tests share, so the
 * JSON is parsed when a test first asks for it. Thread, author and plain dates are looked up in
 * the raw or lower-cased text; the other members mostly read the parsed value. An unset member
 * passes without touching the line, which is why an empty filter accepts text that is not JSON.
 */
#include "messages/row_filter.hpp"

#include <algorithm>
#include <optional>

#include "messages/call_event.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"
#include "platform/time/sent_sort.hpp"

namespace zarvo::messages {

namespace {

// The line read as JSON on first need and then kept, so that a line is
// parsed at most once whatever number of members look into it.
class Row {
 public:
  // Keeps a view, not a copy, so the line's text must outlive the Row.
  explicit Row(std::string_view text) : text_(text) {}
  std::string_view text() const { return text_; }
  // Null when the line is not JSON.
  const json* value() {
    if (!parsed_) parsed_ = parse_json(text_);
    return *parsed_ ? &**parsed_ : nullptr;
  }

 private:
  std::string_view text_;
  // The outer optional is empty until the first parse; the inner one is empty when that parse
  // failed. A broken line is thus remembered too and not parsed again.
  std::optional<std::optional<json>> parsed_;
};

// With both lists empty the line passes unparsed. Otherwise one included entry must hit, and no
// excluded entry may, so an exclusion wins over an inclusion.
bool category_matches(Row& row, const std::vector<std::string>& included, const std::vector<std::string>& excluded) {
  if (included.empty() && excluded.empty()) return true;
  const json* value = row.value();
  if (!value) return false;
  const std::string artifact_type(json_string_member(*value, "artifact_type").value_or("message"));
  // A member that is not a string counts as absent: with "category":5 and
  // "activity_category":"Reactions" the section is Reactions.
  std::string section(
      json_string_member(*value, "source_section")
          .value_or(json_string_member(*value, "category")
                        .value_or(json_string_member(*value, "activity_category").value_or("Messages"))));
  const bool call = artifact_type == "call" || section == "Calls" ||
                    meta_call_event_text(json_string_member(*value, "platform").value_or(""),
                                         json_string_member(*value, "body").value_or(""));
  // A call is no message even when its type says so, and a type such as "like" is neither. So a
  // like without a section does not hit "Messages", although its section defaults to that word.
  const bool message = !call && (artifact_type == "message" || artifact_type == "reported_message" ||
                                 artifact_type == "disappearing_message");
  const auto hits = [&](const std::string& element) {
    if (element == "Messages" || element == "__messages__") return message;
    if (element == "Calls") return call;
    return element == section;
  };
  // The check for an empty list is needed because none_of is true for an empty range and would
  // reject the line.
  if (!included.empty() && std::none_of(included.begin(), included.end(), hits)) return false;
  return std::none_of(excluded.begin(), excluded.end(), hits);
}

bool content_missing(Row& row) {
  // A cheap text search spares most parsing: a line without the quoted name cannot pass for
  // missing here.
  if (row.text().find("\"content_missing\"") == std::string_view::npos) return false;
  const json* value = row.value();
  if (!value || !value->is_object()) return false;
  auto it = value->find("content_missing");
  // The type is checked first because get<bool> throws on a number or a string.
  return it != value->end() && it->is_boolean() && it->get<bool>();
}

bool is_messages_app(std::string_view app) {
  const std::string folded = text::ascii_lower(app);
  return folded == "messages" || folded == "apple messages";
}

bool app_matches(Row& row, std::string_view app) {
  if (app.empty()) return true;
  const json* value = row.value();
  if (!value) return false;
  const std::string row_app(json_string_member(*value, "app").value_or(""));
  // Either name in the filter accepts either name on the line, so "Messages" finds "Apple
  // Messages" and the reverse.
  if (is_messages_app(app)) return is_messages_app(row_app);
  return text::ascii_lower(row_app) == text::ascii_lower(app);
}

// The line's recorded direction is trimmed and folded, so " Outgoing " counts as outgoing;
// `direction` itself is compared as given. A recorded word other than the three known ones is
// passed over and the author decides.
bool direction_matches(Row& row, std::string_view direction, const IdentityTokens& targets) {
  if (direction.empty() || direction == "all") return true;
  const json* value = row.value();
  if (!value) return direction != "outgoing";
  if (auto recorded = json_string_member(*value, "direction")) {
    const std::string folded = text::ascii_lower(text::trim_unicode_whitespace(*recorded));
    if (folded == "unrecorded") return false;
    if (folded == "incoming" || folded == "outgoing") return folded == direction;
  }
  return author_matches_direction(json_string_member(*value, "author").value_or(""), direction, targets);
}

// `"name":"value"` as written, without white space.
std::string member_text(std::string_view name, std::string_view value) {
  std::string out;
  out.reserve(name.size() + value.size() + 5);
  out += '"';
  out += name;
  out += "\":\"";
  out += value;
  out += '"';
  return out;
}

// The first 10 bytes of the first `"sent":"` piece of the lower-cased line,
// when they end on a character boundary.
std::optional<std::string_view> row_date(std::string_view lowered) {
  constexpr std::string_view kSent = "\"sent\":\"";
  const auto at = lowered.find(kSent);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view piece = lowered.substr(at + kSent.size());
  // Stops at a second `"sent":"`, so that the ten bytes cannot run into the next one. From
  // "2024-05-01t00:30:00z" this leaves 2024-05-01.
  piece = piece.substr(0, piece.find(kSent));
  if (piece.size() < 10 || text::utf8_head_bytes(piece, 10).size() != 10) return std::nullopt;
  return piece.substr(0, 10);
}

// A date alone is compared with the line's date, as a SQLite store compares
// it with its sent date. A longer bound (a date and a time) is compared with
// the sort key of the message's `sent`, as a SQLite store compares it with
// its sort key: the date alone would drop the whole first day of a lower
// bound and let the whole last day of an upper bound through.
bool dates_match(Row& row, const std::string& lowered, std::string_view from, std::string_view to) {
  std::optional<std::string> key;
  const auto sort_key = [&]() -> const std::string& {
    if (!key) {
      const json* value = row.value();
      key = time::sent_sort_key(value ? json_string_member(*value, "sent").value_or("") : "");
    }
    return *key;
  };
  // An empty key and "!" both mean no usable date. They sort before digits, so without this test
  // an undated line would pass any upper bound that has a time.
  const auto dated = [&](const std::string& k) { return !k.empty() && k != "!"; };
  const std::optional<std::string_view> date = row_date(lowered);
  if (!from.empty()) {
    // Both bounds are inclusive, and plain string comparison works because the text runs from year
    // to second. From 2024-05-01T12:00:00, a message sent at 13:00 with offset +02:00 fails, as
    // its key is compared in UTC.
    if (from.size() > 10 ? !dated(sort_key()) || sort_key() < from : !date || *date < from) return false;
  }
  if (!to.empty()) {
    if (to.size() > 10 ? !dated(sort_key()) || sort_key() > to : !date || *date > to) return false;
  }
  return true;
}

}  // namespace

// The author text is searched for in a lower-cased line but is not lowered here, so the filter
// must bring its author in lower case already. The thread text keeps its case, as it is searched
// for in the raw line.
RowFilter::RowFilter(const NormalisedMessageFilter& filter)
    : filter_(filter),
      search_(compile_search(filter.search)),
      thread_member_(member_text("thread_id", filter.thread_id)),
      author_member_(member_text("author", filter.author)) {}

bool RowFilter::matches(std::string_view text) const {
  const NormalisedMessageFilter& f = filter_;
  Row row(text);
  if (!category_matches(row, f.included_categories, f.excluded_sections)) return false;
  if (f.hide_content_missing && content_missing(row)) return false;
  if (!f.search.empty() && !payload_matches_search(text, search_)) return false;
  if (!app_matches(row, f.app)) return false;
  if (!f.thread_id.empty() && text.find(thread_member_) == std::string_view::npos) return false;
  if (!f.author.empty() || !f.from_date.empty() || !f.to_date.empty()) {
    // The lower-cased copy is made once, for author and dates together, and not at all when
    // neither is set.
    const std::string lowered = text::ascii_lower(text);
    if (!f.author.empty() && lowered.find(author_member_) == std::string::npos) return false;
    if ((!f.from_date.empty() || !f.to_date.empty()) && !dates_match(row, lowered, f.from_date, f.to_date))
      return false;
  }
  return direction_matches(row, f.direction, f.target_tokens);
}

// Prepares the whole filter for a single line; for many lines one RowFilter kept across them saves
// that work.
bool message_row_matches_filter(std::string_view text, const NormalisedMessageFilter& filter) {
  return RowFilter(filter).matches(text);
}

// This and the three functions below each wrap the line in a Row of their own, so calling several
// on one line may parse it several times.
bool message_category_matches(std::string_view text, const std::vector<std::string>& included,
                              const std::vector<std::string>& excluded) {
  Row row(text);
  return category_matches(row, included, excluded);
}

bool payload_content_missing(std::string_view text) {
  Row row(text);
  return content_missing(row);
}

bool message_app_matches(std::string_view text, std::string_view app) {
  Row row(text);
  return app_matches(row, app);
}

bool message_direction_matches(std::string_view text, std::string_view direction, const IdentityTokens& targets) {
  Row row(text);
  return direction_matches(row, direction, targets);
}

}  // namespace zarvo::messages
