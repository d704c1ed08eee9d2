/*
 * Tests exporting and importing cell site lists through real gzip files and test databases. The
 * fixture fills a source database with sample lists; export_lists writes some of them to a file
 * and import_into reads a file into a target that the test opens. Faulty files are put together
 * from kList, kOther, header_line and place and compressed by write_gzip. In the `lists` blobs of
 * these tests bit n of the first byte stands for list id n, so x'06' means lists 1 and 2.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cellular/cell_site_db/share/export.hpp"
#include "cellular/cell_site_db/share/import.hpp"
#include "cellular/cell_site_db/testing.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/time/date_text.hpp"

namespace zarvo::cell_site_db {
namespace {

namespace fs = std::filesystem;
using stores::testing::exec;
using stores::testing::fresh_dir;
using stores::testing::rows;
using testing::open_test_db;

// Two lists of one carrier whose order by date is the reverse of their ids,
// and a third of another carrier that is not exported.
void add_sample_lists(sql::Connection& db) {
  // The blobs place 100 in lists 1 and 2 (x'06'), 101 in 2 (x'04'), 200 in 3 (x'08'), 102 in 1 and
  // 3 (x'0A') and 103 in 1 (x'02'). The latitude 1e999 overflows to infinity, which makes 103 the
  // place an export leaves out.
  exec(
      db,
      "INSERT INTO lists(id, carrier, as_of, precision, label, list_date, date_differs, source, added_at, rows, cells, "
      "skipped, techs, note, fingerprint) VALUES "
      "(1, 'att', '2026-05', 'month', 'May', '2026-05-02', 1, 'D:\\Lists', 'x', 10, 4, 1, '{\"lte\":3,\"gsm\":1}', "
      "'n', 'f1'), "
      "(2, 'att', '2026-04-30', 'day', 'April', '', 0, '', 'x', 5, 2, 0, '{}', '', 'f2'), "
      "(3, 'tmobile', '2026-04', 'month', 'Other', '', 0, '', 'x', 1, 1, 0, '{}', '', 'f3');"
      "INSERT INTO list_files(list_id, path, member, sha256, size, rows, cells, copy) VALUES "
      "(1, 'D:\\Lists\\ATT May.zip', 'may.csv', 'aa', 100, 10, 4, '/copies/1'), (1, 'plain', '', 'bb', 7, 0, 0, ''), "
      "(2, '/lists/april.csv', '', 'cc', 5, 5, 2, '');"
      "INSERT INTO cells(carrier, cell, tech, lat, lon, azimuth, beamwidth, site_id, site_name, address, sector, h, "
      "lists) VALUES "
      "('att', '100', 'lte', 40.25, -73.5, 120, 65, 'S1', 'Main \"St\"', '1 Main', '1', -42, x'06'), "
      "('att', '101', 'nr', 40, -74, NULL, NULL, '', '', '', '', 7, x'04'), "
      "('tmobile', '200', 'lte', 41, -75, NULL, NULL, '', '', '', '', 8, x'08'), "
      "('att', '102', 'gsm', 0.00001, 1e-7, NULL, 30, '', '', '', '', 9, x'0A'), "
      "('att', '103', 'lte', 1e999, -74, NULL, NULL, '', '', '', '', 10, x'02');");
}

// Every line of a gzip file, as the import reads them.
std::vector<std::string> file_lines(const fs::path& path) {
  // A failed read ends the loop below just as the end of the file does, so callers have to check
  // the number of lines or the last one.
  std::uint64_t counter = 0;
  auto reader = ShareLineReader::open(path.string(), counter);
  EXPECT_TRUE(reader);
  std::vector<std::string> lines;
  std::string line;
  while (reader && (*reader)->next(line, kShareHeaderLineCap) == ShareLineReader::Read::line) lines.push_back(line);
  return lines;
}

// Writes `text` as one gzip member, or as one per piece.
void write_gzip(const fs::path& path, const std::vector<std::string>& pieces) {
  // An empty piece still becomes a whole gzip member without text. A failing ASSERT_TRUE leaves
  // only this function, so the calling test goes on after it.
  std::string bytes;
  for (const std::string& piece : pieces) {
    const fs::path part = path.string() + ".piece";
    auto staged = desktop::StagedFile::create(part);
    ASSERT_TRUE(staged);
    auto writer = ShareGzipWriter::open(*staged);
    ASSERT_TRUE(writer);
    ASSERT_TRUE((*writer)->write(piece));
    ASSERT_TRUE((*writer)->finish());
    ASSERT_TRUE(staged->commit());
    bytes += desktop::read_whole_file(part).value();
  }
  stores::testing::write_file(path, bytes);
}

// The reporter captures `this`, so this object has to outlive it. Each report is copied because
// the import reuses one StageProgress for all of its reports.
struct Reports {
  std::vector<StageProgress> seen;
  StageReporter reporter() {
    return [this](const StageProgress& progress) { seen.push_back(progress); };
  }
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (const auto& p : seen) out.push_back(p.stage);
    return out;
  }
};

class ShareTransfer : public ::testing::Test {
 protected:
  // Google Test builds a new fixture for each test, so the reports start empty. Within a test they
  // gather over all calls, which is why the large test clears them between export and import.
  void SetUp() override {
    dir_ = fresh_dir("share-transfer");
    source_ = open_test_db(dir_ / "source");
    add_sample_lists(source_);
  }

  Outcome<ExportResult> export_lists(const std::vector<std::int64_t>& ids, const fs::path& path,
                                     bool cancelled = false) {
    const std::atomic<bool> cancel{cancelled};
    return export_cell_site_lists(source_, ids, path.string(), cancel, reports_.reporter(),
                                  [this](json record) { diagnostics_.push_back(std::move(record)); });
  }

  Outcome<ShareImportResult> import_into(sql::Connection& db, const fs::path& path, std::vector<std::uint64_t> chosen,
                                         bool cancelled = false) {
    const std::atomic<bool> cancel{cancelled};
    return import_cell_site_share(db, path.string(), chosen, cancel, reports_.reporter());
  }

  fs::path dir_;
  sql::Connection source_;
  Reports reports_;
  std::vector<json> diagnostics_;
};

TEST_F(ShareTransfer, ExportWritesTheChosenListsAndTheirPlacesLineByLine) {
  const fs::path path = dir_ / "lists.zarvocells";
  // The repeated 2 and the unknown 99 are dropped, which leaves two lists. The three cells are
  // 100, 101 and 102: 200 is only in list 3 and 103 has no finite latitude.
  auto exported = export_lists({2, 1, 2, 99}, path);
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(
      to_json(*exported),
      json({{"cancelled", false}, {"lists", 2}, {"cells", 3}, {"size", fs::file_size(path)}, {"path", path.string()}}));
  EXPECT_FALSE(fs::exists(path.string() + ".partial"));
  const std::string bytes = desktop::read_whole_file(path).value();
  // The fixed gzip header: two identifying bytes, method 8, no flags, four zero bytes of time,
  // extra flags 0 and system 255. The length is passed because the literal contains zero bytes.
  EXPECT_EQ(bytes.substr(0, 10), std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10));

  const auto lines = file_lines(path);
  ASSERT_EQ(lines.size(), 5u);
  ShareHeader header;
  ASSERT_TRUE(read_share_header_line(lines[0], header));
  EXPECT_TRUE(lines[0].starts_with(R"({"format":"zarvo-cell-site-lists","version":1,"hash":"2","exported_at":")"));
  // Files appear by bare name, without the folder of the stored path, and the keys of techs come
  // out sorted although list 1 stores "lte" first.
  EXPECT_TRUE(lines[0].ends_with(
      R"("lists":[{"carrier":"att","as_of":"2026-04-30","label":"April","list_date":"","date_differs":false,"rows":5,)"
      R"("cells":2,"skipped":0,"techs":{},"note":"","fingerprint":"f2","files":[{"name":"april.csv","member":"","sha256":"cc",)"
      R"("size":5,"rows":5,"cells":2}]},{"carrier":"att","as_of":"2026-05","label":"May","list_date":"2026-05-02",)"
      R"("date_differs":true,"rows":10,"cells":4,"skipped":1,"techs":{"gsm":1,"lte":3},"note":"n","fingerprint":"f1",)"
      R"("files":[{"name":"ATT May.zip","member":"may.csv","sha256":"aa","size":100,"rows":10,"cells":4},)"
      R"({"name":"plain","member":"","sha256":"bb","size":7,"rows":0,"cells":0}]}]})"))
      << lines[0];
  EXPECT_TRUE(time::read_rfc3339(header.exported_at).has_value()) << header.exported_at;
  EXPECT_TRUE(header.exported_at.ends_with("+00:00"));
  // Positions follow the ids: list 1 is at position 1, list 2 at 0.
  EXPECT_EQ(lines[1], R"(["att","100","lte",40.25,-73.5,120.0,65.0,"S1","Main \"St\"","1 Main","1",-42,[1,0]])");
  EXPECT_EQ(lines[2], R"(["att","101","nr",40.0,-74.0,null,null,"","","","",7,[0]])");
  // Place 102 is in list 3 as well, but that list is not exported, so only position 1 is written.
  EXPECT_EQ(lines[3], R"(["att","102","gsm",0.00001,1e-7,null,30.0,"","","","",9,[1]])");
  EXPECT_EQ(lines[4], R"({"end":3})");
  EXPECT_TRUE(bytes.size() > 10);

  // The place with an infinite latitude is the one left out.
  EXPECT_EQ(diagnostics_, (std::vector<json>{{{"phase", "cellSiteExportLeftOut"}, {"places", 1}}}));
  ASSERT_EQ(reports_.stages(), (std::vector<std::string>{"Exporting", "Exporting"}));
  // For an export these figures count rows of the cells table, not bytes: here the first of five.
  EXPECT_EQ(reports_.seen[1].bytes_done, 1u);
  EXPECT_EQ(reports_.seen[1].bytes_total, 5u);
}

TEST(SharedFileNames, AreWhatFollowsTheLastSeparatorOfEitherStyle) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"D:\\Lists\\May.csv", "May.csv"}, {"/lists/may.csv", "may.csv"}, {"a/b\\c.csv", "c.csv"},
      {"plain.csv", "plain.csv"},        {"D:\\Lists\\", ""},           {"", ""}};
  for (const auto& [path, name] : cases) EXPECT_EQ(shared_file_name(path), name) << path;
}

TEST_F(ShareTransfer, ExportRefusesAnEmptyChoiceAndKeepsACompleteFileWhoseRenameFailed) {
  const fs::path path = dir_ / "out.zarvocells";
  // Stands for a file left by an earlier export. An empty choice has to be refused before a new
  // staged file takes this name, or the content would be lost.
  stores::testing::write_file(path.string() + ".partial", "earlier");
  for (const auto& ids : {std::vector<std::int64_t>{}, std::vector<std::int64_t>{42}}) {
    auto exported = export_lists(ids, path);
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error(), "Choose at least one list to export.");
  }
  EXPECT_EQ(desktop::read_whole_file(path.string() + ".partial").value(), "earlier");

  // A folder that is not empty cannot be replaced by the file.
  fs::create_directories(path / "inside");
  auto exported = export_lists({1}, path);
  ASSERT_FALSE(exported);
  EXPECT_TRUE(exported.error().starts_with("The export could not be saved: ")) << exported.error();
  // List 1 has two places that can be written, 100 and 102, so a complete file ends with a count
  // of 2.
  EXPECT_EQ(file_lines(path.string() + ".partial").back(), R"({"end":2})");
}

TEST_F(ShareTransfer, ImportAddsTheMissingListsWithTheirPlacesAndThenFindsThemHeld) {
  const fs::path path = dir_ / "from elsewhere" / "lists.zarvocells";
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(export_lists({1, 2}, path));

  // The target holds the first place already, in a list of its own, and
  // more ids were given out there than in the source.
  auto target = open_test_db(dir_ / "target");
  // x'20' is bit 5, for list id 5. The site_name differs from the exported one, so the check
  // further down can tell which row's columns survived.
  exec(target,
       "INSERT INTO lists(id, carrier, as_of, precision, label, added_at, fingerprint) VALUES "
       "(5, 'att', '2026-05-17', 'day', 'Held', 'x', 'other');"
       "INSERT INTO cells(carrier, cell, tech, lat, lon, site_name, h, lists) VALUES "
       "('att', '100', 'lte', 40.25, -73.5, 'kept', -42, x'20');");
  auto preview = preview_share(target, path.string());
  ASSERT_TRUE(preview) << preview.error();
  ASSERT_EQ(preview->lists.size(), 2u);
  // Position 0 is 30 April, which no held list shares. Position 1 is the whole of May and matches
  // the held day 17 May.
  EXPECT_EQ(preview->lists[0].status.status, "new");
  EXPECT_EQ(preview->lists[1].status.status, "same_date");
  EXPECT_EQ(preview->lists[1].status.held_label, "Held");

  // The repeated 1 and position 7 change nothing, and the labels come back in header order, not in
  // the order chosen. Three places are stored, but 100 was there before, so two are new.
  auto imported = import_into(target, path, {1, 0, 1, 7});
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(to_json(*imported),
            json({{"cancelled", false}, {"added", {"April", "May"}}, {"already", 0}, {"cells", 3}, {"new_places", 2}}));
  // The new ids follow the held 5. The time of adding cannot be known in advance, so the query
  // only checks that both lists carry the same one.
  EXPECT_EQ(rows(target,
                 "SELECT id, carrier, as_of, precision, label, list_date, date_differs, source, rows, cells, "
                 "skipped, techs, note, fingerprint, added_at = (SELECT added_at FROM lists WHERE id = 6) "
                 "FROM lists WHERE id > 5 ORDER BY id"),
            "6|att|2026-04-30|day|April||0|Imported from lists.zarvocells|5|2|0|{}||f2|1\n"
            "7|att|2026-05|month|May|2026-05-02|1|Imported from lists.zarvocells|10|4|1|{\"gsm\":1,\"lte\":3}|n|f1|1");
  EXPECT_EQ(
      rows(target, "SELECT list_id, path, member, sha256, size, rows, cells, copy FROM list_files ORDER BY rowid"),
      "6|april.csv||cc|5|5|2|\n7|ATT May.zip|may.csv|aa|100|10|4|\n7|plain||bb|7|0|0|");
  // The held place gained both bits and kept its own columns.
  EXPECT_EQ(rows(target, "SELECT cell, tech, lat, azimuth, site_name, h, hex(lists) FROM cells ORDER BY cell"),
            "100|lte|40.25|NULL|kept|-42|E0\n101|nr|40.0|NULL||7|40\n102|gsm|1.0e-05|NULL||9|80");
  EXPECT_EQ(reports_.stages().back(), "Saving");

  auto again = import_into(target, path, {0, 1});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(to_json(*again),
            json({{"cancelled", false}, {"added", json::array()}, {"already", 2}, {"cells", 0}, {"new_places", 0}}));
  preview = preview_share(target, path.string());
  ASSERT_TRUE(preview);
  // The list of 17 May still matches by date, but the exact match comes first.
  EXPECT_EQ(preview->lists[1].status.status, "held");
  EXPECT_EQ(preview->lists[1].status.held_label, "May");
}

TEST_F(ShareTransfer, PreviewMatchesHeldListsOverTheWholeTableBeforeDates) {
  // The list that matches by date stands before the exact one, so a single pass over both rules
  // would answer too early.
  const std::vector<HeldList> held = {{"att", "2026-05", "other", "Same month"}, {"att", "2026-05-03", "f", "Exact"}};
  const auto status = [&](std::string carrier, std::string as_of, std::string fingerprint) {
    const auto s = classify_shared_list({.carrier = carrier, .as_of = as_of, .fingerprint = fingerprint}, held);
    return s.status + "/" + s.held_label;
  };
  EXPECT_EQ(status("att", "2026-05-03", "f"), "held/Exact");
  // The fingerprint equals that of the second list but the day differs, so only the month of the
  // first list matches.
  EXPECT_EQ(status("att", "2026-05-09", "f"), "same_date/Same month");
  EXPECT_EQ(status("att", "2026-05", "x"), "same_date/Same month");
  EXPECT_EQ(status("att", "2026-06", "f"), "new/");
  // Carriers are compared byte by byte, so a difference in case makes another carrier.
  EXPECT_EQ(status("ATT", "2026-05", "other"), "new/");
  EXPECT_EQ(classify_shared_list({.carrier = "att", .as_of = "2026-05", .fingerprint = "x"},
                                 {{"att", "2026-05-03", "f", "Day"}})
                .status,
            "same_date");
  EXPECT_EQ(classify_shared_list({.carrier = "att", .as_of = "2026-05-04", .fingerprint = "x"},
                                 {{"att", "2026-05-03", "f", "Day"}})
                .status,
            "new");
}

// header_line puts this list at position 0 and kOther at position 1. Their carriers differ, so a
// test can make a place name a list of the wrong one.
constexpr std::string_view kList =
    R"({"carrier":"att","as_of":"2026-05","label":"May","list_date":"","date_differs":false,"rows":1,"cells":1,)"
    R"("skipped":0,"techs":{},"note":"","fingerprint":"f1","files":[]})";
constexpr std::string_view kOther =
    R"({"carrier":"tmobile","as_of":"2026-05","label":"T","list_date":"","date_differs":false,"rows":1,"cells":1,)"
    R"("skipped":0,"techs":{},"note":"","fingerprint":"f9","files":[]})";

// The version is pasted in as raw text and can bring more keys along: `1,"version":1` makes a
// repeated key. The replacement covers the 10 characters of `"techs":{}` in the first list only.
std::string header_line(std::string_view version = "1", std::string_view techs_depth_extra = "") {
  std::string lists = std::string(kList) + "," + std::string(kOther);
  if (!techs_depth_extra.empty()) lists.replace(lists.find("\"techs\":{}"), 10, techs_depth_extra);
  return R"({"format":"zarvo-cell-site-lists","version":)" + std::string(version) +
         R"(,"hash":"2","exported_at":"2026-05-01T00:00:00+00:00","lists":[)" + lists + "]}\n";
}

std::string place(std::string_view cell, std::string_view lists = "[0]", std::string_view carrier = "att") {
  return "[\"" + std::string(carrier) + "\",\"" + std::string(cell) +
         "\",\"LTE\",40,-74,null,null,\"\",\"\",\"\",\"\",1," + std::string(lists) + "]\n";
}

TEST_F(ShareTransfer, ImportRefusesAFaultyFileWholeAndAddsNothing) {
  // The third place is in no list, so it is never stored, yet it counts as a line and the end line
  // has to say 3.
  const std::string good_body = place("1") + place("2", "[1]", "tmobile") + place("3", "[]");
  const std::string end = "{\"end\":3}\n";
  // Index 8 is the one character of the cell, right after `["att","`. The new cell alone is as
  // long as the cap, so the rest of the line takes it past.
  const std::string long_place = place("1").replace(8, 1, std::string(kSharePlaceLineCap, 'x'));
  const std::string long_header = header_line().replace(header_line().find("\"note\":\"\""), 9,
                                                        "\"note\":\"" + std::string(kShareHeaderLineCap, 'n') + "\"");
  struct Case {
    std::string name;
    // An empty vector selects `plain`. The case {""} is not empty: it writes a gzip file that
    // holds no text.
    std::vector<std::string> gzip_pieces;  // the file: these as gzip members, or `plain` as it stands
    std::string plain;
    std::string refusal;
  };
  // Faults after the header give the damage text, faults in the header one of the other two. In
  // the nesting case the header object, the lists array and the list object make three levels, so
  // 125 brackets reach 128. With two lists, 2 is the first position past them.
  const std::vector<Case> cases = {
      {"cut before the end line", {header_line() + good_body}, "", kDamagedExport},
      {"blank line after the end line", {header_line() + good_body + end + "\n"}, "", kDamagedExport},
      {"bytes after the end line", {header_line() + good_body + end + "x"}, "", kDamagedExport},
      {"blank line between places",
       {header_line() + place("1") + "\n" + place("3", "[]") + "{\"end\":3}\n"},
       "",
       kDamagedExport},
      {"end line counting otherwise", {header_line() + good_body + "{\"end\":2}\n"}, "", kDamagedExport},
      {"end line with a repeated key", {header_line() + good_body + "{\"end\":3,\"end\":3}\n"}, "", kDamagedExport},
      {"end line after a space", {header_line() + good_body + " " + end}, "", kDamagedExport},
      {"place of another carrier's list", {header_line() + place("1", "[0,1]") + "{\"end\":1}\n"}, "", kDamagedExport},
      {"position past the lists", {header_line() + place("1", "[2]") + "{\"end\":1}\n"}, "", kDamagedExport},
      {"empty cell", {header_line() + place("") + "{\"end\":1}\n"}, "", kDamagedExport},
      {"place line over the cap", {header_line() + long_place + "{\"end\":1}\n"}, "", kDamagedExport},
      {"version 2", {header_line("2") + good_body + end}, "", kOtherExportVersion},
      {"plain text", {}, "carrier,cell\natt,1\n", kNotAnExport},
      {"empty gzip", {""}, "", kNotAnExport},
      {"nesting of 128 levels",
       {header_line("1", "\"techs\":" + std::string(125, '[') + std::string(125, ']')) + end},
       "",
       kNotAnExport},
      {"repeated header key", {header_line("1,\"version\":1") + good_body + end}, "", kNotAnExport},
      {"header over the cap", {long_header + good_body + end}, "", kNotAnExport},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / "faulty.zarvocells";
    if (c.gzip_pieces.empty()) {
      stores::testing::write_file(path, c.plain);
    } else {
      write_gzip(path, c.gzip_pieces);
    }
    auto target = open_test_db(dir_ / "faulty-target");
    auto imported = import_into(target, path, {0, 1});
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error(), c.refusal);
    // The two counts are joined as text, so "00" means no list and no cell. In the cases with a
    // faulty body the lists had already been inserted, so this also checks the rollback.
    EXPECT_EQ(rows(target, "SELECT count(*) FROM lists") + rows(target, "SELECT count(*) FROM cells"), "00");
  }

  // The same lines whole: split over two gzip members, with carriage returns
  // and without the last line feed.
  const fs::path path = dir_ / "whole.zarvocells";
  std::string crlf = good_body;
  // Inserting "\r" moves the line feed to at + 1, so the search resumes at at + 2. Starting one
  // earlier would find the same line feed again without end.
  for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.insert(at, "\r");
  // The reader leaves the "\r" in the line, so the parsers of the place lines have to accept it.
  write_gzip(path, {header_line(), crlf + "{\"end\":3}"});
  auto target = open_test_db(dir_ / "whole-target");
  auto imported = import_into(target, path, {0, 1});
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->cells, 2u);
  // The new lists get ids 1 and 2, hence the bits 02 and 04. The "LTE" of these lines is expected
  // to be stored as an empty tech.
  EXPECT_EQ(rows(target, "SELECT carrier, cell, tech, hex(lists) FROM cells ORDER BY cell"),
            "att|1||02\ntmobile|2||04");

  // With every chosen list held, the body is not read: a cut one is no fault.
  write_gzip(path, {header_line() + place("1")});
  imported = import_into(target, path, {0, 1});
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->already, 2u);
}

TEST_F(ShareTransfer, ACancelAtTheFirstPlaceLeavesNothingBehind) {
  const fs::path path = dir_ / "cancelled.zarvocells";
  stores::testing::write_file(path, "before");
  auto exported = export_lists({1, 2}, path, /*cancelled=*/true);
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(to_json(*exported), json({{"cancelled", true}, {"lists", 0}, {"cells", 0}, {"size", 0}, {"path", ""}}));
  EXPECT_EQ(desktop::read_whole_file(path).value(), "before");
  EXPECT_FALSE(fs::exists(path.string() + ".partial"));

  ASSERT_TRUE(export_lists({1, 2}, path));
  auto target = open_test_db(dir_ / "cancel-target");
  // Holds one of the two exported lists, so `already` is 1 while the other list is inserted and
  // then rolled back by the cancel.
  exec(target,
       "INSERT INTO lists(id, carrier, as_of, precision, label, added_at, fingerprint) VALUES "
       "(1, 'att', '2026-05', 'month', 'May', 'x', 'f1')");
  auto imported = import_into(target, path, {0, 1}, /*cancelled=*/true);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(to_json(*imported),
            json({{"cancelled", true}, {"added", json::array()}, {"already", 1}, {"cells", 0}, {"new_places", 0}}));
  // "10" reads as one list and no cells: only the row inserted above is left.
  EXPECT_EQ(rows(target, "SELECT count(*) FROM lists") + rows(target, "SELECT count(*) FROM cells"), "10");
}

