#include "analysis/contact_aggregation.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zarvo::analysis {
namespace {

TextItem aggregation_item(std::string id, std::string time = "", std::string who = "", std::string direction = "",
                          std::string source = "") {
  return TextItem{std::move(id), "", std::move(time), std::move(who), std::move(source), "t", std::move(direction)};
}

// One mention of the key in `text`, where the first "#" marks its place.
ContactOccurrence mention_in(std::string_view text, std::string display = "(212) 555-1234",
                             std::vector<std::string> kinds = {}, bool footer = false) {
  const std::size_t at = text.find('#');
  return ContactOccurrence{"+12125551234", std::move(display), at, at + 1, std::move(kinds), footer, false};
}

std::string senders_of(const ContactFind& contact) {
  std::string out;
  for (const auto& s : contact.senders) out += fmt::format("[{}|{}|{}]", s.who, s.direction, s.count);
  return out;
}

TEST(ContactAggregation, CountsMentionsAndKeepsOneExamplePerItem) {
  ContactAggregate aggregate;
  const std::string text = "# and # and #";
  for (std::size_t at : {0u, 6u, 12u}) {
    ContactOccurrence occurrence = mention_in(text);
    occurrence.start = at, occurrence.end = at + 1;
    record_contact_occurrence(aggregate, occurrence, aggregation_item("m1", "", "Ann", "in"), text);
  }
  for (int i = 2; i <= 7; ++i)
    record_contact_occurrence(aggregate, mention_in("#"), aggregation_item(fmt::format("m{}", i)), "#");
  const ContactFind found = finish_contact("+12125551234", std::move(aggregate));
  EXPECT_EQ(found.count, 9u);
  std::vector<std::string> ids;
  for (const auto& example : found.examples) ids.push_back(example.item_id);
  EXPECT_THAT(ids, ::testing::ElementsAre("m1", "m2", "m3", "m4", "m5"));
  EXPECT_EQ(found.examples[0].snippet, "[#] and # and #");
  EXPECT_EQ(senders_of(found), "[||6][Ann|in|3]");
}

TEST(ContactAggregation, KeepsTheEarliestAndLatestTimeAsText) {
  const struct {
    std::vector<std::string> times;
    const char* first;
    const char* last;
  } cases[] = {
      {{"2024-03-01 10:00", "", "2023-12-31 23:59"}, "2023-12-31 23:59", "2024-03-01 10:00"},
      {{"2024-01-05T08:00:00Z", "2024-01-05"}, "2024-01-05", "2024-01-05T08:00:00Z"},
      {{"", ""}, "", ""},
  };
  for (const auto& c : cases) {
    ContactAggregate aggregate;
    int n = 0;
    for (const auto& time : c.times)
      record_contact_occurrence(aggregate, mention_in("#"), aggregation_item(fmt::format("i{}", n++), time), "#");
    const ContactFind found = finish_contact("k", std::move(aggregate));
    EXPECT_EQ(found.first, c.first);
    EXPECT_EQ(found.last, c.last);
  }
}

TEST(ContactAggregation, GroupsSendersByWhoAndNormalisedDirection) {
  ContactAggregate aggregate;
  const std::pair<const char*, const char*> mentions[] = {{"Alice", "  Incoming "},
                                                          {"Alice", "incoming"},
                                                          {"alice", "incoming"},
                                                          {"B", ""},
                                                          {"B", ""},
                                                          {"A", ""},
                                                          {"A", ""},
                                                          {"C", ""},
                                                          {"C", ""},
                                                          {"C", ""},
                                                          {"C", ""},
                                                          {"C", ""}};
  int n = 0;
  for (const auto& [who, direction] : mentions)
    record_contact_occurrence(aggregate, mention_in("#"), aggregation_item(fmt::format("i{}", n++), "", who, direction),
                              "#");
  EXPECT_EQ(senders_of(finish_contact("k", std::move(aggregate))),
            "[C||5][A||2][Alice|incoming|2][B||2][alice|incoming|1]");
}

TEST(ContactAggregation, ListsSourcesAndContextsInByteOrder) {
  ContactAggregate aggregate;
  record_contact_occurrence(aggregate, mention_in("#", "x", {"Shipping"}), aggregation_item("1", "", "", "", "zeta"),
                            "#");
  record_contact_occurrence(aggregate, mention_in("#", "x", {"Billing", "Shipping"}),
                            aggregation_item("2", "", "", "", "\u00e9t\u00e9"), "#");
  record_contact_occurrence(aggregate, mention_in("#", "x"), aggregation_item("3", "", "", "", ""), "#");
  record_contact_occurrence(aggregate, mention_in("#", "x"), aggregation_item("4", "", "", "", "Zeta"), "#");
  const ContactFind found = finish_contact("k", std::move(aggregate));
  EXPECT_THAT(found.sources, ::testing::ElementsAre("Zeta", "zeta", "\u00e9t\u00e9"));
  EXPECT_THAT(found.contexts, ::testing::ElementsAre("Billing", "Shipping"));
  ContactAggregate bare;
  record_contact_occurrence(bare, mention_in("#"), aggregation_item("1"), "#");
  EXPECT_TRUE(finish_contact("k", std::move(bare)).contexts.empty());
}

TEST(ContactAggregation, TakesTheLongestDisplayThenTheOneMetMostOften) {
  ContactAggregate aggregate;
  int n = 0;
  for (int i = 0; i < 5; ++i)
    record_contact_occurrence(aggregate, mention_in("#", "123 Main St"), aggregation_item(fmt::format("i{}", n++)),
                              "#");
  record_contact_occurrence(aggregate, mention_in("#", "123 Main St, Springfield, IL 62701"), aggregation_item("x"),
                            "#");
  EXPECT_EQ(finish_contact("123 main st", std::move(aggregate)).value, "123 Main St, Springfield, IL 62701");
  ContactAggregate even;
  record_contact_occurrence(even, mention_in("#", "12 Oak St"), aggregation_item("1"), "#");
  record_contact_occurrence(even, mention_in("#", "12 OAK ST"), aggregation_item("2"), "#");
  record_contact_occurrence(even, mention_in("#", "12 OAK ST"), aggregation_item("3"), "#");
  EXPECT_EQ(finish_contact("12 oak st", std::move(even)).value, "12 OAK ST");
}

TEST(ContactSnippet, CutsSeventyBytesAtCharactersAndCollapsesWhiteSpace) {
  const std::string pad70(70, 'x');
  const struct {
    std::string text;
    std::string match;
    std::string want;
  } cases[] = {
      {"Please deliver to 123 Main St, Springfield, IL 62701 tomorrow", "123 Main St, Springfield, IL 62701",
       "Please deliver to [123 Main St, Springfield, IL 62701] tomorrow"},
      {"ab" + pad70 + "M" + pad70 + "cd", "M", pad70 + " [M] " + pad70},
      // 70 bytes back falls inside the é: the window widens to take it whole.
      {"\u00e9" + std::string(69, 'y') + "M" + std::string(69, 'y') + "\u00e9", "M",
       "\u00e9" + std::string(69, 'y') + " [M] " + std::string(69, 'y') + "\u00e9"},
      {"  a \t\n b  M\u3000\u3000c  ", "M", "a b [M] c"},
      {"M at the start", "M", "[M] at the start"},
      {"at the end M", "M", "at the end [M]"},
      {"x 212\n555  1234 y", "212\n555  1234", "x [212 555 1234] y"},
  };
  for (const auto& c : cases) {
    const std::size_t at = c.text.find(c.match);
    EXPECT_EQ(contact_snippet(c.text, at, at + c.match.size()), c.want) << c.text;
  }
}

ContactFind ordered_contact(std::string value, std::uint64_t count, std::uint64_t footer = 0, bool toll_free = false,
                            std::size_t sources = 0, bool context = false) {
  ContactFind c;
  c.value = std::move(value);
  c.count = count;
  c.footer_count = footer;
  c.toll_free = toll_free;
  for (std::size_t i = 0; i < sources; ++i) c.sources.push_back(fmt::format("s{}", i));
  if (context) c.contexts.push_back("Call");
  return c;
}

std::vector<std::string> sorted_values(std::vector<ContactFind> list) {
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return contact_order(a, b) < 0; });
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.value);
  return out;
}

