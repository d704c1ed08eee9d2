/*
 * Exercises the list look from its smallest parts up: member names, the row sink by itself, then
 * examine_list_file on real zips and files written to fresh folders, and last the JSON form. Most
 * file cases share one good list as content, so that a refusal can be traced to the name or to the
 * zip's other entries rather than to the rows.
 */
#include "cellular/cell_site_db/intake/detect_lists.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cellular/cell_site_db/testing.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

namespace fs = std::filesystem;
using stores::testing::fresh_dir;
using stores::testing::write_file;
using testing::write_zip;

// The header can place cells, and the ECGI starts with the network code 310260, from which the
// carrier "tmobile" is expected.
const std::string kTmobileList = "Latitude,Longitude,CellID,ECGI\n40.1,-75.1,5100,310260-0000A1\n";

TEST(DetectLists, ListMemberNamesAreTheListKindsWithoutNestedZips) {
  // Mixed case checks that extensions are compared in lower case. In "v1.csv/readme" the only dot
  // is in the folder part, so the name passes the dot test and must fail on its extension.
  for (const auto& [name, want] : std::vector<std::pair<std::string, bool>>{{"a.csv", true},
                                                                            {"b/A.TXT", true},
                                                                            {"x.Xlsm", true},
                                                                            {"x.xls", true},
                                                                            {"x.xlsx", true},
                                                                            {"inner.zip", false},
                                                                            {"notes.pdf", false},
                                                                            {"csv", false},
                                                                            {"", false},
                                                                            {"v1.csv/readme", false}})
    EXPECT_EQ(is_list_member_name(name), want) << name;
}

TEST(DetectLists, TheSinkTakesTheFirstPlaceableHeaderAndFortyRows) {
  DetectRowSink sink;
  EXPECT_FALSE(sink.accept_header({"Latitude", "Longitude"}));  // no way to name a cell
  // Differs from the accepted header below only by IMSI, so the refusal comes from the call-record
  // test.
  EXPECT_FALSE(sink.accept_header({"IMSI", "Latitude", "Longitude", "CellID"}));
  EXPECT_TRUE(sink.accept_header({"Latitude", "Longitude", "CellID"}));
  // Good by itself, but a header is already held. The width of 3 checked at the end shows that the
  // first map was not replaced by this four-column one.
  EXPECT_FALSE(sink.accept_header({"Latitude", "Longitude", "CellID", "Azimuth"}));
  // The third cell counts from 0 to 39, so the last row kept must read "39" and the refused "x"
  // must not appear.
  for (int row = 0; row < 40; ++row) ASSERT_TRUE(sink.accept_row({"1", "2", std::to_string(row)}));
  const auto forty_first = sink.accept_row({"1", "2", "x"});
  ASSERT_FALSE(forty_first);
  EXPECT_TRUE(is_list_read_enough(forty_first.error()));
  EXPECT_EQ(sink.rows().size(), 40u);
  EXPECT_EQ(sink.rows().back()[2], "39");
  EXPECT_EQ(sink.header()->width, 3u);
}

TEST(DetectLists, AZipIsAListWhenItHoldsListMembersBesideDocumentsOnly) {
  const fs::path dir = fresh_dir("detect-zips");
  const std::string noted = (dir / "noted.zip").string();
  // The copy comes first in the archive but is passed over for the original.
  write_zip(noted, {{"docs/", ""},
                    {"Sites - Copy.csv", "no,list\n"},
                    {"Sites.csv", kTmobileList},
                    {"Letter.PDF", "%PDF"},
                    {"terms.docx", "x"}});
  // The copy's text has no usable header, so finding a carrier at all proves that "Sites.csv" was
  // the member read.
  const auto found = examine_list_file(noted);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (DetectedPath{.path = noted, .carrier = "tmobile"}));

  // Writes a zip with the given members and expects no finding from it.
  const auto nothing = [&](const std::string& name, const std::vector<std::pair<std::string, std::string>>& members) {
    const std::string path = (dir / name).string();
    write_zip(path, members);
    EXPECT_FALSE(examine_list_file(path)) << name;
  };
  nothing("rtf.zip", {{"Sites.csv", kTmobileList}, {"notes.rtf", "x"}});
  nothing("nested.zip", {{"Sites.csv", kTmobileList}, {"more.zip", "x"}});
  nothing("no-extension.zip", {{"Sites.csv", kTmobileList}, {"LICENSE", "x"}});
  nothing("documents.zip", {{"Letter.pdf", "x"}});
  // The content is a good list, but every list member has a skipped name, so none is left to read.
  nothing("only-copies.zip", {{"Sites - Copy.csv", kTmobileList}});
  // Passes the zip's name tests and is refused later, when the sink sees IMSI in the header.
  nothing("records.zip", {{"calls.csv", "IMSI,Latitude,Longitude,CellID\n1,40,-75,5\n"}});

  std::vector<std::pair<std::string, std::string>> members{{"Sites.csv", kTmobileList}};
  // One list and 199 documents make 200 entries, exactly the limit; the folder entry added below
  // makes 201.
  for (int n = 1; n < 200; ++n) members.emplace_back(fmt::format("page{}.pdf", n), "x");
  const std::string full = (dir / "full.zip").string();
  write_zip(full, members);
  EXPECT_TRUE(examine_list_file(full));
  members.emplace_back("docs/", "");  // folder entries count toward the limit
  const std::string over = (dir / "over.zip").string();
  write_zip(over, members);
  EXPECT_FALSE(examine_list_file(over));

  write_file(dir / "broken.zip", "PK not really");
  EXPECT_FALSE(examine_list_file((dir / "broken.zip").string()));
}

TEST(DetectLists, FileNamesThatAreNoListAreNotRead) {
  const fs::path dir = fresh_dir("detect-names");
  // Every file holds the good list, so the name alone must refuse it. The capitals check that
  // names are lowered before the comparison.
  for (const std::string name : {"Report.TXT", "report_2024.txt", "sites_PROCESSED.csv", "sites", "sites.json"}) {
    write_file(dir / name, kTmobileList);
    EXPECT_FALSE(examine_list_file((dir / name).string())) << name;
  }
  // Near misses of the rules above: "report" at the start but not a text file, "report" not at the
  // start, and an upper-case extension.
  for (const std::string name : {"Reports.csv", "my report.txt", "Sites.TXT"}) {
    write_file(dir / name, kTmobileList);
    EXPECT_TRUE(examine_list_file((dir / name).string())) << name;
  }
  // The name passes here, and the look fails only because no header can be read. The empty path
  // stops earlier, for want of a last component.
  EXPECT_FALSE(examine_list_file((dir / "missing.csv").string()));
  EXPECT_FALSE(examine_list_file(""));
}

TEST(DetectLists, TheJsonLeavesAnEmptyGroupOut) {
  EXPECT_EQ(to_json(DetectedPath{.path = "/a.csv"}).dump(), R"({"carrier":"","path":"/a.csv"})");
  EXPECT_EQ(to_json(DetectedPath{.path = "/d/a.csv", .carrier = "att", .group = "/d"}).dump(),
            R"({"carrier":"att","group":"/d","path":"/d/a.csv"})");
}

}  // namespace
}  // namespace zarvo::cell_site_db