TEST_F(ShareTransfer, LargeListsReportEvery200000Places) {
  // The 449,995 generated places and the five sample ones make 450,000 rows. x'02' puts all
  // generated ones in list 1.
  exec(source_,
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 449995) "
       "INSERT INTO cells(carrier, cell, tech, lat, lon, h, lists) SELECT 'att', 'c' || i, 'lte', 40, -74, i, x'02' "
       "FROM n");
  const fs::path path = dir_ / "large.zarvocells";
  auto exported = export_lists({1}, path);
  ASSERT_TRUE(exported) << exported.error();
  // The five sample places come first; one is left out, one is not list 1's.
  EXPECT_EQ(exported->cells, 449997u);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> checkpoints;
  for (const auto& p : reports_.seen)
    if (p.stage == "Exporting") checkpoints.emplace_back(p.bytes_done, p.rows);
  // Each pair is the source row reached and the places written before it. Of the first 200,000
  // rows three sample ones were not written, so row 200,001 comes with 199,997.
  EXPECT_EQ(checkpoints,
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}, {1, 0}, {200001, 199997}, {400001, 399997}}));
  EXPECT_EQ(reports_.seen.back().bytes_total, 450000u);

  reports_.seen.clear();
  auto target = open_test_db(dir_ / "large-target");
  auto imported = import_into(target, path, {0});
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->new_places, 449997u);
  std::vector<std::pair<std::string, std::uint64_t>> stages;
  for (const auto& p : reports_.seen) stages.emplace_back(p.stage, p.rows);
  // The import counts the place lines of the file, so its checkpoints fall on 1, 200,001 and
  // 400,001. The first report comes before a place is read, and "Saving" keeps the row number of
  // the last checkpoint.
  EXPECT_EQ(stages, (std::vector<std::pair<std::string, std::uint64_t>>{
                        {"Adding", 0}, {"Adding", 1}, {"Adding", 200001}, {"Adding", 400001}, {"Saving", 400001}}));
  EXPECT_EQ(reports_.seen.back().bytes_total, fs::file_size(path));
  EXPECT_GT(reports_.seen.back().bytes_done, 0u);
}

}  // namespace
}  // namespace zarvo::cell_site_db