TEST(ContactOrder, DemotesTollFreeAndFooterContactsThenRanksBySourcesContextCountValue) {
  EXPECT_TRUE(contact_demoted(ordered_contact("a", 10, 6)));
  EXPECT_FALSE(contact_demoted(ordered_contact("a", 4, 2)));
  EXPECT_TRUE(contact_demoted(ordered_contact("a", 1, 0, true)));
  EXPECT_THAT(sorted_values({ordered_contact("footer 10/6", 10, 6), ordered_contact("once", 1)}),
              ::testing::ElementsAre("once", "footer 10/6"));
  EXPECT_THAT(sorted_values({ordered_contact("once", 1), ordered_contact("footer 4/2", 4, 2)}),
              ::testing::ElementsAre("footer 4/2", "once"));
  EXPECT_THAT(sorted_values({ordered_contact("toll-free", 99, 0, true, 5, true), ordered_contact("plain", 1)}),
              ::testing::ElementsAre("plain", "toll-free"));
  EXPECT_THAT(sorted_values({ordered_contact("b count", 9), ordered_contact("a context", 1, 0, false, 0, true),
                             ordered_contact("c sources", 1, 0, false, 2), ordered_contact("d count", 3)}),
              ::testing::ElementsAre("c sources", "a context", "b count", "d count"));
  EXPECT_THAT(sorted_values({ordered_contact("(212) 555-0100", 2), ordered_contact("(202) 555-0100", 2)}),
              ::testing::ElementsAre("(202) 555-0100", "(212) 555-0100"));
  EXPECT_EQ(contact_order(ordered_contact("same", 2), ordered_contact("same", 2)), 0);
}

TEST(ContactFindJson, WritesEveryMemberInItsOrder) {
  ContactFind c = ordered_contact("(212) 555-1234", 2, 1, false, 1, true);
  c.key = "+12125551234";
  c.first = "2024-01-01";
  c.last = "2024-02-01";
  c.examples.push_back(ContactExample{"m1", "2024-01-01", "Ann", "t1", "call [(212) 555-1234]"});
  c.senders.push_back(ContactSender{"Ann", "incoming", 2});
  EXPECT_EQ(
      json_text(contact_find_json(c)),
      R"({"value":"(212) 555-1234","key":"+12125551234","count":2,"sources":["s0"],"contexts":["Call"],)"
      R"("footer_count":1,"toll_free":false,"first":"2024-01-01","last":"2024-02-01","examples":[{"item_id":"m1",)"
      R"("time":"2024-01-01","who":"Ann","thread":"t1","snippet":"call [(212) 555-1234]"}],)"
      R"("senders":[{"who":"Ann","direction":"incoming","count":2}]})");
}

}  // namespace
}  // namespace zarvo::analysis
