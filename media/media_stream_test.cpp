#include "media/media_stream.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "shell/logs/logs.hpp"
#include "shell/test_support.hpp"

namespace zarvo::media {
namespace {

namespace fs = std::filesystem;
using shell::testing::fresh_dir;
using shell::testing::read_file;
using shell::testing::write_file;
using Fields = std::vector<std::pair<std::string, std::string>>;

std::string stream_id_of(const MediaStreamRegistry& registry, const fs::path& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return registry.stream_id(path.string(), &st);
}

constexpr const char* kPage = "http://127.0.0.1:4100";

// A registry with the files registered as a registration would, without a
// server, and the automation transport's page as the program's page.
struct Streams {
  Streams() { registry->set_page_origins({kPage, "http://localhost:4100"}); }
  std::shared_ptr<MediaStreamRegistry> registry = std::make_shared<MediaStreamRegistry>();
  std::string add(const fs::path& path) {
    const std::string id = stream_id_of(*registry, path);
    registry->insert(id, path.string());
    return id;
  }
  HttpAnswer request(std::string method, std::string target, Fields fields = {}) const {
    return serve_media_request(*registry, HttpRequestHead{std::move(method), std::move(target), std::move(fields)});
  }
};

std::string body_of(const HttpAnswer& answer) {
  if (!answer.body) return "";
  std::string out(answer.body_length, '\0');
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = ::read(answer.body.get(), out.data() + filled, out.size() - filled);
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  out.resize(filled);
  return out;
}

std::string log_text() { return read_file(shell::logs_dir() / "media-stream.log"); }

std::string digits(std::size_t size) {
  std::string out(size, '0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('0' + i % 10);
  return out;
}

Fields file_fields(std::string type, std::optional<std::string> range, std::uint64_t length) {
  Fields out{{"Content-Type", std::move(type)},
             {"Accept-Ranges", "bytes"},
             {"Cache-Control", "no-store"},
             {"Access-Control-Allow-Origin", kPage},
             {"Access-Control-Allow-Headers", "Range"},
             {"Access-Control-Expose-Headers", "Accept-Ranges, Content-Range, Content-Length"},
             {"Vary", "Origin"}};
  if (range) out.emplace_back("Content-Range", *range);
  out.emplace_back("Content-Length", std::to_string(length));
  return out;
}

TEST(MediaStreamId, HashesTheSecretThePathTheSizeAndTheModifiedSeconds) {
  const std::string secret = "00112233445566778899aabbccddeeff";
  struct stat st{};
  st.st_size = 5'000'000;
  st.st_mtim.tv_sec = 1'700'000'000;
  // sha256(secret + "/m/clip.mp450000001700000000") and sha256(secret + "/m/clip.mp4"), cut to 16 bytes.
  EXPECT_EQ(media_stream_id(secret, "/m/clip.mp4", &st), "152351442e63278eca245686dbd65b0f");
  EXPECT_EQ(media_stream_id(secret, "/m/clip.mp4", nullptr), "5aaa198f0ea6474f5fae9d3f60bf93f5");
  st.st_mtim.tv_sec = -1;  // before 1970: the time is left out
  EXPECT_EQ(media_stream_id(secret, "/m/clip.mp4", &st), media_stream_id(secret, "/m/clip.mp45000000", nullptr));

  // Each registry draws its own secret: an id worked out from the path, the
  // size and the time alone names nothing.
  st.st_mtim.tv_sec = 1'700'000'000;
  const MediaStreamRegistry one, other;
  EXPECT_EQ(one.stream_id("/m/clip.mp4", &st), one.stream_id("/m/clip.mp4", &st));
  EXPECT_NE(one.stream_id("/m/clip.mp4", &st), other.stream_id("/m/clip.mp4", &st));
  EXPECT_NE(one.stream_id("/m/clip.mp4", &st), media_stream_id("", "/m/clip.mp4", &st));
  EXPECT_EQ(one.stream_id("/m/clip.mp4", &st).size(), 32u);
}

TEST(ServeMediaRequest, AnswersRangesWithTheHeadersInTheirOrder) {
  const auto dir = fresh_dir("serve-ranges");
  const std::string clip_bytes = digits(5'000'000);
  write_file(dir / "clip.mp4", clip_bytes);
  write_file(dir / "clip.txt", clip_bytes);
  write_file(dir / "small.m4a", digits(100));
  write_file(dir / "empty.webm", "");
  Streams streams;
  const std::string clip = "/media/" + streams.add(dir / "clip.mp4") + "/clip.mp4";
  const std::string text = "/media/" + streams.add(dir / "clip.txt") + "/clip.txt";
  const std::string small = "/media/" + streams.add(dir / "small.m4a");
  const std::string empty = "/media/" + streams.add(dir / "empty.webm") + "/x?y=1";
  struct Case {
    std::string target;
    std::optional<std::string> range;
    unsigned status;
    Fields fields;
    std::uint64_t start;
  };
  const Case cases[] = {
      {clip, "bytes=0-", 206, file_fields("video/mp4", "bytes 0-1048575/5000000", 1'048'576), 0},
      {clip, "bytes=4000000-", 206, file_fields("video/mp4", "bytes 4000000-4999999/5000000", 1'000'000), 4'000'000},
      {clip, "bytes=0-4999999", 206, file_fields("video/mp4", "bytes 0-4999999/5000000", 5'000'000), 0},
      {clip, std::nullopt, 200, file_fields("video/mp4", std::nullopt, 5'000'000), 0},
      {text, "bytes=0-", 206, file_fields("text/plain", "bytes 0-4999999/5000000", 5'000'000), 0},
      {small, "bytes=-500", 206, file_fields("audio/mp4", "bytes 0-99/100", 100), 0},
      {small, "bytes=90-", 206, file_fields("audio/mp4", "bytes 90-99/100", 10), 90},
      {empty, std::nullopt, 200, file_fields("video/webm", std::nullopt, 0), 0},
  };
  for (const auto& c : cases) {
    Fields request_fields{{"Host", "ignored here"}, {"origin", kPage}};
    if (c.range) request_fields.emplace_back("range", *c.range);  // any letter case
    for (const std::string method : {"GET", "HEAD"}) {
      const HttpAnswer answer = streams.request(method, c.target, request_fields);
      EXPECT_EQ(answer.status, c.status) << c.target << " " << c.range.value_or("-");
      EXPECT_EQ(answer.fields, c.fields) << c.target << " " << c.range.value_or("-");
      const std::uint64_t length = std::stoull(c.fields.back().second);
      if (method == "HEAD" || length == 0) {
        EXPECT_FALSE(answer.body) << c.target;
        continue;
      }
      EXPECT_EQ(answer.body_length, length);
      const std::string& all = c.target == small ? digits(100) : clip_bytes;
      EXPECT_EQ(body_of(answer), all.substr(c.start, length)) << c.target << " " << c.range.value_or("-");
    }
  }
}

TEST(ServeMediaRequest, RefusesWhatItCannotServe) {
  const auto dir = fresh_dir("serve-refusals");
  write_file(dir / "small.bin", digits(100));
  Streams streams;
  const std::string id = streams.add(dir / "small.bin");
  const Fields none{{"Content-Length", "0"}};
  const Fields unsatisfiable{
      {"Content-Range", "bytes */100"}, {"Accept-Ranges", "bytes"}, {"Vary", "Origin"}, {"Content-Length", "0"}};
  struct Case {
    std::string method;
    std::string target;
    Fields fields;
    unsigned status;
    Fields answer;
  };
  const Case cases[] = {
      {"OPTIONS",
       "/anything",
       {{"Origin", kPage}},
       204,
       {{"Access-Control-Allow-Origin", kPage},
        {"Vary", "Origin"},
        {"Access-Control-Allow-Methods", "GET, HEAD, OPTIONS"},
        {"Access-Control-Allow-Headers", "Range"}}},
      {"OPTIONS", "/media/" + id, {{"Origin", "http://127.0.0.1:4101"}}, 204, {{"Vary", "Origin"}}},
      {"OPTIONS", "/media/" + id, {}, 204, {{"Vary", "Origin"}}},
      {"POST", "/media/" + id, {}, 405, none},
      {"DELETE", "/media/" + id, {}, 405, none},
      {"get", "/media/" + id, {}, 405, none},
      {"GET", "/other", {}, 404, none},
      {"GET", "/media//x", {}, 404, none},
      {"GET", "/media/", {}, 404, none},
      {"GET", "/media/0123456789abcdef0123456789abcdef/x", {}, 404, none},
      {"GET", "/other?/media/" + id, {}, 404, none},
      {"GET", "/media/" + id, {{"Range", "bytes=-0"}}, 416, unsatisfiable},
      {"GET",
       "/media/" + id,
       {{"Origin", "http://localhost:4100"}, {"Range", "bytes=-0"}},
       416,
       {{"Content-Range", "bytes */100"},
        {"Accept-Ranges", "bytes"},
        {"Access-Control-Allow-Origin", "http://localhost:4100"},
        {"Vary", "Origin"},
        {"Content-Length", "0"}}},
      {"HEAD", "/media/" + id, {{"Range", "bytes=0-10,20-30"}}, 416, unsatisfiable},
      {"GET", "/media/" + id, {{"Range", "Bytes=0-1"}}, 416, unsatisfiable},
      {"GET", "/media/" + id, {{"Range", "items=0-1"}}, 416, unsatisfiable},
      {"GET", "/media/" + id, {{"RANGE", "bytes=100-"}}, 416, unsatisfiable},
      // Only the first Range header counts.
      {"GET", "/media/" + id, {{"Range", "bytes=100-"}, {"Range", "bytes=0-1"}}, 416, unsatisfiable},
  };
  for (const auto& c : cases) {
    const HttpAnswer answer = streams.request(c.method, c.target, c.fields);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(answer.fields, c.answer) << c.method << " " << c.target;
    EXPECT_FALSE(answer.body);
  }
}

// The page that is running may read a stream from its scripts; any other
// origin is served without the access-control fields, so its browser keeps
// the bytes from it, and a request without an Origin (a media element's, a
// picture's) is served as it is.
TEST(ServeMediaRequest, NamesOnlyThePagesOwnOriginInTheAccessControlFields) {
  const auto dir = fresh_dir("serve-origins");
  write_file(dir / "clip.mp4", digits(10));
  Streams streams;
  const std::string target = "/media/" + streams.add(dir / "clip.mp4") + "/clip.mp4";
  const Fields without_access{{"Content-Type", "video/mp4"},
                              {"Accept-Ranges", "bytes"},
                              {"Cache-Control", "no-store"},
                              {"Vary", "Origin"},
                              {"Content-Length", "10"}};
  const auto with_access = [](std::string origin) {
    return Fields{{"Content-Type", "video/mp4"},
                  {"Accept-Ranges", "bytes"},
                  {"Cache-Control", "no-store"},
                  {"Access-Control-Allow-Origin", std::move(origin)},
                  {"Access-Control-Allow-Headers", "Range"},
                  {"Access-Control-Expose-Headers", "Accept-Ranges, Content-Range, Content-Length"},
                  {"Vary", "Origin"},
                  {"Content-Length", "10"}};
  };
  struct Case {
    const char* what;
    Fields request;
    Fields answer;
  };
  const Case cases[] = {
      {"the page", {{"Origin", kPage}}, with_access(kPage)},
      {"the page by name", {{"ORIGIN", "http://localhost:4100"}}, with_access("http://localhost:4100")},
      {"no Origin", {}, without_access},
      {"another loopback port", {{"Origin", "http://127.0.0.1:4101"}}, without_access},
      {"a file: or data: page", {{"Origin", "null"}}, without_access},
      {"the window's page, not running here", {{"Origin", "zarvo://app"}}, without_access},
      {"another site", {{"Origin", "https://evil.example"}}, without_access},
      {"the page's origin with more after it", {{"Origin", std::string(kPage) + "/"}}, without_access},
  };
  for (const auto& c : cases) {
    const HttpAnswer answer = streams.request("GET", target, c.request);
    EXPECT_EQ(answer.status, 200) << c.what;
    EXPECT_EQ(answer.fields, c.answer) << c.what;
  }
  // The window's page, where it is the one running.
  streams.registry->set_page_origins({"zarvo://app"});
  EXPECT_EQ(streams.request("GET", target, {{"Origin", "zarvo://app"}}).fields, with_access("zarvo://app"));
  EXPECT_EQ(streams.request("GET", target, {{"Origin", kPage}}).fields, without_access);
}

TEST(ServeMediaRequest, HeadNeverOpensTheFileAndGetOfAFileThatIsGoneIs404) {
  const auto dir = fresh_dir("serve-unreadable");
  write_file(dir / "a.mp3", digits(10));
  Streams streams;
  const std::string id = streams.add(dir / "a.mp3");
  // Replaced by a folder: its metadata still reads, its bytes do not.
  fs::remove(dir / "a.mp3");
  fs::create_directory(dir / "a.mp3");
  EXPECT_EQ(streams.request("HEAD", "/media/" + id).status, 200);
  const HttpAnswer get = streams.request("GET", "/media/" + id);
  EXPECT_EQ(get.status, 404);
  EXPECT_EQ(get.fields, (Fields{{"Content-Length", "0"}}));
  fs::remove(dir / "a.mp3");
  EXPECT_EQ(streams.request("HEAD", "/media/" + id).status, 404);
}

TEST(ServeMediaRequest, LogsServedAnswersAndRefusedRangesButNoServeLineForTileArchives) {
  const auto dir = fresh_dir("serve-log");
  write_file(dir / "a\"b.mp4", digits(10));
  write_file(dir / "map.PMTiles", digits(10));
  Streams streams;
  const std::string clip = streams.add(dir / "a\"b.mp4");
  const std::string map = streams.add(dir / "map.PMTiles");
  const std::string before = log_text();
  streams.request("GET", "/media/" + clip + "/x?q", {{"Range", "bytes=2-\t\"\\"}});
  streams.request("HEAD", "/media/" + clip, {{"Range", "bytes=2-"}});
  streams.request("GET", "/media/" + clip);
  streams.request("GET", "/media/" + map, {{"Range", "bytes=0-1"}});
  streams.request("GET", "/media/" + map + "?t=1", {{"Range", "bytes=50-"}});
  const std::string clip_path = (dir / "a\"b.mp4").string();
  const std::string map_path = (dir / "map.PMTiles").string();
  const std::string expected[] = {
      "416 method=Get url=/media/" + clip + "/x?q range=Some(\"bytes=2-\\t\\\"\\\\\") total=10 file=" + clip_path,
      "serve status=206 method=Head range=Some(\"bytes=2-\") start=2 end=9 length=8 total=10 type=video/mp4 file=" +
          clip_path,
      "serve status=200 method=Get range=None start=0 end=9 length=10 total=10 type=video/mp4 file=" + clip_path,
      "416 method=Get url=/media/" + map + "?t=1 range=Some(\"bytes=50-\") total=10 file=" + map_path,
  };
  const std::string added = log_text().substr(before.size());
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < added.size();) {
    const std::size_t end = added.find('\n', at);
    const std::string line = added.substr(at, end - at);
    lines.push_back(line.substr(line.find("] ") + 2));
    at = end + 1;
  }
  EXPECT_EQ(lines, std::vector<std::string>(std::begin(expected), std::end(expected)));
}

TEST(RegisterMediaStream, StartsTheServerOnceAndAnswersTheSameUrlUntilTheFileChanges) {
  const auto dir = fresh_dir("register");
  write_file(dir / "clip.mp4", digits(1000));
  auto registry = std::make_shared<MediaStreamRegistry>();
  std::vector<std::string> asked;
  const shell::PathResolver resolve = [&](std::string_view path) {
    asked.emplace_back(path);
    return std::string(path);
  };
  const auto first = register_media_stream(*registry, (dir / "clip.mp4").string(), resolve);
  ASSERT_TRUE(first) << first.error();
  const auto port = registry->port();
  ASSERT_TRUE(port);
  const std::string id = stream_id_of(*registry, dir / "clip.mp4");
  EXPECT_EQ(*first, fmt::format("http://127.0.0.1:{}/media/{}/clip.mp4", *port, id));
  EXPECT_EQ(register_media_stream(*registry, (dir / "clip.mp4").string(), resolve), first);
  EXPECT_EQ(asked, (std::vector<std::string>{(dir / "clip.mp4").string(), (dir / "clip.mp4").string()}));
  EXPECT_NE(log_text().find(fmt::format("register size=1000 url={} file={}", *first, (dir / "clip.mp4").string())),
            std::string::npos);

  write_file(dir / "clip.mp4", digits(1001));
  const auto changed = register_media_stream(*registry, (dir / "clip.mp4").string(), resolve);
  ASSERT_TRUE(changed);
  EXPECT_NE(*changed, *first);
  EXPECT_EQ(registry->port(), port);
  // The earlier id still names the file.
  EXPECT_EQ(registry->path_of(id), (dir / "clip.mp4").string());
}

TEST(RegisterMediaStream, RegistersTheResolvedFileAndOnlyARegularOne) {
  const auto dir = fresh_dir("register-resolved");
  write_file(dir / "recovered.jpg", "x");
  write_file(dir / "bad\xff.jpg", "x");
  auto registry = std::make_shared<MediaStreamRegistry>();
  const shell::PathResolver to_recovered = [&](std::string_view) { return (dir / "recovered.jpg").string(); };
  const auto url = register_media_stream(*registry, "/gone/original.jpg", to_recovered);
  ASSERT_TRUE(url) << url.error();
  EXPECT_TRUE(url->ends_with("/recovered.jpg"));
  EXPECT_EQ(registry->path_of(stream_id_of(*registry, dir / "recovered.jpg")), (dir / "recovered.jpg").string());

  const auto bad = register_media_stream(*registry, (dir / "bad\xff.jpg").string(), shell::path_as_given);
  ASSERT_TRUE(bad);
  EXPECT_TRUE(bad->ends_with("/media"));

  EXPECT_EQ(register_media_stream(*registry, dir.string(), shell::path_as_given).error(),
            "Media file not found: " + dir.string());
  EXPECT_EQ(register_media_stream(*registry, (dir / "none.mp4").string(), shell::path_as_given).error(),
            "Media file not found: " + (dir / "none.mp4").string());
}

}  // namespace
}  // namespace zarvo::media
