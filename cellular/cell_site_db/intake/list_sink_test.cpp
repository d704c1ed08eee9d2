/*
 * Checks the extension rule, the two stop texts and the recording sink, which notes the calls a
 * reader makes. The recording sink is driven here by hand, in a reader's order: a header, then a
 * position before each row.
 */
#include "cellular/cell_site_db/intake/list_sink.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cellular/cell_site_db/intake/recording_sink.hpp"

namespace zarvo::cell_site_db {
namespace {

TEST(ListSink, TheExtensionFollowsTheLastDotOfTheWholeText) {
  // The accented case fails if only ASCII letters are lower-cased.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"sites.CSV", "csv"},
      {"a/b/Sites.2026.Xlsx", "xlsx"},
      {"archive.zip", "zip"},
      {"no extension", ""},
      {"", ""},
      {"trailing.", ""},
      {".hidden", "hidden"},
      {"v1.2/sites", "2/sites"},
      {"v1.2\\sites", "2\\sites"},
      {"LISTE.\u00c9T\u00c9", "\u00e9t\u00e9"},
  };
  for (const auto& [path, extension] : cases) EXPECT_EQ(list_path_extension(path), extension) << path;
}

TEST(ListSink, OnlyTheExactStopTextsStopAReading) {
  EXPECT_TRUE(is_list_read_canceled("Canceled."));
  EXPECT_TRUE(is_list_read_enough("enough"));
  // Near misses in case, spelling, spacing and punctuation must count as ordinary errors, as must
  // the empty text.
  for (const char* other : {"Canceled", "canceled.", "Cancelled.", " Canceled.", "Enough", "enough.", ""}) {
    EXPECT_FALSE(is_list_read_canceled(other)) << other;
    EXPECT_FALSE(is_list_read_enough(other)) << other;
  }
}

// The readers' tests lean on the recording sink; a fault in it would hide theirs.
TEST(ListSink, TheRecordingSinkKeepsEveryCallAndStopsWhereTold) {
  using testing::SinkCall;
  testing::RecordingSink sink;
  // This counts calls of accept_row, not row numbers: the row at position 2 passes and the one at
  // position 3 is stopped.
  sink.stop_at_row = 2;
  sink.stop_text = std::string(kListReadCanceled);
  ListCells cells = {"Latitude", "Longitude"};
  EXPECT_TRUE(sink.accept_header(cells));
  cells = {"1", "2"};
  sink.note_position("", 2);
  EXPECT_TRUE(sink.accept_row(cells));
  // The reader reuses its cells: the sink must have copied them.
  cells = {"3", "4"};
  sink.note_position("Sheet 1", 3);
  EXPECT_EQ(sink.accept_row(cells).error(), "Canceled.");
  // The row that was answered with the stop text is recorded as well.
  EXPECT_EQ(sink.calls, (std::vector<SinkCall>{SinkCall::header({"Latitude", "Longitude"}), SinkCall::position("", 2),
                                               SinkCall::data({"1", "2"}), SinkCall::position("Sheet 1", 3),
                                               SinkCall::data({"3", "4"})}));

  testing::RecordingSink refusing;
  // Two headers are refused and the third accepted, yet all three calls are recorded.
  refusing.refuse_headers = 2;
  EXPECT_FALSE(refusing.accept_header({"Latitude"}));
  EXPECT_FALSE(refusing.accept_header({"Latitude"}));
  EXPECT_TRUE(refusing.accept_header({"Latitude"}));
  EXPECT_EQ(refusing.calls.size(), 3u);
}

}  // namespace
}  // namespace zarvo::cell_site_db
