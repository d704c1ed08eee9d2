#include "media/url_media.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "media/preview_cache.hpp"
#include "shell/test_support.hpp"
#include "sources/media_cache.hpp"
#include "tests/fixtures/fake_service.hpp"

namespace zarvo::media {
namespace {

namespace fs = std::filesystem;
using shell::testing::read_file;
using testing::FakeService;

std::string fetch(const std::string& url, std::optional<std::string> source_name = std::nullopt,
                  std::optional<std::string> extension = std::nullopt) {
  auto got = cache_url_media_for_native_open(url, source_name, extension);
  return got ? *got : "error: " + got.error();
}

std::string download_name(std::string_view url, std::size_t length, std::string_view extension) {
  return (sources::media_open_dir() /
          fmt::format("{:x}.{}", cache_text_hash(fmt::format("{}|{}|{}", url, length, extension)), extension))
      .string();
}

json typed(std::string content_type, std::string body) {
  return {{"status", 200}, {"headers", {{"Content-Type", std::move(content_type)}}}, {"body", std::move(body)}};
}

TEST(ExtensionForContentType, KnowsSixteenTypesOnlyInVisibleText) {
  struct Case {
    std::string_view header;
    std::optional<std::string_view> extension;
  } cases[] = {
      {"image/jpeg", "jpg"},
      {"image/png", "png"},
      {"image/gif", "gif"},
      {"image/webp", "webp"},
      {"image/heic", "heic"},
      {"image/heif", "heif"},
      {"video/mp4", "mp4"},
      {"video/quicktime", "mov"},
      {"video/webm", "webm"},
      {"audio/mpeg", "mp3"},
      {"audio/mp4", "m4a"},
      {"audio/wav", "wav"},
      {"audio/aac", "aac"},
      {"audio/ogg", "ogg"},
      {"audio/opus", "opus"},
      {"audio/amr", "amr"},
      {" IMAGE/PNG ; charset=binary", "png"},
      {"\timage/jpeg\t;q=1", "jpg"},
      {"image/jpg", std::nullopt},
      {"image/x-png", std::nullopt},
      {"text/html", std::nullopt},
      {"", std::nullopt},
      {"image/png\x7F", std::nullopt},
      {"image/png;name=\xC3\xA9", std::nullopt},
      {"image/png\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extension_for_content_type(c.header), c.extension) << c.header;
}

TEST(HttpReasonPhrase, NamesRegisteredCodesOnly) {
  EXPECT_EQ(http_reason_phrase(404), "Not Found");
  EXPECT_EQ(http_reason_phrase(200), "OK");
  EXPECT_EQ(http_reason_phrase(503), "Service Unavailable");
  EXPECT_EQ(http_reason_phrase(429), "Too Many Requests");
  for (long code : {0L, 299L, 418L, 599L, 1000L}) EXPECT_EQ(http_reason_phrase(code), "<unknown status code>") << code;
}

TEST(UrlPathExtension, ComesFromThePathAloneNeverTheHostName) {
  struct Case {
    std::string_view url;
    std::optional<std::string> extension;
  } cases[] = {
      {"https://cdn.example.com/p/photo.jpg?size=200", "jpg"},
      {"https://cdn.example.com/p/clip.MP4#t=3", "mp4"},
      {"https://cdn.example.com", std::nullopt},
      {"https://cdn.example.com/", std::nullopt},
      {"https://cdn.example.com?name=a.png", std::nullopt},
      {"https://cdn.example.com#a.png", std::nullopt},
      {"https://user@cdn.example.com:8443/dir.v2/photo", std::nullopt},
      {"https://cdn.example.com/photo.we-b", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(url_path_extension(c.url), c.extension) << c.url;
}

TEST(UrlMedia, DownloadsUnderANameOfAddressLengthAndExtension) {
  FakeService service(json({{"/photo.jpg", {{{"status", 200}, {"body", "0123456789"}}}},
                            {"/", {typed("image/png", "png bytes")}},
                            {"/avatar", {typed("IMAGE/PNG; q=1", "p"), typed("text/plain", "t")}},
                            {"/typeless", {{{"status", 200}, {"body", "?"}}}},
                            {"/empty", {{{"status", 200}, {"body", ""}}}}}));
  const std::string base = service.base_url();
  struct Case {
    std::string url;
    std::optional<std::string> source_name;
    std::optional<std::string> extension;
    std::string used_url;  // trimmed
    std::size_t length;
    std::string chosen;
  } cases[] = {
      {base + "/photo.jpg?size=200", std::nullopt, std::nullopt, base + "/photo.jpg?size=200", 10, "jpg"},
      {"  " + base + "/photo.jpg?size=200 ", "IMG_1.HEIC", std::nullopt, base + "/photo.jpg?size=200", 10, "heic"},
      {base + "/photo.jpg?size=200", "IMG_1.HEIC", ".PNG", base + "/photo.jpg?size=200", 10, "png"},
      {base, std::nullopt, std::nullopt, base, 9, "png"},
      {base + "/avatar", std::nullopt, "jp-g", base + "/avatar", 1, "png"},
      {base + "/avatar", std::nullopt, std::nullopt, base + "/avatar", 1, "bin"},
      {base + "/typeless", std::nullopt, std::nullopt, base + "/typeless", 1, "bin"},
      {base + "/empty", std::nullopt, std::nullopt, base + "/empty", 0, "bin"},
  };
  for (const auto& c : cases) {
    const std::string answered = fetch(c.url, c.source_name, c.extension);
    EXPECT_EQ(answered, download_name(c.used_url, c.length, c.chosen)) << c.url;
    struct stat st{};
    ASSERT_EQ(::stat(answered.c_str(), &st), 0) << c.url;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.url;
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), c.length) << c.url;
  }
  EXPECT_EQ(read_file(download_name(base + "/photo.jpg?size=200", 10, "jpg")), "0123456789");

  // Every call downloads again; an existing name is answered and not written.
  const std::string kept = download_name(base + "/photo.jpg?size=200", 10, "jpg");
  shell::testing::write_file(kept, "left as is");
  const std::string capitals = "HTTP" + base.substr(4) + "/photo.jpg?size=200";
  EXPECT_EQ(fetch(capitals), download_name(capitals, 10, "jpg"));
  EXPECT_EQ(fetch(base + "/photo.jpg?size=200"), kept);
  EXPECT_EQ(read_file(kept), "left as is");

  const auto seen = service.requests();
  ASSERT_EQ(seen.size(), std::size(cases) + 2);
  for (const auto& request : seen) {
    EXPECT_EQ(testing::header_of(request, "User-Agent"), kUrlMediaUserAgent);
    EXPECT_EQ(testing::header_of(request, "Cookie"), "");
  }
  EXPECT_EQ(seen[1]["target"], "/photo.jpg?size=200");
  for (const auto& name : shell::testing::names_in(sources::media_open_dir()))
    EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

TEST(UrlMedia, RefusesWhatItShouldNotKeepAndWordsEachFailure) {
  FakeService service(json({{"/huge", {{{"status", 200}, {"declared_length", 262144001}}}},
                            {"/gone", {{{"status", 410}, {"body", "gone"}}}},
                            {"/odd", {{{"status", 299}, {"body", "odd"}}}},
                            {"/teapot", {{{"status", 418}, {"body", "tea"}}}}}));
  const std::string base = service.base_url();
  const auto before = shell::testing::names_in(sources::media_open_dir());
  struct Case {
    std::string url;
    std::string error;
  } cases[] = {
      {"ftp://h/x.jpg", "Media URL must be HTTP(S)."},
      {"/home/me/x.jpg", "Media URL must be HTTP(S)."},
      {"", "Media URL must be HTTP(S)."},
      {" httpx://h/x.jpg", "Media URL must be HTTP(S)."},
      {base + "/missing.jpg", "Media URL returned HTTP 404 Not Found"},
      {base + "/gone", "Media URL returned HTTP 410 Gone"},
      {base + "/teapot", "Media URL returned HTTP 418 <unknown status code>"},
      // The declared length is refused at the headers: this body never comes.
      {base + "/huge", "Media URL is too large to cache locally (262144001 bytes)."},
  };
  for (const auto& c : cases) EXPECT_EQ(fetch(c.url), "error: " + c.error) << c.url;
  EXPECT_EQ(shell::testing::names_in(sources::media_open_dir()), before);
  EXPECT_EQ(fetch(base + "/odd"), download_name(base + "/odd", 3, "bin"));

  auto refusing = FakeService::refusing();
  const std::string refused = fetch(refusing.base_url() + "/x.jpg");
  EXPECT_EQ(refused.rfind("error: Failed downloading media URL: ", 0), 0u) << refused;
}

}  // namespace
}  // namespace zarvo::media
