/*
 * Checks the parts that reading a JSON-lines store rests on: opening the file, splitting it into
 * lines, reading one line at a known offset, and parsing and filtering index records. The line
 * tests write a small file through `file_with` and work on its open descriptor. The index tests
 * need no file: they turn one record's text into a row and hold it against a normalised filter.
 * Last comes the rule for which filters an index can answer without the store.
 */
#include "messages/json_lines.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "stores/test_support.hpp"

namespace zarvo::messages {
namespace {

using stores::testing::fresh_dir;
using stores::testing::write_file;

// The file is opened with `open_json_lines_file`, so a refusal there is noted as a failure here.
// The caller then gets an empty descriptor instead of a crash.
process::UniqueFd file_with(const std::string& content) {
  const std::string path = (fresh_dir("lines") / "f.jsonl").string();
  write_file(path, content);
  auto fd = open_json_lines_file(path);
  EXPECT_TRUE(fd) << fd.error();
  return fd ? std::move(*fd) : process::UniqueFd();
}

// Every line as read, errors as "<error>".
std::string read_all(const std::string& content) {
  // `fd` owns the descriptor that the reader works on, so it is declared first and closed last.
  auto fd = file_with(content);
  LineReader reader(fd.get());
  // The outer value is empty at the end of the file, while the inner one holds a line or an error.
  // An empty line therefore does not end the loop and shows as [].
  std::string out;
  while (auto line = reader.next()) out += (*line ? "[" + std::string(**line) + "]" : "<" + line->error() + ">");
  return out;
}

TEST(LineReader, SplitsAtLineFeeds) {
  // A line feed ends a line and does not begin another: "a\nb\n" is two lines, and an empty file
  // has none. A carriage return at the very end stays, because no line feed follows it.
  const struct {
    std::string content;
    std::string lines;
  } cases[] = {
      {"", ""},
      {"a\nb\n", "[a][b]"},
      {"a\r\nb", "[a][b]"},
      {"a\r\r\nb\r", "[a\r][b\r]"},  // one carriage return before the line feed goes
      {"\n\n", "[][]"},
      {"ok\n\xFF\xFE\nnext\n", "[ok][\xEF\xBF\xBD\xEF\xBF\xBD][next]"},      // each byte that is not UTF-8 replaced
      {"caf\xC3\xA9 \xF0\x9F\x93\x9E\n", "[caf\xC3\xA9 \xF0\x9F\x93\x9E]"},  // valid text as it is
      {std::string(20000, 'x') + "\ny", "[" + std::string(20000, 'x') + "][y]"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_all(c.content), c.lines) << c.content.substr(0, 20);
}

TEST(LineReader, SkipsAndCountsLikeItReads) {
  // The expected counts are 0, 1, 1, 2, 3 and 2: empty lines count, and so does a last line
  // without a line feed.
  for (const std::string content : {"", "a", "a\n", "a\nb", "\n\nc\n", "x\xFF\ny\n"}) {
    auto fd = file_with(content);
    std::uint64_t read = 0;
    {
      LineReader reader(fd.get());
      while (reader.next()) ++read;
    }
    // The passes share one descriptor, so it is put back to the top before the next pass;
    // otherwise that pass would start where the last one stopped.
    ASSERT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
    std::uint64_t skipped = 0;
    {
      LineReader reader(fd.get());
      while (reader.skip()) ++skipped;
    }
    ASSERT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
    EXPECT_EQ(skipped, read) << content;
    EXPECT_EQ(count_lines(fd.get()), read) << content;
  }
}

TEST(IndexedLine, ReadsTheLineAtAnOffset) {
  // The four lines start at bytes 0, 7, 14 and 16, and the file ends at 20.
  auto fd = file_with("first\r\nsecond\n\xFF\nlast");
  EXPECT_EQ(read_indexed_message_line(fd.get(), 0), "first");
  EXPECT_EQ(read_indexed_message_line(fd.get(), 7), "second");
  // An offset inside a line is not moved back to the line's start: byte 9 is two letters into
  // "second".
  EXPECT_EQ(read_indexed_message_line(fd.get(), 9), "cond");
  EXPECT_EQ(read_indexed_message_line(fd.get(), 16), "last");
  // The end of the file and offsets beyond it give an empty line, not an error.
  EXPECT_EQ(read_indexed_message_line(fd.get(), 20), "");
  EXPECT_EQ(read_indexed_message_line(fd.get(), 500), "");
  // Going back to 14 after reading at 500 shows that the result does not depend on the earlier
  // calls.
  EXPECT_EQ(read_indexed_message_line(fd.get(), 14), "\xEF\xBF\xBD");
  // As a signed file offset UINT64_MAX becomes -1, which the system refuses.
  EXPECT_EQ(read_indexed_message_line(fd.get(), UINT64_MAX).error(),
            "Failed seeking message store: Invalid argument (os error 22)");
}

TEST(JsonLinesFile, AFolderIsNoFile) {
  const auto dir = fresh_dir("folder");
  EXPECT_EQ(open_json_lines_file(dir.string()).error(), "Is a directory (os error 21)");
  EXPECT_EQ(open_json_lines_file((dir / "none").string()).error(), "No such file or directory (os error 2)");
  // A folder cannot be opened, yet it does name an entry. A folder given as an index can thus be
  // told from an index that is not there.
  EXPECT_TRUE(path_names_entry(dir.string()));
  EXPECT_FALSE(path_names_entry((dir / "none").string()));
}

TEST(JsonLinesFile, OnlyARegularFileOpensLinksFollowed) {
  const auto dir = fresh_dir("kinds");
  write_file(dir / "store.jsonl", "{\"id\":\"m1\"}\n");
  std::filesystem::create_symlink(dir / "store.jsonl", dir / "link.jsonl");
  ASSERT_EQ(::mkfifo((dir / "fifo.jsonl").c_str(), 0600), 0);
  // Links are judged by what they lead to: this one is refused like the FIFO itself, while the
  // link to the store opens.
  std::filesystem::create_symlink(dir / "fifo.jsonl", dir / "fifo-link.jsonl");
  // A FIFO without a writer would block the open; /dev/zero would be read
  // as one line without end.
  for (const std::string& path : {std::string("/dev/zero"), std::string("/dev/null"), (dir / "fifo.jsonl").string(),
                                  (dir / "fifo-link.jsonl").string()}) {
    // These paths exist, but are reported with the same text as a missing file, and
    // `path_names_entry` agrees with that.
    EXPECT_EQ(open_json_lines_file(path).error(), "No such file or directory (os error 2)") << path;
    EXPECT_FALSE(path_names_entry(path)) << path;
  }
  EXPECT_TRUE(path_names_entry((dir / "link.jsonl").string()));
  auto fd = open_json_lines_file((dir / "link.jsonl").string());
  ASSERT_TRUE(fd) << fd.error();
  EXPECT_EQ(count_lines(fd->get()), 1u);
}

TEST(IndexRow, ReadsOnlyWellFormedRecords) {
  // `offset` is required and must be a whole number from 0 to 2^64 - 1; 18446744073709551616 is
  // one too many. A null in another known member counts as absent. Unknown members may hold
  // anything, but a repeated name refuses the record even when the name is unknown.
  const struct {
    const char* line;
    const char* row;  // offset|line|thread|author|sent|sent_date, or nullptr when refused
  } cases[] = {
      {R"({"offset":12,"line":3,"thread_id":"t","author":"A","sent":"s","sent_date":"d"})", "12|3|t|A|s|d"},
      {R"( {"offset":0} )", "0|-||||"},
      {R"({"offset":5,"line":null,"thread_id":null,"extra":{"nested":[1,{"offset":"x"}]},"more":[true]})", "5|-||||"},
      {R"({"line":3})", nullptr},
      {R"({"offset":-1})", nullptr},
      {R"({"offset":1.0})", nullptr},
      {R"({"offset":"1"})", nullptr},
      {R"({"offset":null})", nullptr},
      {R"({"offset":18446744073709551616})", nullptr},
      {R"({"offset":1,"offset":2})", nullptr},
      {R"({"offset":1,"extra":1,"extra":2})", nullptr},
      {R"({"offset":1,"line":-2})", nullptr},
      {R"({"offset":1,"author":7})", nullptr},
      {R"({"offset":1,"sent":["2024"]})", nullptr},
      {R"({"offset":1,"thread_id":{}})", nullptr},
      {R"({"offset":1} x)", nullptr},
      {R"([{"offset":1}])", nullptr},
      {"7", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto row = parse_message_store_index_row(c.line);
    if (!c.row) {
      EXPECT_FALSE(row) << c.line;
      continue;
    }
    ASSERT_TRUE(row) << c.line;
    EXPECT_EQ(fmt::format("{}|{}|{}|{}|{}|{}", row->offset, row->line ? std::to_string(*row->line) : "-",
                          row->thread_id, row->author, row->sent, row->sent_date),
              c.row);
  }
}

TEST(IndexRow, FiltersByTheRecordAlone) {
  // Both helpers take the result without testing it, so the records and filters in the table have
  // to be well formed.
  const auto row = [](const char* line) { return *parse_message_store_index_row(line); };
  const auto filter = [](const char* filter_json) {
    return normalise_message_filter(*read_message_list_filter(json::parse(filter_json)));
  };
  // Threads must match exactly, and authors as a whole but without regard to case. A plain day is
  // compared with `sent_date` alone. A bound with a time uses `sent`; with only `sent_date`
  // 2024-05-01 a record counts as before 07:00 that day, so it fails as a lower bound and passes
  // as an upper one. A record without dates fails both.
  const struct {
    const char* record;
    const char* filter;
    bool passes;
  } cases[] = {
      {R"({"offset":0,"thread_id":"T1"})", R"({"threadId":"T1"})", true},
      {R"({"offset":0,"thread_id":"T1"})", R"({"threadId":"t1"})", false},
      {R"({"offset":0,"author":"Alice"})", R"({"author":"alice"})", true},
      {R"({"offset":0,"author":"alice"})", R"({"author":"ALICE"})", true},
      {R"({"offset":0,"author":"Alice B"})", R"({"author":"alice"})", false},
      {R"({"offset":0,"sent_date":"2024-05-01","sent":"2024-05-01T08:00:00Z"})", R"({"fromDate":"2024-05-01"})", true},
      {R"({"offset":0,"sent":"2024-05-01T08:00:00Z"})", R"({"fromDate":"2024-05-01"})", false},  // no sent_date
      {R"({"offset":0,"sent":"2024-05-01T08:00:00Z"})", R"({"fromDate":"2024-05-01T07:00:00"})", true},
      {R"({"offset":0,"sent_date":"2024-05-01"})", R"({"fromDate":"2024-05-01T07:00:00"})", false},
      {R"({"offset":0,"sent_date":"2024-05-01"})", R"({"toDate":"2024-05-01T07:00:00"})", true},
      {R"({"offset":0,"sent":"2024-05-01T08:00:00Z"})", R"({"toDate":"2024-05-01T07:00:00"})", false},
      {R"({"offset":0})", R"({"toDate":"2030-01-01T00:00:00"})", false},
      {R"({"offset":0})", R"({"toDate":"2030-01-01"})", false},
      {R"({"offset":0,"sent_date":"2024-05-02"})", R"({"toDate":"2024-05-01"})", false},
      {R"({"offset":0,"author":"Me"})", R"({"directionFilter":"outgoing","targetTokens":["me"]})", true},
      {R"({"offset":0,"author":"Me"})", R"({"directionFilter":"incoming","targetTokens":["me"]})", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(index_row_matches_filter(row(c.record), filter(c.filter)), c.passes) << c.record << " " << c.filter;

  EXPECT_TRUE(index_can_answer(filter(R"({"threadId":"t","author":"a","fromDate":"x","directionFilter":"outgoing"})")));
  // Each of these needs something that an index record does not hold, except the empty category
  // list, which asks for nothing and so leaves the index usable.
  for (const char* other : {R"({"search":"x"})", R"({"app":"x"})", R"({"excludedSections":["x"]})",
                            R"({"includedCategories":[]})", R"({"hideContentMissing":true})"})
    EXPECT_EQ(index_can_answer(filter(other)), std::string_view(other) == R"({"includedCategories":[]})") << other;
}

}  // namespace
}  // namespace zarvo::messages
