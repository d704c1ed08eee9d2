/*
 * Checks the page reader against small hand-written pages and strings, without network or files.
 * Table-driven cases cover entity decoding and counts, and built meta tags cover the lookup order
 * and the assembled profile. The expected values also pin down what is deliberately left unread,
 * such as single-quoted attributes and titles naming another handle.
 */
#include "providers/instagram_profile_page/page.hpp"

#include <gtest/gtest.h>

namespace zarvo::providers {
namespace {

// Nothing is escaped here, so a quote inside `content` has to be written as &quot; or it would end
// the attribute early.
std::string meta(std::string_view attribute, std::string_view key, std::string_view content) {
  return "<meta " + std::string(attribute) + "=\"" + std::string(key) + "\" content=\"" + std::string(content) +
         "\">\n";
}

TEST(InstagramPage, EntitiesAreDecodedInOnePass) {
  // The numbers sit on the edges of what is decoded: 55296 is 0xD800, the first surrogate, 0xDFFF
  // the last, 0xE000 the first value after them, and 0x110000 one past the highest code point.
  // &AMP; stays because entity names are matched with their letter case.
  const struct {
    const char* text;
    const char* decoded;
  } cases[] = {
      {"Tom &amp; Jerry &#x1F600; &#55296;", "Tom & Jerry \xF0\x9F\x98\x80 &#55296;"},
      {"&amp;lt; &lt;&gt;&quot;&apos;", "&lt; <>\"'"},
      {"a&nbsp;b", "a b"},
      {"&#65;&#X42;&#x63;", "ABc"},
      {"&AMP; &copy; &#x110000; &#99999999999;", "&AMP; &copy; &#x110000; &#99999999999;"},
      {"&#xDFFF;&#xE000;", "&#xDFFF;\xEE\x80\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_html_entities(c.text), c.decoded) << c.text;
}

TEST(InstagramPage, MetaTagsAreFoundByPropertyOrNameInAnyCase) {
  // Two tags carry og:title, and the first description tag has no content, so the page tests both
  // "first wins" and "skip and go on".
  const std::string page = "<META PROPERTY=\"OG:TITLE\" content=\"first\">" + meta("name", "og:title", "second") +
                           "<meta name=\"description\"><meta content=\"later &amp; used\" name=\"description\">" +
                           "<meta property='og:image' content='https://single'>" +
                           "<meta property=\"og:url\" data=\"a>b\" content=\"cut\">";
  EXPECT_EQ(find_meta_content(page, "og:title"), "first");
  EXPECT_EQ(find_meta_content(page, "description"), "later & used");
  EXPECT_EQ(find_meta_content(page, "og:image"), std::nullopt);  // single quotes are not read
  EXPECT_EQ(find_meta_content(page, "og:url"), std::nullopt);    // the tag ends at the ">" in the value
  EXPECT_EQ(find_meta_content(page, "og:missing"), std::nullopt);
}

TEST(InstagramPage, CountsStandBeforeTheirWords) {
  // "3 Following" gives no "Follower" count because the words part at their seventh letter. The
  // "12.5 K" row shows the inner space being dropped and letter case being ignored.
  const struct {
    const char* text;
    const char* word;
    const char* count;
  } cases[] = {
      {"1,234 Followers, 56 Following, 7 Posts", "Follower", "1,234"},
      {"1,234 Followers, 56 Following, 7 Posts", "Following", "56"},
      {"1,234 Followers, 56 Following, 7 Posts", "Post", "7"},
      {"12.5 K followers", "Follower", "12.5K"},
      {"1M Following", "Following", "1M"},
      {"0 Posts", "Post", "0"},
      {"3 Following", "Follower", ""},
      {"no numbers here", "Post", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(count_before_word(c.text, c.word), c.count) << c.text << " / " << c.word;
}

TEST(InstagramPage, ReadsTheProfileFromItsMetaTags) {
  // The two descriptions disagree on followers, 1.2M against 9, so the result shows which one is
  // preferred.
  const std::string page =
      meta("property", "og:title", "Jane Doe (@JaneD) • Instagram photos and videos") +
      meta("property", "og:description", "1.2M Followers, 300 Following, 45 Posts - See Instagram photos") +
      meta("name", "description",
           "9 Followers - Jane Doe (@janed) on Instagram: &quot;Line one\nsays &quot;hi&quot; &quot; ") +
      meta("property", "og:image", "https://cdn.example/p.jpg");
  const auto read = read_instagram_profile_page(page, "janed");
  // The handle passed in was "janed"; the spelling in the title wins.
  EXPECT_EQ(read.username, "JaneD");
  EXPECT_EQ(read.full_name, "Jane Doe");
  EXPECT_EQ(read.follower_count, "1.2M");
  EXPECT_EQ(read.following_count, "300");
  EXPECT_EQ(read.media_count, "45");
  // After decoding, the text ends in a lone quote and a space. The match runs up to that last
  // quote, and the space left before it is trimmed.
  EXPECT_EQ(read.biography, "Line one\nsays \"hi\"");
  EXPECT_EQ(read.profile_pic_url, "https://cdn.example/p.jpg");

  // The leading zero shows that the ID is kept as text and not turned into a number.
  const json made = instagram_profile_json("0123", read);
  EXPECT_EQ(made.dump(),
            R"({"source":"Instagram profile page","user":{"biography":"Line one\nsays \"hi\"","follower_count":"1.2M",)"
            R"("following_count":"300","full_name":"Jane Doe","id":"0123","media_count":"45",)"
            R"("pk":"0123","profile_pic_url":"https://cdn.example/p.jpg","username":"JaneD"}})");
}

TEST(InstagramPage, MissingOrForeignFieldsStayEmpty) {
  // No og:title, counts from "description", text after the last quote, http picture.
  const std::string page = meta("name", "description", "5 Followers, 6 Following, 7 Posts on Instagram: \"bio\" more") +
                           meta("property", "og:image", "http://cdn.example/p.jpg");
  const auto read = read_instagram_profile_page(page, "janed");
  // Without a title the handle passed in is kept.
  EXPECT_EQ(read.username, "janed");
  EXPECT_EQ(read.full_name, "");
  EXPECT_EQ(read.biography, "");
  EXPECT_EQ(read.follower_count, "5");
  EXPECT_EQ(read.media_count, "7");
  EXPECT_EQ(read.profile_pic_url, "");

  // The title is well formed but names someone else, so its full name must not be taken for this
  // profile.
  const auto other = read_instagram_profile_page(meta("property", "og:title", "Some One (@someoneelse)"), "janed");
  EXPECT_EQ(other.username, "janed");
  EXPECT_EQ(other.full_name, "");
}

TEST(InstagramPage, MarkersAreExactTexts) {
  EXPECT_TRUE(page_mentions_profile_id(R"(x "profile_id":"123" y)", "123"));
  EXPECT_TRUE(page_mentions_profile_id(R"("page_id":"profilePage_123")", "123"));
  // The value must be a quoted string; a bare number does not match.
  EXPECT_FALSE(page_mentions_profile_id(R"("profile_id":123, id 123)", "123"));
  EXPECT_FALSE(page_mentions_profile_id(R"("profile_id":"1234")", "123"));
  EXPECT_TRUE(page_shows_signed_in_viewer(R"(["PolarisViewer",[],{"data":{"id":1}}])"));
  EXPECT_FALSE(page_shows_signed_in_viewer(R"(["PolarisViewer",[],{}])"));
}

}  // namespace
}  // namespace zarvo::providers
