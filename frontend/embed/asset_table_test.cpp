#include "frontend/embed/asset_table.hpp"

#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/crypto/base64.hpp"

namespace zarvo::frontend {

const AssetTable& fixture_assets();

namespace {

namespace fs = std::filesystem;

std::string text_of(const Asset& asset) { return std::string(asset.bytes.begin(), asset.bytes.end()); }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string script_hash_of(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  return "'sha256-" + crypto::base64_encode(digest, sizeof digest) + "'";
}

TEST(AssetTable, ServesTheFixtureByExactDecodedPath) {
  const fs::path source = ZARVO_FIXTURE_ASSETS;
  const AssetTable& table = fixture_assets();
  struct Row {
    std::string url_path;
    std::string file;  // empty: not found
    std::string type;
  };
  const Row rows[] = {
      {"/index.html", "index.html", "text/html"},
      {"/assets/index-AbCd1234.js", "assets/index-AbCd1234.js", "text/javascript"},
      {"/assets/index-AbCd1234.css", "assets/index-AbCd1234.css", "text/css"},
      {"/assets/logo-11112222.png", "assets/logo-11112222.png", "image/png"},
      {"/map-assets/fonts/Noto%20Sans%20Medium/0-255.pbf", "map-assets/fonts/Noto Sans Medium/0-255.pbf",
       "application/x-protobuf"},
      {"/map-assets/fonts/Noto Sans Medium/0-255.pbf", "map-assets/fonts/Noto Sans Medium/0-255.pbf",
       "application/x-protobuf"},
      {"/map-assets/%73prites/light.json", "map-assets/sprites/light.json", "application/json"},
      {"/map-assets/sprites/LICENSE.md", "map-assets/sprites/LICENSE.md", "text/markdown"},
      {"/map-assets/fonts/OFL.txt", "map-assets/fonts/OFL.txt", "text/plain"},
      {"/assets/data.bin", "assets/data.bin", "application/octet-stream"},
      // Paths are exact: no folding, no normalising, no default document.
      {"/", "", ""},
      {"", "", ""},
      {"index.html", "", ""},
      {"/INDEX.html", "", ""},
      {"/assets/../index.html", "", ""},
      {"//index.html", "", ""},
      {"/index.html%", "", ""},
      {"/index%2Ehtml", "index.html", "text/html"},
      {"/map-assets/fonts/Noto%2", "", ""},
      {"/map-assets/fonts/Noto%zzSans", "", ""},
      {"/index.html%00", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url_path);
    auto asset = table.find_url_path(row.url_path);
    if (row.file.empty()) {
      EXPECT_FALSE(asset.has_value());
      continue;
    }
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(text_of(*asset), read_file(source / row.file));
    EXPECT_EQ(asset->content_type, row.type);
  }
}

TEST(AssetTable, EveryScriptHasOneHashOfItsBytes) {
  const AssetTable& table = fixture_assets();
  std::map<std::string, std::string> hashes;
  for (const ScriptHash& h : table.script_hashes()) EXPECT_TRUE(hashes.emplace(h.path, h.hash).second) << h.path;
  EXPECT_EQ(hashes, (std::map<std::string, std::string>{
                        {"/assets/Chunk-9f8e7d6c.js", "'sha256-PKTnhtjh39t1S9p87J1h97AGvo2DgWVHp0QarxkcAJU='"},
                        {"/assets/index-AbCd1234.js", "'sha256-M4VFWn2B944Yl46Hf4QBLtvyRxthNiDI3/AfFU5ex9Q='"},
                    }));
}

// The program's own table holds the whole build output, the start page's
// script among it, byte for byte.
TEST(AssetTable, EmbeddedFrontEndIsTheBuildOutput) {
  const fs::path dist = ZARVO_FRONTEND_DIST;
  const AssetTable& table = embedded_front_end();
  std::size_t files = 0, scripts = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string path = "/" + entry.path().lexically_relative(dist).generic_string();
    SCOPED_TRACE(path);
    auto asset = table.find(path);
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(text_of(*asset), read_file(entry.path()));
    if (path.ends_with(".js")) {
      ++scripts;
      int found = 0;
      for (const ScriptHash& h : table.script_hashes())
        if (h.path == path) {
          ++found;
          EXPECT_EQ(h.hash, script_hash_of(asset->bytes));
        }
      EXPECT_EQ(found, 1);
    }
  }
  EXPECT_EQ(table.entries().size(), files);
  EXPECT_EQ(table.script_hashes().size(), scripts);

  auto index = table.find("/index.html");
  ASSERT_TRUE(index.has_value());
  const std::string html = text_of(*index);
  const std::size_t tag = html.find("<script type=\"module\"");
  ASSERT_NE(tag, std::string::npos);
  const std::size_t src = html.find("src=\"", tag) + 5;
  const std::string script = html.substr(src, html.find('"', src) - src);
  EXPECT_TRUE(script.starts_with("/assets/index-") && script.ends_with(".js")) << script;
  EXPECT_TRUE(table.find(script).has_value()) << script;

  // The page's policy lets in the build's own files and no inline script:
  // every script element of the start page names its file.
  for (std::size_t at = html.find("<script"); at != std::string::npos; at = html.find("<script", at + 1)) {
    const std::string element = html.substr(at, html.find('>', at) - at);
    EXPECT_NE(element.find(" src=\""), std::string::npos) << element;
  }
  const std::string_view policy = content_policy_for("/index.html").value();
  EXPECT_NE(policy.find("script-src 'self';"), std::string_view::npos) << policy;
}

TEST(AssetTable, OnlyPagesCarryThePagePolicy) {
  for (const std::string_view path : {"/index.html", "/help/viewer.html"})
    EXPECT_TRUE(content_policy_for(path)) << path;
  for (const std::string_view path :
       {"/assets/index-AbCd1234.js", "/assets/index-AbCd1234.css", "/map-assets/a.json", "/"})
    EXPECT_FALSE(content_policy_for(path)) << path;
}

}  // namespace
}  // namespace zarvo::frontend
