/*
 * Checks which calls a row sink receives when a list file is read, and which lists a path expands
 * to. The fixtures build CSV, HTML, MIME, workbook and zip bytes in a temporary directory; a small
 * helper then runs read_list_file and hands back the sink's recorded calls, the result and the
 * number of restarts. A list is addressed by a path and a chain of member names, outermost zip
 * first, and the chain is empty for a plain file. Expansion produces the same kind of chain, so
 * several tests put one archive through both functions and compare the outcome or the error text.
 */
#include "cellular/cell_site_db/intake/read_list_file.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "cellular/cell_site_db/intake/expand_list_file.hpp"
#include "cellular/cell_site_db/intake/recording_sink.hpp"
#include "platform/spreadsheet/test_workbooks.hpp"
#include "platform/zip/writer.hpp"

namespace zarvo::cell_site_db {
namespace {

using spreadsheet::testing::TestWorkbook;
using spreadsheet::testing::text_row;
using testing::RecordingSink;
using testing::SinkCall;
using zip::testing::Bytes;
using zip::testing::TempDir;
using zip::testing::to_bytes;

const ListCells kPlaceHeader = {"Latitude", "Longitude"};
const std::string kCsv = "Latitude,Longitude\n1,2\n";
// The position call comes before its row and counts rows from 1 with the header included, so the
// first data row is 2. A CSV has no sheets, hence the empty sheet name.
const std::vector<SinkCall> kCsvCalls = {SinkCall::header(kPlaceHeader), SinkCall::position("", 2),
                                         SinkCall::data({"1", "2"})};

// A zip of the members in order, stored unless told.
Bytes zip_of(const std::vector<std::pair<std::string, Bytes>>& members, const TempDir& dir,
             zip::Compression compression = zip::Compression::stored) {
  // Each call overwrites the same made.zip and returns its bytes, so calls can be nested: the
  // inner archive is already in memory when the outer one is written.
  const auto path = dir / "made.zip";
  auto writer = zip::Writer::create(path);
  EXPECT_TRUE(writer);
  for (const auto& [name, content] : members) EXPECT_TRUE(writer->add(name, content, compression));
  EXPECT_TRUE(writer->finish());
  return zip::testing::read_file(path);
}

Bytes workbook_bytes(std::vector<spreadsheet::testing::TestSheet> sheets) {
  TestWorkbook book;
  book.sheets = std::move(sheets);
  return spreadsheet::testing::xlsx_bytes(book);
}

// Leaves made.xls behind in the directory; MemberChains later opens that file as something that is
// not a zip.
Bytes xls_bytes(const TempDir& dir) {
  spreadsheet::testing::write_xls(dir / "made.xls", R"(
sheet = xlwt.Workbook()
s = sheet.add_sheet('Old')
s.write(0, 0, 'Latitude')
s.write(0, 1, 'Longitude')
s.write(1, 0, 1)
s.write(1, 1, 2)
sheet.save(path)
)");
  return zip::testing::read_file(dir / "made.xls");
}

// What one reading left behind. After a restart the calls hold only what came since, because
// RecordingSink clears them in restart_file.
struct Read {
  std::vector<SinkCall> calls;
  std::expected<void, std::string> result;
  std::size_t restarts = 0;
};

// The sink is taken by value, so a caller's configured sink stays as it was and the recorded calls
// are visible only through the returned Read.
Read read(const ListFileRef& file, RecordingSink sink = {}) {
  auto result = read_list_file(file, sink);
  return {sink.calls, result, sink.restarts};
}

const std::string kPage =
    "<html><table><tr><td>Latitude</td><td>Longitude</td></tr><tr><td>1</td><td>2</td></tr></table>";
// The soft line break of quoted-printable (an equals sign before the line end) splits the word
// Latitude, so the header is recognised only if the body is decoded before the table is parsed.
const std::string kMail =
    "MIME-Version: 1.0\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n<table><tr><td>Lati=\r\ntude</td>"
    "<td>Longitude</td></tr><tr><td>1</td><td>2</td></tr></table>";
const std::vector<SinkCall> kTableCalls = {SinkCall::header(kPlaceHeader), SinkCall::position("", 2),
                                           SinkCall::data({"1", "2"})};

// The extension decides whether a plain file is read at all, whatever its case: the same CSV text
// passes as LIST.CSV and is refused as report.pdf. Web pages and mail bodies saved under an Excel
// extension are still read as tables.
TEST(ReadListFile, PlainFilesByTheirExtension) {
  TempDir dir;
  zip::testing::write_file(dir / "LIST.CSV", to_bytes(kCsv));
  zip::testing::write_file(dir / "report.pdf", to_bytes(kCsv));
  zip::testing::write_file(dir / "page.xls", to_bytes(kPage));
  zip::testing::write_file(dir / "mail.xlsx", to_bytes(kMail));
  zip::testing::write_file(dir / "really-xlsx.xls", workbook_bytes({{"S", text_row(1, kPlaceHeader)}}));
  zip::testing::write_file(dir / "old.xls", xls_bytes(dir));
  zip::testing::write_file(dir / "sites.xlsx",
                           workbook_bytes({{"S", text_row(1, kPlaceHeader) + text_row(2, {"1", "2"})}}));

  EXPECT_EQ(read({(dir / "LIST.CSV").string(), {}, 0}).calls, kCsvCalls);
  const auto pdf = read({(dir / "report.pdf").string(), {}, 0});
  EXPECT_EQ(pdf.result.error(), (dir / "report.pdf").string() + " is not a list Zarvo reads (CSV, text or Excel).");
  EXPECT_EQ(read({(dir / "page.xls").string(), {}, 0}).calls, kTableCalls);
  EXPECT_EQ(read({(dir / "mail.xlsx").string(), {}, 0}).calls, kTableCalls);
  // A zip-based workbook under the .xls name goes to the legacy reader, which refuses it for want
  // of a compound file header.
  const auto really = read({(dir / "really-xlsx.xls").string(), {}, 0});
  EXPECT_EQ(really.result.error(), (dir / "really-xlsx.xls").string() +
                                       " could not be opened as a workbook: the file is not a legacy Excel workbook "
                                       "(no compound file header)");
  // Workbook positions carry the sheet's name, unlike those of CSV and HTML tables.
  const std::vector<SinkCall> sheet_calls = {SinkCall::header(kPlaceHeader), SinkCall::position("S", 2),
                                             SinkCall::data({"1", "2"})};
  EXPECT_EQ(read({(dir / "sites.xlsx").string(), {}, 0}).calls, sheet_calls);
  const std::vector<SinkCall> old_calls = {SinkCall::header(kPlaceHeader), SinkCall::position("Old", 2),
                                           SinkCall::data({"1", "2"})};
  EXPECT_EQ(read({(dir / "old.xls").string(), {}, 0}).calls, old_calls);
  const auto missing = read({(dir / "gone.csv").string(), {}, 0});
  // rfind with start 0 matches only at the beginning, so this is a prefix test; the rest of the
  // message is the system's own wording and is not pinned down.
  EXPECT_EQ(missing.result.error().rfind((dir / "gone.csv").string() + " could not be opened: ", 0), 0u);
}

TEST(ReadListFile, AStopTextIsFinalButABrokenSheetIsReadAgainOnce) {
  TempDir dir;
  const auto path = (dir / "two.xlsx").string();
  // Sheet B's second row never closes its c element, so the sheet is malformed XML, while sheet A
  // is sound and has two data rows.
  zip::testing::write_file(
      path, workbook_bytes({{"A", text_row(1, kPlaceHeader) + text_row(2, {"1", "2"}) + text_row(3, {"3", "4"})},
                            {"B", text_row(1, kPlaceHeader) + "<row r=\"2\"><c r=\"A2\"><v>1</v></row>"}}));
  // With either of these texts the error comes back unchanged and restart_file is never called, so
  // the calls end at the refused row.
  for (const char* stop : {"enough", "Canceled."}) {
    RecordingSink sink;
    sink.stop_at_row = 1;
    sink.stop_text = stop;
    const auto stopped = read({path, {}, 0}, sink);
    EXPECT_EQ(stopped.result.error(), stop);
    EXPECT_EQ(stopped.restarts, 0u);
    EXPECT_EQ(stopped.calls, (std::vector<SinkCall>{SinkCall::header(kPlaceHeader), SinkCall::position("A", 2),
                                                    SinkCall::data({"1", "2"})}));
  }
  // Any other error of the sink sends the file to the ranges, from a sink set back.
  RecordingSink failing;
  failing.stop_at_row = 1;
  failing.stop_text = "disk full";
  const auto failed = read({path, {}, 0}, failing);
  // The restart sets the sink's row count back to 0, so its first row fails again on the second
  // pass. That gives one restart, the same error, and the row recorded once rather than twice.
  EXPECT_EQ(failed.result.error(), "disk full");
  EXPECT_EQ(failed.restarts, 1u);
  EXPECT_EQ(failed.calls, (std::vector<SinkCall>{SinkCall::header(kPlaceHeader), SinkCall::position("A", 2),
                                                 SinkCall::data({"1", "2"})}));
  // The stream fails in sheet B after sheet A was handed over; read again as
  // ranges (B passed over there), sheet A's rows reach the sink once.
  const auto again = read({path, {}, 0});
  EXPECT_TRUE(again.result);
  EXPECT_EQ(again.restarts, 1u);
  EXPECT_EQ(again.calls, (std::vector<SinkCall>{SinkCall::header(kPlaceHeader), SinkCall::position("A", 2),
                                                SinkCall::data({"1", "2"}), SinkCall::position("A", 3),
                                                SinkCall::data({"3", "4"})}));
}

// Follows chains through a deflated inner zip and a stored outer one, then breaks the chain at its
// end, in its middle and at the outer file. The errors name the link that failed: a member by its
// own name, the outer file by its path.
TEST(ReadListFile, MemberChains) {
  TempDir dir;
  const Bytes inner = zip_of({{"list.csv", to_bytes(kCsv)},
                              {"old.xlsx", xls_bytes(dir)},
                              {"page.xls", to_bytes(kPage)},
                              {"notes.pdf", to_bytes(kCsv)}},
                             dir, zip::Compression::deflate);
  const Bytes outer =
      zip_of({{"in/inner.zip", inner}, {"plain.txt", to_bytes("not a zip")}, {"top.csv", to_bytes(kCsv)}}, dir);
  const auto path = (dir / "outer.dat").string();  // the outer file's own extension does not matter
  zip::testing::write_file(path, outer);

  EXPECT_EQ(read({path, {"top.csv"}, 0}).calls, kCsvCalls);
  EXPECT_EQ(read({path, {"in/inner.zip", "list.csv"}, 0}).calls, kCsvCalls);
  EXPECT_EQ(read({path, {"in/inner.zip", "page.xls"}, 0}).calls, kTableCalls);
  const auto old = read({path, {"in/inner.zip", "old.xlsx"}, 0});
  EXPECT_TRUE(old.result) << old.result.error();
  EXPECT_EQ(old.calls, (std::vector<SinkCall>{SinkCall::header(kPlaceHeader), SinkCall::position("Old", 2),
                                              SinkCall::data({"1", "2"})}));
  // An unsupported member succeeds without a single sink call, whereas report.pdf as a plain file
  // on disk is an error.
  const auto notes = read({path, {"in/inner.zip", "notes.pdf"}, 0});
  EXPECT_TRUE(notes.result);
  EXPECT_TRUE(notes.calls.empty());

  // plain.txt exists in the outer zip but stands where a zip is needed, so the failure is about
  // opening it and list.csv is never looked up.
  const auto middle = read({path, {"plain.txt", "list.csv"}, 0});
  EXPECT_EQ(middle.result.error().rfind("plain.txt is not a zip that can be opened: ", 0), 0u) << middle.result.error();
  EXPECT_EQ(read({path, {"in/inner.zip", "gone.csv"}, 0}).result.error(),
            "gone.csv is not in the zip: specified file not found in archive");
  EXPECT_EQ(read({path, {"gone.zip", "list.csv"}, 0}).result.error(),
            "gone.zip is not in the zip: specified file not found in archive");
  // xls_bytes left this file in the directory when the inner archive was built.
  const auto not_zip = read({(dir / "made.xls").string(), {"list.csv"}, 0});
  EXPECT_EQ(not_zip.result.error().rfind((dir / "made.xls").string() + " is not a zip that can be opened: ", 0), 0u);
  const auto no_file = read({(dir / "gone.zip").string(), {"list.csv"}, 0});
  EXPECT_EQ(no_file.result.error().rfind((dir / "gone.zip").string() + " could not be opened: ", 0), 0u);
}

TEST(ReadListFile, EncryptedAndDamagedMembers) {
  TempDir dir;
  zip::testing::write_file(dir / "list.csv", to_bytes(kCsv));
  // Needs the 7z tool. It runs inside the directory so that the member is stored as plain
  // list.csv, and it encrypts the data but not the member's name, which is why the lookup gets as
  // far as asking for a password.
  const auto made = zip::testing::run_tool(
      {"7z", "a", "-tzip", "-psecret", "-bd", (dir / "locked.zip").string(), "list.csv"}, dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.output;
  EXPECT_EQ(read({(dir / "locked.zip").string(), {"list.csv"}, 0}).result.error(),
            "list.csv is not in the zip: unsupported Zip archive: Password required to decrypt file");
  // Listing leaves the member out, without a message.
  const auto locked = expand_list_file((dir / "locked.zip").string());
  ASSERT_TRUE(locked) << locked.error();
  EXPECT_TRUE(locked->empty());

  // A stored member zip whose data no longer match their checksum.
  Bytes damaged = zip_of({{"inner.zip", zip_of({{"list.csv", to_bytes(kCsv)}}, dir)}}, dir);
  const std::string needle = "Latitude";
  const auto at = std::search(damaged.begin(), damaged.end(), needle.begin(), needle.end());
  // Guards the write below, which would go through the end iterator if the text were not found.
  ASSERT_NE(at, damaged.end());
  *at = 'l';
  zip::testing::write_file(dir / "damaged.zip", damaged);
  // The failure comes while inner.zip is being taken out of the outer archive, so its name is
  // reported and not list.csv.
  const auto failed = read({(dir / "damaged.zip").string(), {"inner.zip", "list.csv"}, 0});
  EXPECT_EQ(failed.result.error().rfind("inner.zip could not be read from the zip: ", 0), 0u) << failed.result.error();
  EXPECT_NE(failed.result.error().find("Invalid checksum"), std::string::npos);
  // Expansion has to read inner.zip to list its members, so it meets the same damage and fails as
  // a whole instead of leaving the member out.
  const auto expanded = expand_list_file((dir / "damaged.zip").string());
  ASSERT_FALSE(expanded);
  EXPECT_EQ(expanded.error(), failed.result.error());
  // The member streamed as text fails the same way, as a read of the file.
  zip::testing::write_file(dir / "flat.zip", [&] {
    Bytes flat = zip_of({{"list.csv", to_bytes(kCsv)}}, dir);
    *std::search(flat.begin(), flat.end(), needle.begin(), needle.end()) = 'l';
    return flat;
  }());
  // A CSV member directly in the outer zip is streamed, so the checksum mismatch surfaces during
  // the reading and carries the general read error without the member's name.
  const auto streamed = read({(dir / "flat.zip").string(), {"list.csv"}, 0});
  EXPECT_EQ(streamed.result.error().rfind("The file could not be read: ", 0), 0u) << streamed.result.error();
}

TEST(ReadListFile, ChainsOfMemberZipsAreBounded) {
  TempDir dir;
  Bytes nested = zip_of({{"list.csv", to_bytes(kCsv)}}, dir);
  std::vector<std::string> chain = {"list.csv"};
  // The loop includes its upper bound, so it wraps kMaxNestedZips + 1 times. With a limit of 16
  // that makes level0.zip to level16.zip, each holding the one before, and level16.zip sits
  // directly in deep.zip.
  for (std::size_t depth = 0; depth <= kMaxNestedZips; ++depth) {
    const std::string name = fmt::format("level{}.zip", depth);
    nested = zip_of({{name, nested}}, dir);
    // Every new wrapper goes to the front because chains run from the outside in: level16.zip,
    // level15.zip and so on to level0.zip, then list.csv.
    chain.insert(chain.begin(), name);
  }
  zip::testing::write_file(dir / "deep.zip", nested);
  // One zip fewer is read; the seventeenth member zip is refused.
  const std::vector<std::string> allowed(chain.begin() + 1, chain.end());
  // Unpacks the outermost member zip and saves it as a file of its own, which takes one link off
  // the chain: 16 member zips remain, exactly the limit.
  zip::testing::write_file(dir / "allowed.zip", [&] {
    auto archive = zip::Archive::open_bytes(nested);
    auto bytes = read_zip_member_bytes(*archive, chain.front());
    return *bytes;
  }());
  EXPECT_EQ(read({(dir / "allowed.zip").string(), allowed, 0}).calls, kCsvCalls);
  const auto deep = read({(dir / "deep.zip").string(), chain, 0});
  // level0.zip is the innermost, so the limit is hit only after the 16 zips around it have been
  // opened.
  EXPECT_EQ(deep.result.error(), "level0.zip could not be read from the zip: it is nested too deeply in other zips");
  const auto expanded = expand_list_file((dir / "deep.zip").string());
  ASSERT_FALSE(expanded);
  EXPECT_EQ(expanded.error(), "level0.zip could not be read from the zip: it is nested too deeply in other zips");
  const auto shallower = expand_list_file((dir / "allowed.zip").string());
  ASSERT_TRUE(shallower) << shallower.error();
  ASSERT_EQ(shallower->size(), 1u);
  // The chain found by expansion equals the one just used for reading, so its result can be passed
  // on as it is.
  EXPECT_EQ(shallower->front().members, allowed);
}

TEST(ReadListFile, AMemberDeclaredTooLargeForMemoryIsRefusedUnread) {
  TempDir dir;
  // The directory claims 3 GiB for members whose data are a few bytes.
  std::vector<zip::testing::RawMember> members;
  for (const char* name : {"big.xlsx", "big.zip"}) {
    auto member = zip::testing::deflated_member(name, to_bytes("small"));
    // 3 << 30 is 3,221,225,472 bytes. The refusal has to rest on this declared size, since the
    // real data is the five letters of "small".
    member.size = std::uint64_t{3} << 30;
    member.zip64 = true;
    members.push_back(member);
  }
  zip::testing::write_file(dir / "claims.zip", zip::testing::build_zip(members).bytes);
  const auto path = (dir / "claims.zip").string();
  EXPECT_EQ(read({path, {"big.xlsx"}, 0}).result.error(),
            "big.xlsx could not be read from the zip: it is too large to read into memory");
  // big.xlsx comes first in the archive but raises no error here: listing a workbook does not load
  // it, while a member zip must be loaded to be listed.
  EXPECT_EQ(expand_list_file(path).error(),
            "big.zip could not be read from the zip: it is too large to read into memory");
}

// The members of outer.zip appear where that zip stands, between the June workbook and b.CSV. The
// directory entry, the readme, the __MACOSX entry, unsupported extensions and names without one
// are left out.
TEST(ExpandListFile, ListMembersDepthFirstInArchiveOrder) {
  TempDir dir;
  const Bytes outer_zip = zip_of({{"list.csv", to_bytes(kCsv)}, {"skip.pdf", to_bytes("x")}}, dir);
  // bad.zip is passed over because its content is no archive, in contrast to a member zip with a
  // checksum error, which fails the whole listing. In 2024.06/list the dot belongs to the folder,
  // so the member counts as having no extension.
  const Bytes archive = zip_of({{"Verizon/", {}},
                                {"Verizon/June.xlsx", to_bytes("xlsx")},
                                {"Verizon/readme.txt", to_bytes("notes")},
                                {"__MACOSX/._June.xlsx", to_bytes("fork")},
                                {"outer.zip", outer_zip},
                                {"bad.zip", to_bytes("not an archive")},
                                {"b.CSV", to_bytes(kCsv)},
                                {"list.pdf", to_bytes("x")},
                                {"noextension", to_bytes("x")},
                                {"2024.06/list", to_bytes("x")},
                                {"old.xls", to_bytes("12345")},
                                {"macro.xlsm", to_bytes("1")}},
                               dir);
  const auto path = (dir / "Lists.ZIP").string();
  zip::testing::write_file(path, archive);
  const auto files = expand_list_file(path);
  ASSERT_TRUE(files) << files.error();
  std::vector<std::pair<std::vector<std::string>, std::uint64_t>> got;
  for (const auto& file : *files) {
    EXPECT_EQ(file.path, path);
    got.emplace_back(file.members, file.size);
  }
  // The sizes are those of the uncompressed content: "xlsx" is 4 bytes, "12345" is 5, and the CSV
  // text is 23.
  EXPECT_EQ(got,
            (std::vector<std::pair<std::vector<std::string>, std::uint64_t>>{{{"Verizon/June.xlsx"}, 4},
                                                                             {{"outer.zip", "list.csv"}, kCsv.size()},
                                                                             {{"b.CSV"}, kCsv.size()},
                                                                             {{"old.xls"}, 5},
                                                                             {{"macro.xlsm"}, 1}}));
}

// Only paths ending in .zip are opened by expansion. Others come back as a single entry with no
// members, even if the file does not exist, so a missing CSV is reported only when it is read.
TEST(ExpandListFile, PathsThatAreNoZipStandForThemselves) {
  TempDir dir;
  zip::testing::write_file(dir / "June.CSV", to_bytes(kCsv));
  const auto plain = expand_list_file((dir / "June.CSV").string());
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->size(), 1u);
  EXPECT_EQ(plain->front().members, std::vector<std::string>{});
  EXPECT_EQ(plain->front().size, kCsv.size());
  const auto gone = expand_list_file((dir / "gone.csv").string());
  ASSERT_TRUE(gone);
  // Size 0 stands for a file whose size could not be had, not for an error.
  EXPECT_EQ(gone->front().size, 0u);

  const auto missing_zip = expand_list_file((dir / "gone.zip").string());
  EXPECT_EQ(missing_zip.error().rfind((dir / "gone.zip").string() + " could not be opened: ", 0), 0u);
  zip::testing::write_file(dir / "fake.zip", to_bytes(kCsv));
  const auto fake = expand_list_file((dir / "fake.zip").string());
  EXPECT_EQ(fake.error().rfind((dir / "fake.zip").string() + " is not a zip that can be opened: ", 0), 0u);
  zip::testing::write_file(dir / "empty.zip", zip_of({{"readme.pdf", to_bytes("x")}}, dir));
  // A readable zip without lists is a success with no entries, so callers must not take front()
  // without checking.
  const auto empty = expand_list_file((dir / "empty.zip").string());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace zarvo::cell_site_db
