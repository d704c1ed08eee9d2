#pragma once
// Reading an Instagram profile page's text: never parsed as a document, only
// its meta tags and fixed marker texts, so a page whose layout changes gives
// empty fields rather than an error.
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"

namespace zarvo::providers {

struct InstagramProfilePage {
  std::string username;
  std::string full_name;
  std::string biography;
  std::string follower_count;  // as the page writes it ("1,234", "1.2M"), spaces removed
  std::string following_count;
  std::string media_count;
  std::string profile_pic_url;  // only an https address
};

// The page read for the profile of `handle` (the handle the redirect named).
InstagramProfilePage read_instagram_profile_page(std::string_view page, std::string_view handle);

// The entity-decoded content of the first meta tag whose property or name is
// `key` (ASCII letter case aside) and that has a content attribute.
std::optional<std::string> find_meta_content(std::string_view page, std::string_view key);

// &lt; &gt; &amp; &quot; &apos; &nbsp; (a plain space) and numeric entities
// replaced in one pass; a numeric entity that names no Unicode scalar value,
// and any other name, stays as written.
std::string decode_html_entities(std::string_view text);

// The count that stands before `word` (or its plural) in `text`, its spaces
// removed; empty when there is none.
std::string count_before_word(std::string_view text, std::string_view word);

// Whether the page says it is the profile of `profile_id`.
bool page_mentions_profile_id(std::string_view page, std::string_view profile_id);
// Whether the page is one a signed-in visitor gets.
bool page_shows_signed_in_viewer(std::string_view page);

// {"source":"Instagram profile page","user":{...}}: every member a string,
// "pk" and "id" the requested ID as entered.
json instagram_profile_json(std::string_view profile_id, const InstagramProfilePage& page);

}  // namespace zarvo::providers
