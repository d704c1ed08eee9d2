/*
 * Pulls profile fields out of the text of an Instagram page with regular expressions, then shapes
 * them into JSON. Whole-page reading checks once that the text is UTF-8, then walks it tag by tag
 * for one key at a time, decoding entities in the content it finds. The title gives the name, the
 * descriptions give the counts and the biography, and a field that matches nothing stays empty.
 * Separate plain text searches answer whose page it is and whether a signed-in visitor got it.
 * Nothing is shared between calls except the compiled patterns.
 */
#include "providers/instagram_profile_page/page.hpp"

#include <charconv>
#include <cstdint>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/text/regex.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::providers {

namespace {

// Compiled at first use, once for every caller (a function-local static is
// initialised thread-safely), and only read afterwards.
const text::Regex& meta_tag_pattern() {
  // The tag ends at the first ">", even one inside a quoted value, so attributes after such a
  // value are not seen.
  static const text::Regex pattern(R"re((?is)<meta\b[^>]*>)re");
  return pattern;
}
const text::Regex& attribute_pattern() {
  // Group 1 is the attribute's name and group 2 its raw value. Only double-quoted values match.
  static const text::Regex pattern(R"re((?is)\b(property|name|content)\s*=\s*"([^"]*)")re");
  return pattern;
}
const text::Regex& entity_pattern() {
  static const text::Regex pattern(R"re(&(#[0-9]+|#[xX][0-9a-fA-F]+|amp|quot|apos|lt|gt|nbsp);)re");
  return pattern;
}
const text::Regex& title_pattern() {
  // The lazy first group stops at the first "(@handle)": "Jane Doe (@JaneD) • Instagram photos"
  // gives "Jane Doe" and "JaneD".
  static const text::Regex pattern(R"re(^(.*?)\s*\(@([A-Za-z0-9._]+)\))re");
  return pattern;
}
const text::Regex& biography_pattern() {
  // The greedy group runs to the last quote, so quotes inside the biography stay in it. That quote
  // must end the text, white space aside, or nothing matches.
  static const text::Regex pattern(R"re((?s) on Instagram: "(.*)"\s*$)re");
  return pattern;
}

// Ends inside the opened "data" object, so a viewer entry followed by an empty {} does not match.
constexpr std::string_view kSignedInViewerMarker = R"("PolarisViewer",[],{"data":{)";

std::optional<std::string> named_entity(std::string_view name) {
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "amp") return "&";
  if (name == "quot") return "\"";
  if (name == "apos") return "'";
  if (name == "nbsp") return " ";
  return std::nullopt;
}

// The character a numeric entity ("#65", "#x41") names, when it names a
// Unicode scalar value and its digits fit 32 bits.
std::optional<std::string> numeric_entity(std::string_view body) {
  body.remove_prefix(1);  // '#'
  int base = 10;
  if (!body.empty() && (body[0] == 'x' || body[0] == 'X')) {
    base = 16;
    body.remove_prefix(1);
  }
  std::uint32_t code = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), code, base);
  // Digits too large for 32 bits, as in "#99999999999", come back as an error here; the end check
  // insists that the whole body was a number.
  if (error != std::errc() || end != body.data() + body.size()) return std::nullopt;
  // Surrogates are refused because UTF-8 cannot carry them: 55296 is 0xD800 and stays as written,
  // while 0xE000 is decoded.
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  std::string out;
  text::append_utf8(out, static_cast<char32_t>(code));
  return out;
}

// The next match in a text already checked to be UTF-8, so that walking a
// large page match by match checks it once rather than at every step.
std::optional<text::Regex::Match> next_in_valid(const text::Regex& pattern, std::string_view text, std::size_t from) {
  std::size_t limit_hits = 0;
  return pattern.search_valid_past_limits(text, from, limit_hits);
}

std::string without_spaces(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

// find_meta_content on a page already checked to be UTF-8: a page is read
// for several keys, and checking it again for each would take longer than
// the reading.
std::optional<std::string> meta_content_in_valid(std::string_view page, std::string_view key) {
  for (auto tag_match = next_in_valid(meta_tag_pattern(), page, 0); tag_match;
       tag_match = next_in_valid(meta_tag_pattern(), page, tag_match->end())) {
    const std::string_view tag = page.substr(tag_match->start(), tag_match->end() - tag_match->start());
    // Both are reset for each tag, so key and content must come from the same tag, though in
    // either order.
    bool key_seen = false;
    std::optional<std::string> content;
    for (auto attribute = next_in_valid(attribute_pattern(), tag, 0); attribute;
         attribute = next_in_valid(attribute_pattern(), tag, attribute->end())) {
      const std::string name = text::ascii_lower(attribute->group(tag, 1));
      const std::string_view value = attribute->group(tag, 2);
      if (name == "content")
        content = decode_html_entities(value);
      else if (text::ascii_equal_ignoring_case(value, key))
        key_seen = true;
    }
    // A tag with the key but no content is passed over and the search goes on. An empty content
    // attribute counts as found and gives an empty string.
    if (key_seen && content) return content;
  }
  return std::nullopt;
}

}  // namespace

