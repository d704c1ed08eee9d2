#include "messages/call_event.hpp"

#include <array>

#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::messages {

namespace {

constexpr std::array<std::string_view, 6> kFixedTexts = {
    "video chat ended",          "audio call ended",        "you started a video chat",
    "you started an audio call", "you missed a video chat", "you missed an audio call",
};

bool is_user_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool started_by_user(std::string_view body, std::string_view ending) {
  return body.ends_with(ending) && is_user_name(body.substr(0, body.size() - ending.size()));
}

}  // namespace

bool meta_call_event_text(std::string_view platform, std::string_view body) {
  const std::string p = text::ascii_lower(platform);
  if (p != "meta" && p != "threads" && p != "facebook" && p != "instagram") return false;
  const std::string b = text::ascii_lower(text::trim_unicode_whitespace(body));
  for (std::string_view fixed : kFixedTexts)
    if (b == fixed) return true;
  return started_by_user(b, " started a video chat") || started_by_user(b, " started an audio call");
}

bool payload_is_meta_call_event(std::string_view payload) {
  const auto members = read_top_level_texts(payload, {"platform", "body"});
  if (!members || !members->is_object || members->wrong_type) return false;
  return meta_call_event_text(members->values[0], members->values[1]);
}

std::expected<void, std::string> register_meta_call_event(stores::sqlite::Connection& db) {
  auto made = db.create_scalar_function(
      "zarvo_meta_call_event", 1,
      [](stores::sqlite::FunctionCall& call) {
        if (call.arg_type(0) != SQLITE_TEXT) return call.result_error("zarvo_meta_call_event: argument 1 is not text");
        std::string storage;
        const std::string_view payload = text::utf8_lossy_view(call.arg_text(0), storage);
        call.result_int64(payload_is_meta_call_event(payload) ? 1 : 0);
      },
      SQLITE_DETERMINISTIC);
  if (!made) return std::unexpected(made.error().message);
  return {};
}

}  // namespace zarvo::messages
