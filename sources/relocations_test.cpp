/*
 * Checks the path mapping with a table of lists and paths, the JSON forms a relocation can be read
 * from, and the process-wide list's snapshots. The mapping rows work on text alone and need no
 * files on disk.
 */
#include "sources/relocations.hpp"

#include <gtest/gtest.h>

namespace zarvo::sources {
namespace {

// One row: `path` mapped through `list` should give `mapped`, or nothing; `what` names the row
// when it fails.
struct RelocationCase {
  const char* what;
  std::vector<SourceRelocation> list;
  std::string_view path;
  std::optional<std::string> mapped;
};

TEST(RelocateSourcePath, MapsByTheLongestMatchingPrefix) {
  // The same two prefixes appear in both orders, so neither "first wins" nor "last wins" could
  // pass in place of "longest wins". The row on folding uses the UTF-8 bytes of a capital and a
  // small a-umlaut, which must stay different.
  const RelocationCase cases[] = {
      {"empty list", {}, "D:\\Cases\\a", std::nullopt},
      {"remaining components keep their case",
       {{"D:\\Cases", "E:\\Moved"}},
       "d:/cases/Ret1/a.html",
       "E:/Moved/Ret1/a.html"},
      {"components are compared whole", {{"D:\\Case", "E:\\x"}}, "D:\\Cases\\x", std::nullopt},
      {"longer prefix wins, listed second",
       {{"D:\\Cases", "E:\\A"}, {"D:\\Cases\\Ret1", "E:\\B"}},
       "D:\\Cases\\Ret1\\x.zip",
       "E:/B/x.zip"},
      {"longer prefix wins, listed first",
       {{"D:\\Cases\\Ret1", "E:\\B"}, {"D:\\Cases", "E:\\A"}},
       "D:\\Cases\\Ret1\\x.zip",
       "E:/B/x.zip"},
      {"equal length: first listed", {{"D:\\Cases", "E:\\A"}, {"d:/CASES", "E:\\B"}}, "D:\\Cases\\x", "E:/A/x"},
      {"only A-Z fold", {{"D:\\\xC3\x84rger", "E:\\x"}}, "D:\\\xC3\xA4rger\\y", std::nullopt},
      {"empty from", {{"", "E:\\x"}}, "D:\\y", std::nullopt},
      {"separators only", {{"\\//", "E:\\x"}}, "D:\\y", std::nullopt},
      {"bare drive gets its root", {{"D:\\Cases", "E:"}}, "D:\\Cases", "E:/"},
      {"network path", {{"\\\\srv\\share\\old", "\\\\srv2\\new"}}, "//SRV/share/old/x.zip", "//srv2/new/x.zip"},
      {"member mark is not a separator",
       {{"D:\\Cases", "E:\\Moved"}},
       "D:\\Cases\\Ret.zip!inner\\file.html",
       "E:/Moved/Ret.zip!inner/file.html"},
      {"Linux folder moved",
       {{"/home/alice/Cases", "/mnt/evidence"}},
       "/home/alice/Cases/Ret1/a.html",
       "/mnt/evidence/Ret1/a.html"},
      {"Windows case opened on Linux",
       {{"D:\\Cases", "/mnt/cases"}},
       "D:\\Cases\\Ret1\\a.html",
       "/mnt/cases/Ret1/a.html"},
      {"a root is part of the path", {{"home/alice", "/x"}}, "/home/alice/a", std::nullopt},
      {"a rooted from needs a rooted path", {{"/home/alice", "/x"}}, "home/alice/a", std::nullopt},
      {"to the root itself", {{"/old", "/"}}, "/old/x", "/x"},
      {"white space around the texts", {{" /a ", " /c "}}, "  /a/b ", "/c/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(relocate_source_path(c.path, c.list), c.mapped) << c.what;
}

TEST(SourceRelocation, ReadsObjectsAndPairs) {
  // The texts given to this, the bad ones included, are well-formed JSON, so an exception comes
  // from the conversion and not from the parser.
  const auto read = [](const char* text) { return parse_json(text)->get<SourceRelocation>(); };
  // The extra key "note" must not disturb the reading.
  const SourceRelocation object = read(R"({"from":"a","to":"b","note":1})");
  EXPECT_EQ(object.from, "a");
  EXPECT_EQ(object.to, "b");
  const SourceRelocation pair = read(R"(["c","d"])");
  EXPECT_EQ(pair.from, "c");
  EXPECT_EQ(pair.to, "d");

  // In turn: a missing field, a field of the wrong type, pairs too short and too long, a pair with
  // a number, and values that are neither object nor array.
  for (const char* bad :
       {R"({"from":"a"})", R"({"from":"a","to":5})", R"(["a"])", R"(["a","b","c"])", R"([1,"b"])", R"("a")", "null"}) {
    EXPECT_THROW(read(bad), std::exception) << bad;
  }
}

TEST(SourceRelocations, ReadersKeepTheirCopyWhileTheListIsReplaced) {
  set_source_relocations({{"/a", "/b"}});
  const auto copy = source_relocations_snapshot();
  set_source_relocations({{"/c", "/d"}, {"/e", "/f"}});
  ASSERT_EQ(copy.size(), 1u);
  // "/a" is no longer in the shared list; the mapping works because the snapshot is a copy.
  EXPECT_EQ(relocate_source_path("/a/x", copy), "/b/x");
  EXPECT_EQ(source_relocations_snapshot().size(), 2u);
  // The list outlives the test, so it is emptied for whatever runs next in this process.
  set_source_relocations({});
  EXPECT_TRUE(source_relocations_snapshot().empty());
}

}  // namespace
}  // namespace zarvo::sources
