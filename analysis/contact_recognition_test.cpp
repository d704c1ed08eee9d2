/*
 * Checks the contact scanner from its small helpers up to whole extractions. The recognition tests
 * run one pattern over short texts and compare a one-line rendering of what was kept, so key,
 * display form, kinds and flags are all checked at once. The window, word and footer tests pin
 * byte limits with hand-counted offsets. The extraction tests drive a ContactJob with recorded
 * events and clocks set by hand, so progress and cancellation don't depend on real time, and the
 * last one compares log records before and after a scan.
 */
#include "analysis/contact_recognition.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analysis/contact_test_support.hpp"
#include "shell/logs/logs.hpp"
#include "shell/test_support.hpp"

namespace zarvo::analysis {
namespace {

using contact_testing::HandClock;
using contact_testing::progress_line;
using contact_testing::RecordedContactEvents;

// Each kept match as "key | display | kinds | flags".
std::string shown_occurrences(const std::vector<ContactOccurrence>& found) {
  // Each match writes its separators even when its key or kinds are empty, so an empty string here
  // can only mean that nothing was kept.
  std::string out;
  for (const auto& o : found) {
    if (!out.empty()) out += "; ";
    out += fmt::format("{} | {} | {}", o.key, o.display, fmt::join(o.kinds, ","));
    if (o.toll_free) out += " | toll-free";
    if (o.in_footer) out += " | footer";
  }
  return out.empty() ? "none" : out;
}

std::string phones_in(std::string_view text) {
  // The count of given-up starts is required by the call but dropped here; only the huge-text test
  // looks at it.
  std::size_t hits = 0;
  return shown_occurrences(find_phone_occurrences(text, hits));
}

std::string addresses_in(std::string_view text) {
  std::size_t hits = 0;
  return shown_occurrences(find_address_occurrences(text, hits));
}

TEST(PhoneRecognition, KeepsUnitedStatesNumbersAndRejectsTheRest) {
  const std::pair<const char*, const char*> cases[] = {
      {"Call me at 2125551234", "+12125551234 | (212) 555-1234 | Call"},
      {"my phone# 2125551234", "+12125551234 | (212) 555-1234 | Mobile,Call"},
      {"Order 2125551234 shipped", "none"},
      {"2125551234 call", "none"},
      {"phone2125551234", "+12125551234 | (212) 555-1234 | Call"},
      {"call 12125551234", "+12125551234 | (212) 555-1234 | Call"},
      {"(212) 555-1234", "+12125551234 | (212) 555-1234 | "},
      {"212-555-1234", "+12125551234 | (212) 555-1234 | "},
      {"212.555.1234 or +1 212 555 1234", "+12125551234 | (212) 555-1234 | ; +12125551234 | (212) 555-1234 | "},
      {"(212)5551234", "+12125551234 | (212) 555-1234 | "},
      {"212-555-12345", "none"},
      {"5212-555-1234", "none"},
      {"911-555-1234", "none"},
      {"212-411-1234", "none"},
      {"112-555-1234", "none"},
      {"1-800-555-1234", "+18005551234 | (800) 555-1234 |  | toll-free"},
      {"(888) 555 0000", "+18885550000 | (888) 555-0000 |  | toll-free"},
      // A byte of a character beyond ASCII is never a neighbouring digit.
      {"\u0663212-555-1234", "+12125551234 | (212) 555-1234 | "},
      {"Fax: 212-555-1234, text my number 646-555-9876",
       "+12125551234 | (212) 555-1234 | Fax; +16465559876 | (646) 555-9876 | Mobile,Text,Fax"},
      {"Your DASHER called from 212-555-1234", "+12125551234 | (212) 555-1234 | Driver/Courier"},
      {"Questions? 212-555-1234. Unsubscribe", "+12125551234 | (212) 555-1234 |  | footer"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(phones_in(text), want) << text;
}

// The key leaves out city, state and ZIP code and shortens street words, so "9 Elm Ave" and "9 Elm
// Avenue" share "9 elm ave", while the display form keeps the wording found with its whitespace
// collapsed. Unit wording stays in the key: "#200" and "Suite 200" give different keys. A name
// without a street word, such as "100 Central Park", is kept only when city, state and ZIP code
// follow.
TEST(AddressRecognition, KeepsStreetAddressesAndBoxesAndRejectsTheRest) {
  const std::pair<const char*, const char*> cases[] = {
      {"Deliver to 123 Main St, Springfield, IL 62701", "123 main st | 123 Main St, Springfield, IL 62701 | Delivery"},
      {"123 North Main Street Apt 4B, Boston, MA 02110",
       "123 n main st apt 4b | 123 North Main Street Apt 4B, Boston, MA 02110 | "},
      {"500 Oak St #200", "500 oak st 200 | 500 Oak St #200 | "},
      {"500 Oak St Suite 200", "500 oak st ste 200 | 500 Oak St Suite 200 | "},
      {"P.O. Box 123", "p o box 123 | P.O. Box 123 | "},
      {"PO Box 45", "po box 45 | PO Box 45 | "},
      {"0123 Main St", "none"},
      {"25 Free Shipping Way", "none"},
      {"12 Route66 Rd", "none"},
      {"123 5th Ave", "123 5th ave | 123 5th Ave | "},
      {"9 W 103rd Street", "9 w 103rd st | 9 W 103rd Street | "},
      {"100 Central Park", "none"},
      {"100 Central Park, New York, NY 10024", "100 central park | 100 Central Park, New York, NY 10024 | "},
      {"5 bed 3 bath home on 40 Oak Lane", "none"},
      {"12 Elm St. Unsubscribe here", "12 elm st | 12 Elm St |  | footer"},
      {"77   Lake\n\tShore   Drive", "77 lake shore dr | 77 Lake Shore Drive | "},
      {"ship to 9 Elm Ave, bill to 9 Elm Avenue.",
       "9 elm ave | 9 Elm Ave | Shipping; 9 elm ave | 9 Elm Avenue | Shipping,Billing"},
      {"Hotel check-in at 1 Ocean Blvd, Miami, FL 33139 (c) 2024",
       "1 ocean blvd | 1 Ocean Blvd, Miami, FL 33139 | Lodging | footer"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(addresses_in(text), want) << text;
}

TEST(HasWholeWord, NeedsNoAsciiLetterOrDigitOnEitherSide) {
  const struct {
    const char* window;
    const char* word;
    bool want;
  } cases[] = {
      {"call me", "call", true},    {"recall", "call", false},          {"callback", "call", false},
      {"x9call", "call", false},    {"phone#", "phone", true},          {"calls, then call", "call", true},
      {"phone", "phone", true},     {"\u00e9call\u00e9", "call", true}, {"", "call", false},
      {"ship to", "ship to", true}, {"ship  to", "ship to", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_whole_word(c.window, c.word), c.want) << c.window << " / " << c.word;
}

TEST(LowercaseWindow, WidensToWholeCharactersAndLowerCasesFully) {
  const std::string text = "\u00c9ABCMDEF\u00c9";  // M at byte 5
  const LowercaseWindow window = lowercase_window(text, 5, 6, 4, 4);
  EXPECT_EQ(window.before, "\u00e9abc");
  EXPECT_EQ(window.after, "def\u00e9");
  const LowercaseWindow whole = lowercase_window(text, 5, 6, 400, 400);
  EXPECT_EQ(whole.before, "\u00e9abc");
  EXPECT_EQ(whole.after, "def\u00e9");
  EXPECT_EQ(lowercase_window("\u0130X", 2, 3, 2, 0).before, "i\u0307");
}

TEST(FooterContext, LooksFourHundredBytesEachWay) {
  EXPECT_TRUE(is_footer_context("\u00a9 2024 Shop 12 Elm St", 13, 22));
  EXPECT_TRUE(is_footer_context("12 Elm St. Manage Preferences", 0, 9));
  EXPECT_FALSE(is_footer_context("12 Elm St. Manage", 0, 9));
  // The marker must lie wholly inside the 400 bytes before the match.
  EXPECT_TRUE(is_footer_context("unsubscribe" + std::string(389, ' ') + "12 Elm St", 400, 409));
  // With 390 spaces the match starts at 401, so the window opens at byte 1 and cuts off the "u" of
  // the marker.
  EXPECT_FALSE(is_footer_context("unsubscribe" + std::string(390, ' ') + "12 Elm St", 401, 410));
  EXPECT_TRUE(is_footer_context("12 Elm St" + std::string(389, ' ') + "opt out", 0, 9));
  // After the match, 389 spaces and the 7 bytes of "opt out" make 396, which fits; 394 spaces make
  // 401, so the last letter falls outside.
  EXPECT_FALSE(is_footer_context("12 Elm St" + std::string(394, ' ') + "opt out", 0, 9));
}

TEST(StreetWords, AbbreviateTheTwentyWordsOnly) {
  EXPECT_EQ(abbreviate_street_word("boulevard"), "blvd");
  EXPECT_EQ(abbreviate_street_word("apartment"), "apt");
  EXPECT_EQ(abbreviate_street_word("av"), "ave");
  EXPECT_EQ(abbreviate_street_word("way"), "way");
  // Only lower-cased words are looked up, so a caller has to lower-case first or the word comes
  // back unshortened.
  EXPECT_EQ(abbreviate_street_word("Street"), "Street");
}

// Ids count from i0 in list order, so an example's item_id tells which text it came from. The
// other fields stay empty.
std::vector<TextItem> texts_of(std::initializer_list<const char*> texts) {
  std::vector<TextItem> items;
  int n = 0;
  for (const char* text : texts) items.push_back(TextItem{fmt::format("i{}", n++), text, "", "", "", "", ""});
  return items;
}

TEST(ExtractContacts, ReportsTheSortedListsAndCountsEveryItem) {
  ContactJob job("", nullptr);
  auto report = extract_contacts(texts_of({"Call me at 2125551234", "", "Deliver to 123 Main St, Springfield, IL 62701",
                                           "toll free 1-800-555-1234 or 212-555-1234"}),
                                 job);
  ASSERT_TRUE(report);
  // The empty second text counts as analyzed although it holds no contact.
  EXPECT_EQ(report->analyzed, 4u);
  ASSERT_EQ(report->phones.size(), 2u);
  EXPECT_EQ(report->phones[0].key, "+12125551234");
  // The bare digits of the first text and the dashed number of the last reduce to one key, so they
  // count as two mentions of one contact.
  EXPECT_EQ(report->phones[0].count, 2u);
  EXPECT_EQ(report->phones[1].key, "+18005551234");
  EXPECT_TRUE(report->phones[1].toll_free);
  ASSERT_EQ(report->addresses.size(), 1u);
  EXPECT_EQ(
      json_text(contact_find_json(report->addresses[0])),
      R"({"value":"123 Main St, Springfield, IL 62701","key":"123 main st","count":1,"sources":[],)"
      R"("contexts":["Delivery"],"footer_count":0,"toll_free":false,"first":"","last":"","examples":[{"item_id":"i2",)"
      R"("time":"","who":"","thread":"","snippet":"Deliver to [123 Main St, Springfield, IL 62701]"}],)"
      R"("senders":[{"who":"","direction":"","count":1}]})");

  // The reply's text, written a contact at a time, is that of the report built whole.
  ordered_json whole = ordered_json::object();
  // Members keep their insertion order in ordered_json, so this comparison also pins the order of
  // the reply's members.
  whole["analyzed"] = report->analyzed;
  for (const char* name : {"addresses", "phones"}) whole[name] = ordered_json::array();
  for (const auto& contact : report->addresses) whole["addresses"].push_back(contact_find_json(contact));
  for (const auto& contact : report->phones) whole["phones"].push_back(contact_find_json(contact));
  EXPECT_EQ(contact_report_text(*report), json_text(whole));
  EXPECT_EQ(contact_report_text(ContactReport{}), R"({"analyzed":0,"addresses":[],"phones":[]})");
}

TEST(ExtractContacts, ReportsScanningBeforeEveryItemAndAfterTheLast) {
  auto events = std::make_shared<RecordedContactEvents>();
  HandClock clock;
  {
    ContactJob job("s", events, clock.reader());
    // With no items both calls carry 0 of 0. The second goes out although the clock has not moved,
    // because done has already reached total.
    ASSERT_TRUE(extract_contacts({}, job));
  }
  EXPECT_THAT(events->lines(),
              ::testing::ElementsAre(progress_line("s", "scanning", 0, 0), progress_line("s", "scanning", 0, 0)));

  // A clock that stands still holds back every call but the first and the last.
  auto held = std::make_shared<RecordedContactEvents>();
  {
    ContactJob job("s", held, clock.reader());
    ASSERT_TRUE(extract_contacts(texts_of({"a", "", "b"}), job));
  }
  EXPECT_THAT(held->lines(),
              ::testing::ElementsAre(progress_line("s", "scanning", 0, 3), progress_line("s", "scanning", 3, 3)));
}

// Cancels its job when it sees the event of the given item.
class CancellingEvents final : public shell::EventSink {
 public:
  explicit CancellingEvents(std::uint64_t at) : at_(at) {}
  void emit(std::string_view, const json&) override {}
  void emit_written(std::string_view, const shell::WrittenJson& payload) override {
    const json event = json::parse(payload.text);
    ++seen;
    // The cancelled set is checked before an event is sent, so this event still counts as seen and
    // the cancellation takes effect at the next progress call.
    if (event["done"] == at_) cancelled_contact_jobs().add(event["job"].get<std::string>());
  }
  int seen = 0;

 private:
  std::uint64_t at_;
};

TEST(ExtractContacts, ACancellationDuringTheScanDropsEverythingFound) {
  auto events = std::make_shared<CancellingEvents>(1);
  auto ticking = std::make_shared<std::chrono::steady_clock::time_point>();
  // Each reading is a second after the last, more than the 150 ms interval, so no event is held
  // back. The time sits behind a shared pointer so that copies of the lambda advance the same
  // clock.
  ContactJob job("mid", events, [ticking] { return *ticking += std::chrono::seconds(1); });
  auto report = extract_contacts(texts_of({"212-555-1234", "646-555-9876", "718-555-0000"}), job);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "Smart Analysis was canceled.");
  // (0, 3) twice, then (1, 3), after which the scan stopped.
  EXPECT_EQ(events->seen, 3);
}

TEST(ExtractContacts, ReadsBytesThatAreNotUtf8AsReplacementCharacters) {
  ContactJob job("", nullptr);
  auto report = extract_contacts(texts_of({"\xFF call 212-555-1234"}), job);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->phones.size(), 1u);
  // The brackets still enclose exactly the number, although the one bad byte in front of it has
  // become a three-byte character.
  EXPECT_EQ(report->phones[0].examples[0].snippet, "\uFFFD call [212-555-1234]");
}

TEST(ExtractContacts, ACraftedHugeTextEndsAndKeepsTheContactsAroundIt) {
  // One house number followed by a word of millions of characters that
  // could be a street name: the address pattern backtracks over all of it.
  std::string text = "Write to 12 Elm St. Then call 212-555-1234 soon. 7 ";
  // This run is 1.2 million bytes and the next about 1.05 million. The second also pushes "call"
  // out of the 160 bytes before the last phone number, which is why that one has no kind.
  for (int i = 0; i < 150'000; ++i) text += "a-b.c'd-";
  text += " and 1 ";
  for (int i = 0; i < 350'000; ++i) text += "x1-";
  text += " x, finally 99 Oak Lane, Austin, TX 78701 or (646) 555-9876";
  std::size_t hits = 0;
  EXPECT_EQ(shown_occurrences(find_address_occurrences(text, hits)),
            "12 elm st | 12 Elm St | ; 99 oak ln | 99 Oak Lane, Austin, TX 78701 | ");
  EXPECT_EQ(shown_occurrences(find_phone_occurrences(text, hits)),
            "+12125551234 | (212) 555-1234 | Call; +16465559876 | (646) 555-9876 | ");
  EXPECT_GT(hits, 0u);

  // The scan logs the places it gave up on once.
  const auto log = shell::logs_dir() / "errors.log";
  auto gave_up_records = [&] {
    const std::string content = shell::testing::read_file(log);
    std::size_t count = 0;
    for (std::size_t at = content.find("gave up at"); at != std::string::npos; at = content.find("gave up at", at + 1))
      ++count;
    return count;
  };
  // Taken after the direct searches above and compared as a difference, so records already in the
  // log don't matter.
  const std::size_t before = gave_up_records();
  ContactJob job("", nullptr);
  auto report =
      extract_contacts({TextItem{"big", text, "", "", "", "", ""}, TextItem{"big2", text, "", "", "", "", ""}}, job);
  ASSERT_TRUE(report);
  // Both items hold the same text, so their mentions merge by key into two contacts rather than
  // four.
  EXPECT_EQ(report->addresses.size(), 2u);
  EXPECT_EQ(report->phones.size(), 2u);
  // Two items that both make the pattern give up add one record, since logging is done per scan
  // and not per item.
  EXPECT_EQ(gave_up_records(), before + 1);
}

}  // namespace
}  // namespace zarvo::analysis
