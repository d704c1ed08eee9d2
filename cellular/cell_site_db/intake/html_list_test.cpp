/*
 * Feeds the HTML list reader short pages written as literals and compares what comes out with
 * exact expectations. The text helpers and the page sniff are checked through tables of input and
 * result. Whole pages go through read_html_list into a recording sink, whose calls are compared as
 * one ordered list, so that a missing row, a wrong row number or an extra call all fail the test.
 */
#include "cellular/cell_site_db/intake/html_list.hpp"

#include <gtest/gtest.h>

#include "cellular/cell_site_db/intake/recording_sink.hpp"

namespace zarvo::cell_site_db {
namespace {

using testing::RecordingSink;
using testing::SinkCall;

// The span borrows the text's memory, so the text must live until the reading has ended. A
// temporary string in the call's own expression lives long enough.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The sink comes by value, so a call without one starts from an empty recording. A failed reading
// is noted as a test failure, and the calls made up to then are still returned for comparison.
std::vector<SinkCall> read_html(std::string_view content, RecordingSink sink = {}) {
  EXPECT_TRUE(read_html_list(bytes_of(content), sink));
  return sink.calls;
}

// Entities are decoded once: "&amp;lt;" ends as "&lt;" and not as "<". A lone ">" is dropped like
// the end of a tag. The byte E9 is not valid UTF-8 by itself and becomes the replacement
// character, EF BF BD.
TEST(HtmlList, CellTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"<b>Main&nbsp;St</b>", "Main St"},
      {"  Main\n    Street \t 5 ", "Main Street 5"},
      {"A&amp;B", "A&B"},
      {"&amp;lt;", "&lt;"},
      {"&lt;b&gt; &quot;x&quot; &#39;y&#39;", "<b> \"x\" 'y'"},
      {"&#160;kept", "&#160;kept"},
      {"a > b", "a b"},
      {"<span class=\"x\">33.7</span><br/>", "33.7"},
      {"\xC2\xA0"
       "no-break\xC2\xA0space\xC2\xA0",
       "no-break space"},
      {"caf\xE9", "caf\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& [content, text] : cases) EXPECT_EQ(html_cell_text(content), text) << content;
}

// An "=" without two hex digits or a line break after it stays as it is. In "==41" the first one
// is followed by "=4" and is kept, then "=41" gives "A".
TEST(HtmlList, QuotedPrintableDecoding) {
  const std::pair<const char*, const char*> cases[] = {
      {"a=3Db", "a=b"},
      {"bro=\r\nken", "broken"},
      {"bro=\nken", "broken"},
      {"=ZZ", "=ZZ"},
      {"end=", "end="},
      {"x=4", "x=4"},
      {"=e9=E9", "\xE9\xE9"},
      {"==41", "=A"},
      {"plain text", "plain text"},
  };
  for (const auto& [content, decoded] : cases) EXPECT_EQ(decode_quoted_printable(content), decoded) << content;
}

// The th cell leaves no gap, so -84.3 becomes the second text of its row. The row without cells is
// still reported, with its number and an empty list.
TEST(HtmlList, RowsAndCellsInAnyCaseWithAttributes) {
  const std::string page =
      "<html><TABLE><Tr class=\"h\"><TD>Latitude</td><td align=left>Longitude</TD></tR>"
      "<TR><td>33.7</td><th>skipped</th><td>-84.3</td></TR><tr></tr></TABLE></html>";
  EXPECT_EQ(read_html(page),
            (std::vector<SinkCall>{SinkCall::header({"Latitude", "Longitude"}), SinkCall::position("", 2),
                                   SinkCall::data({"33.7", "-84.3"}), SinkCall::position("", 3), SinkCall::data({})}));
}

TEST(HtmlList, RowsAreCountedEverywhereAndTheHeaderOnlyOnce) {
  // th cells make no header; the count runs over both tables; the second
  // table's header is a data row.
  const std::string page =
      "<table><tr><th>Latitude</th></tr><tr><td>title</td></tr><tr><td>Latitude</td><td>Site</td></tr>"
      "<tr><td>1</td><td>a</td></tr></table><table><tr><td>Latitude</td></tr><tr><td>2</td></tr></table>";
  EXPECT_EQ(read_html(page),
            (std::vector<SinkCall>{SinkCall::header({"Latitude", "Site"}), SinkCall::position("", 4),
                                   SinkCall::data({"1", "a"}), SinkCall::position("", 5), SinkCall::data({"Latitude"}),
                                   SinkCall::position("", 6), SinkCall::data({"2"})}));
  // Without a header among the td cells the sink hears nothing, not even a position.
  EXPECT_EQ(read_html("<table><tr><th>Latitude</th></tr><tr><td>1</td></tr></table>"), std::vector<SinkCall>{});
  std::string late;
  // Forty rows of notes push the header to row 41, one past the last row in which it is sought.
  for (int i = 0; i < 40; ++i) late += "<tr><td>note</td></tr>";
  EXPECT_EQ(read_html(late + "<tr><td>Latitude</td></tr><tr><td>1</td></tr>"), std::vector<SinkCall>{});
}

// A row without its end tag runs on through the next "<tr", so the first page is a single header
// row of three cells. A cell without its end tag runs to the end of its row, and dropping the
// inner tag joins "1" and "2" to "12". A "<td" that is never closed by ">" gives no cell.
TEST(HtmlList, UnclosedRowsAndCellsRunToTheirEnd) {
  EXPECT_EQ(read_html("<tr><td>Latitude</td><tr><td>1</td><td>2"),
            (std::vector<SinkCall>{SinkCall::header({"Latitude", "1", "2"})}));
  EXPECT_EQ(read_html("<tr><td>Latitude</td></tr><tr><td>1<td>2</tr>"),
            (std::vector<SinkCall>{SinkCall::header({"Latitude"}), SinkCall::position("", 2), SinkCall::data({"12"})}));
  EXPECT_EQ(read_html("<tr><td>Latitude</td></tr><tr><td x"),
            (std::vector<SinkCall>{SinkCall::header({"Latitude"}), SinkCall::position("", 2), SinkCall::data({})}));
}

TEST(HtmlList, AQuotedPrintableMailIsDecodedOnlyWhenItsHeadSaysSo) {
  const std::string body =
      "<table><tr><td>Lati=\r\ntude</td><td>Na=3Dme</td></tr><tr><td>1</td><td>caf=E9</td></tr></table>";
  const std::string mail = "MIME-Version: 1.0\r\nContent-Transfer-Encoding: Quoted-Printable\r\n\r\n" + body;
  EXPECT_EQ(read_html(mail), (std::vector<SinkCall>{SinkCall::header({"Latitude", "Na=me"}), SinkCall::position("", 2),
                                                    SinkCall::data({"1", "caf\xEF\xBF\xBD"})}));
  // Named past the first 4,096 bytes, or not at all: the escapes stay.
  const std::string late = "MIME-Version: 1.0\r\nX-Pad: " + std::string(4100, 'x') +
                           "\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" + body;
  // Undecoded, the first cell still has the soft line break inside "Latitude", so no header is
  // recognised and no row is delivered.
  EXPECT_EQ(read_html(late), std::vector<SinkCall>{});
  EXPECT_EQ(read_html("<table><tr><td>Latitude</td><td>Na=3Dme</td></tr></table>"),
            (std::vector<SinkCall>{SinkCall::header({"Latitude", "Na=3Dme"})}));
}

// "<table" has six characters: after 4,090 others it ends exactly at byte 4,096, and after 4,091
// its last letter falls outside the part looked at. A doctype before "<html" is not white space,
// so that page would need a table to be told.
TEST(HtmlList, WhatLooksLikeAWebPage) {
  const std::pair<std::string, bool> cases[] = {
      {"MIME-Version: 1.0\r\n", true},
      {" \n\t<HTML><body>", true},
      {"\xC2\xA0<html>", true},
      {"<!DOCTYPE html><html>", false},
      {"PK\x03\x04 <table", true},
      {"<?xml version=\"1.0\"?><Table>", true},
      {std::string(4090, 'x') + "<table", true},
      {std::string(4091, 'x') + "<table", false},
      {"Latitude,Longitude\n", false},
      {"", false},
  };
  for (const auto& [head, page] : cases) EXPECT_EQ(looks_like_web_page(bytes_of(head)), page) << head.substr(0, 40);
}

TEST(HtmlList, AStopTextEndsTheReading) {
  RecordingSink sink;
  sink.stop_at_row = 1;
  sink.stop_text = "Canceled.";
  const std::string page = "<tr><td>Latitude</td></tr><tr><td>1</td></tr><tr><td>2</td></tr>";
  EXPECT_EQ(read_html_list(bytes_of(page), sink).error(), "Canceled.");
  // A full reading would make five calls, the header and two for each row below it. Three calls
  // show that the last row was never delivered.
  EXPECT_EQ(sink.calls.size(), 3u);
}

}  // namespace
}  // namespace zarvo::cell_site_db