std::string decode_html_entities(std::string_view text) {
  // The match walk below needs valid UTF-8, so other text is handed back unchanged.
  if (!text::is_valid_utf8(text)) return std::string(text);
  std::string out;
  std::size_t copied = 0;
  for (auto match = next_in_valid(entity_pattern(), text, 0); match;
       match = next_in_valid(entity_pattern(), text, match->end())) {
    const std::string_view body = match->group(text, 1);
    const auto replacement = body.starts_with('#') ? numeric_entity(body) : named_entity(body);
    // Leaving `copied` where it is makes the next append carry this entity over as written.
    if (!replacement) continue;
    // For "Tom &amp; Jerry" the match spans 4 to 9: "Tom " is appended, then "&", and copying
    // resumes at 9. Output is not scanned again, so "&amp;lt;" ends as "&lt;".
    out.append(text.substr(copied, match->start() - copied));
    out += *replacement;
    copied = match->end();
  }
  out.append(text.substr(copied));
  return out;
}

std::optional<std::string> find_meta_content(std::string_view page, std::string_view key) {
  if (!text::is_valid_utf8(page)) return std::nullopt;
  return meta_content_in_valid(page, key);
}

std::string count_before_word(std::string_view text, std::string_view word) {
  try {
    // The word is inserted as pattern text, not escaped, and the pattern is compiled on each call.
    // In "12.5 K followers" the group takes "12.5 K", which becomes "12.5K". fmt reads this text
    // too, so a literal brace in it would have to be doubled.
    const text::Regex pattern(fmt::format(R"re((?i)([0-9][0-9.,]*\s?[KMB]?)\s+{}s?\b)re", word));
    const auto match = pattern.search(text);
    return match ? without_spaces(match->group(text, 1)) : std::string();
  } catch (const std::logic_error&) {
    return {};  // a word that makes no pattern has no count
  }
}

InstagramProfilePage read_instagram_profile_page(std::string_view page, std::string_view handle) {
  InstagramProfilePage out;
  out.username = std::string(handle);
  if (!text::is_valid_utf8(page)) return out;  // no pattern matches in such a text
  const auto meta = [page](std::string_view key) { return meta_content_in_valid(page, key); };

  const std::string title = meta("og:title").value_or("");
  if (const auto match = title_pattern().search(title)) {
    const std::string_view named = match->group(title, 2);
    // A title naming another handle sets neither field. On a match the page's own letter case
    // replaces that of the handle passed in.
    if (text::ascii_equal_ignoring_case(named, handle)) {
      out.username = std::string(named);
      out.full_name = std::string(text::trim_unicode_whitespace(match->group(title, 1)));
    }
  }

  const auto description = meta("description");
  // "description" stands in only when the page has no og:description at all; an empty one is used
  // as it is.
  const std::string counts = meta("og:description").value_or(description.value_or(""));
  out.follower_count = count_before_word(counts, "Follower");
  out.following_count = count_before_word(counts, "Following");
  out.media_count = count_before_word(counts, "Post");

  // The biography is looked for in "description" alone, never in og:description.
  if (description) {
    if (const auto match = biography_pattern().search(*description))
      out.biography = std::string(text::trim_unicode_whitespace(match->group(*description, 1)));
  }

  if (auto image = meta("og:image"); image && image->starts_with("https://")) out.profile_pic_url = std::move(*image);
  return out;
}

bool page_mentions_profile_id(std::string_view page, std::string_view profile_id) {
  // The closing quote is part of the marker, so ID 123 is not found in "1234".
  return page.find(fmt::format(R"("profile_id":"{}")", profile_id)) != std::string_view::npos ||
         page.find(fmt::format(R"("page_id":"profilePage_{}")", profile_id)) != std::string_view::npos;
}

bool page_shows_signed_in_viewer(std::string_view page) {
  return page.find(kSignedInViewerMarker) != std::string_view::npos;
}

json instagram_profile_json(std::string_view profile_id, const InstagramProfilePage& page) {
  const json user{{"pk", profile_id},
                  {"id", profile_id},
                  {"username", page.username},
                  {"full_name", page.full_name},
                  {"biography", page.biography},
                  {"profile_pic_url", page.profile_pic_url},
                  {"follower_count", page.follower_count},
                  {"following_count", page.following_count},
                  {"media_count", page.media_count}};
  return json{{"source", "Instagram profile page"}, {"user", user}};
}

}  // namespace zarvo::providers
