#include "support/hide_names.hpp"

#include <gtest/gtest.h>

namespace zarvo::support {
namespace {

struct TextCase {
  const char* in;
  const char* out;
};

TEST(HidePaths, RewritesWindowsAndPosixPathsSegmentBySegment) {
  const TextCase cases[] = {
      // Windows drive and UNC paths, alone or inside sentences.
      {R"(C:\Users\Alice\Documents\Cases\Smith\messages.sqlite)",
       R"(C:\Users\<user>\Documents\<folder>\<folder>\<file>.sqlite)"},
      {R"(\\fileserver\share\returns\2024\export.zip)", R"(\\<server>\<folder>\<folder>\<folder>\<file>.zip)"},
      {R"(C:\Users\Alice\AppData\Roaming\Zarvo\parse-runs\7f3a9c2e-41\tmp\messages.sqlite)",
       R"(C:\Users\<user>\AppData\Roaming\Zarvo\parse-runs\7f3a9c2e-41\tmp\<file>.sqlite)"},
      {"C:/Users/bob/Desktop/report.final.pdf", "C:/Users/<user>/Desktop/<file>.pdf"},
      {R"(C:\Windows\System32\cmd.exe)", R"(C:\Windows\System32\<file>.exe)"},
      {R"(Failed to open C:\Cases\Smith 2024\messages.sqlite because it is locked)",
       R"(Failed to open C:\<folder>\<folder>\<file>.sqlite because it is locked)"},
      {R"(Could not read D:\Evidence\IMG_0042.HEIC: access denied)",
       R"(Could not read D:\<folder>\<file>.HEIC: access denied)"},
      {R"(Opening "C:\Returns\case one\archive.tar.gz" failed)", R"(Opening "C:\<folder>\<folder>\<folder>" failed)"},
      {R"(C:\)", R"(C:\)"},
      {R"(C:\Cases\\x\)", R"(C:\<folder>\\<folder>\)"},
      // POSIX paths: the folder after home or media is the user's, the
      // system's usual folders stay, as do the program's own names.
      {"/home/alice/.local/share/Zarvo/logs/errors.log", "/home/<user>/.local/share/Zarvo/logs/errors.log"},
      {"/home/alice/Cases/Smith homicide/messages.sqlite", "/home/<user>/<folder>/<folder>/<file>.sqlite"},
      {"Failed to open /home/alice/Cases/Smith/messages.sqlite because it is locked",
       "Failed to open /home/<user>/<folder>/<folder>/<file>.sqlite because it is locked"},
      {"/run/media/alice/EVIDENCE/return.zip", "/run/media/<user>/<folder>/<file>.zip"},
      {"/tmp/zarvo-parse-41f2/zarvodesk-media-cache/IMG_1.jpg",
       "/tmp/zarvo-parse-41f2/zarvodesk-media-cache/<file>.jpg"},
      {"/home/alice", "/home/<user>"},
      {R"({"path":"/srv/cases/Smith/x.db"})", R"({"path":"/<folder>/<folder>/<folder>/<file>.db"})"},
      // Not paths: addresses, fractions, words with slashes, a single segment.
      {"see https://example.org/cases/Smith and http://127.0.0.1:4000/media/3/a.jpg",
       "see https://example.org/cases/Smith and http://127.0.0.1:4000/media/3/a.jpg"},
      {"1/2 and and/or, /usr alone", "1/2 and and/or, /usr alone"},
      {"no path here", "no path here"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hide_paths_in_text(c.in), c.out) << c.in;
  // A stray byte that is not UTF-8 does not keep the path after it from being hidden.
  EXPECT_EQ(hide_paths_in_text("bad \xff byte C:\\Cases\\Smith\\a.zip"),
            "bad \xEF\xBF\xBD byte C:\\<folder>\\<folder>\\<file>.zip");
}

TEST(HideNames, JsonValuesUnderNameKeysAndPathsElsewhere) {
  json value = json::parse(R"({
    "caseName": "Smith homicide", "fileName": "IMG_1234.JPG",
    "caseId": "3f2a9c1e-77b0-4d6e-9a51-0c2f3d4e5f60", "id": ["12345", "123456"],
    "profile": "john.doe", "sourcePath": "/DCIM/Camera/IMG_1.jpg", "displayName": "errors.log",
    "label": "zarvo-screenshot-123.png", "title": "Report for C:\\Cases\\x.pdf", "input": "",
    "nested": {"account": "jdoe", "message": "read C:\\Cases\\Smith\\a.zip", "count": 3, "ok": true, "none": null},
    "savedProjectsLocation": "/home/alice/Documents/Zarvo/saved-projects",
    "C:\\Users\\Alice": "member names stay"
  })");
  hide_names_in_json(value);
  EXPECT_EQ(value, json::parse(R"({
    "caseName": "<hidden>", "fileName": "<file>.JPG",
    "caseId": "3f2a9c1e-77b0-4d6e-9a51-0c2f3d4e5f60", "id": ["<hidden>", "123456"],
    "profile": "<file>.doe", "sourcePath": "/<folder>/<file>.jpg", "displayName": "errors.log",
    "label": "zarvo-screenshot-123.png", "title": "Report for C:\\<folder>\\<file>.pdf", "input": "",
    "nested": {"account": "<hidden>", "message": "read C:\\<folder>\\<folder>\\<file>.zip", "count": 3, "ok": true,
               "none": null},
    "savedProjectsLocation": "/home/<user>/Documents/Zarvo/saved-projects",
    "C:\\Users\\Alice": "member names stay"
  })"));
}

TEST(HideNames, NameRules) {
  EXPECT_FALSE(is_ordinary_name("12345"));
  EXPECT_TRUE(is_ordinary_name("2024-05-01"));
  EXPECT_TRUE(is_ordinary_name("QUARNEL-x"));
  EXPECT_FALSE(is_ordinary_name("abcdef"));  // hex, but no digit
  EXPECT_EQ(split_file_extension(".hidden"), std::nullopt);
  EXPECT_EQ(split_file_extension("a.123"), std::nullopt);
  EXPECT_EQ(split_file_extension("a.toolongext"), std::nullopt);
  EXPECT_EQ(split_file_extension("a.b.mp4")->first, "a.b");
  EXPECT_EQ(folder_placeholder("", std::string_view("USERS")), "<user>");
  EXPECT_EQ(hide_name_value("/cases/"), "/<folder>");
}

TEST(HideNames, LogLinesRewriteJsonRecordsAndPlainText) {
  const std::string log =
      "[1700000000] {\"source\":\"command\",\"message\":\"open C:\\\\Cases\\\\Smith\\\\m.sqlite\",\"at\":\"t\"}\r\n"
      "[1700000001] {not json /home/bob/Cases/x.zip\n"
      "plain /home/bob/Cases/x.zip";
  EXPECT_EQ(hide_names_in_log(log),
            "[1700000000] {\"at\":\"t\",\"message\":\"open C:\\\\<folder>\\\\<folder>\\\\<file>.sqlite\","
            "\"source\":\"command\"}\n"
            "[1700000001] {not json /home/<user>/<folder>/<file>.zip\n"
            "plain /home/<user>/<folder>/<file>.zip\n");
  EXPECT_EQ(hide_names_in_log(""), "");
  EXPECT_EQ(hide_names_in_log("one"), "one\n");
  EXPECT_EQ(hide_names_in_log("a\n\nb\n"), "a\n\nb\n");
}

}  // namespace
}  // namespace zarvo::support
