/*
 * These tests run lookups against a slot of their own with loaders built from literal text, so no
 * shipped table is needed. Most answers are compared as the JSON text that the program would
 * write. The second test puts eight threads on one empty slot, counts the loads, and then resets
 * the slot once they have ended. The last one leaves the slot out and checks the order of the
 * candidate paths with real files in a fresh folder.
 */
#include "cellular/tower_dump/tac_lookup.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "stores/test_support.hpp"

namespace zarvo::tower_dump {
namespace {

using stores::testing::fresh_dir;
using stores::testing::write_file;

// The table of a text, as a load would make it.
TacTable table_of(std::string text) {
  // The text moves in before it is indexed, and the index holds offsets rather than pointers, so
  // it stays right when the table is moved or returned.
  TacTable table{std::move(text), {}};
  table.index = build_tac_index(table.text);
  return table;
}

// Folds both outcomes into one string, so a single comparison covers either; JSON starts with a
// brace and cannot pass for an error.
std::string lookup_text(std::string_view tac, TacTableSlot& slot, const TacTableSlot::Loader& load) {
  auto lookup = lookup_tac(tac, slot, load);
  return lookup ? tac_lookup_json(*lookup).text : "error: " + lookup.error();
}

TEST(TacLookup, AnswersEveryLineOfTheTacInFileOrder) {
  // A byte-order mark keeps the first line out; CRLF and trailing blanks are
  // no part of a record; a repeated TAC answers each of its lines.
  const std::string text =
      "\xEF\xBB\xBF"
      "35328510\tHidden\tfirst line\n"
      "tac\tbrand\tspecs\n"
      "35328510\tAcme\tPhone X\t2019\r\n"
      "01234567\tLow\tzero first\n"
      "+1234567\tPlus\tseven digits\n"
      "353285109\tNine\tdigits \t\n"
      "35328510\tBeta\n"
      "35328510\n"
      "3532851\tShort\n"
      "12345678\tLast\tno line end";
  // One slot serves all the cases, so the first valid lookup loads the table and the later ones
  // search that same copy.
  TacTableSlot slot;
  auto load = [&] { return std::optional<TacTable>(table_of(text)); };
  // A line needs only its first eight digits: "353285109" is filed under 35328510 and its ninth
  // digit is dropped. "+1234567" is filed under 1234567, the same number as "01234567", yet it
  // fails as a query. The bare "35328510" line is indexed but has no tab, so it adds no record.
  struct Case {
    const char* tac;
    const char* answer;
  } cases[] = {
      {" 35328510 ", R"({"tac":"35328510","available":true,"records":[{"brand":"Acme","specs":"Phone X\t2019"},)"
                     R"({"brand":"Nine","specs":"digits"},{"brand":"Beta","specs":""}]})"},
      {"01234567", R"({"tac":"01234567","available":true,"records":[{"brand":"Low","specs":"zero first"},)"
                   R"({"brand":"Plus","specs":"seven digits"}]})"},
      {"12345678", R"({"tac":"12345678","available":true,"records":[{"brand":"Last","specs":"no line end"}]})"},
      {"99999999", R"({"tac":"99999999","available":true,"records":[]})"},
      {"3532851", "error: A TAC is the first eight digits of an IMEI."},
      {"353285109", "error: A TAC is the first eight digits of an IMEI."},
      {"3532851a", "error: A TAC is the first eight digits of an IMEI."},
      {"+1234567", "error: A TAC is the first eight digits of an IMEI."},
      {"", "error: A TAC is the first eight digits of an IMEI."},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup_text(c.tac, slot, load), c.answer) << c.tac;
}

TEST(TacLookup, TheTableLoadsOnceOnTheFirstValidLookup) {
  TacTableSlot slot;
  // Atomic because a slot that failed to hold the others back would run the loader on several
  // threads at once.
  std::atomic<int> loads = 0;
  auto none = [&] {
    ++loads;
    return std::optional<TacTable>();
  };
  EXPECT_EQ(lookup_text("1234567", slot, none), "error: A TAC is the first eight digits of an IMEI.");
  EXPECT_EQ(loads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] { EXPECT_EQ(lookup_tac("35328510", slot, none)->available, false); });
  // All lookups must have ended before the reset further down, which takes no care of running
  // ones.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(loads, 1);
  // A table that turns up later stays unseen until the slot starts again.
  auto some = [&] { return std::optional<TacTable>(table_of("35328510\tAcme\tX\n")); };
  // The failed load filled the slot too, so `some` is not called here.
  EXPECT_EQ(lookup_text("35328510", slot, some), R"({"tac":"35328510","available":false,"records":[]})");
  slot.reset();
  EXPECT_EQ(lookup_text("35328510", slot, some),
            R"({"tac":"35328510","available":true,"records":[{"brand":"Acme","specs":"X"}]})");
}

TEST(TacLookup, TheFirstCandidateThatIsAFileIsTheTable) {
  const fs::path dir = fresh_dir("tac");
  const TacSearch search{dir / "res", dir / "prog", dir / "dev"};
  const std::vector<fs::path> candidates = {dir / "res/resources/tac/tac.tsv", dir / "res/tac/tac.tsv",
                                            dir / "prog/resources/tac/tac.tsv", dir / "prog/tac/tac.tsv",
                                            dir / "dev/resources/tac/tac.tsv"};
  EXPECT_EQ(tac_table_candidates(search), candidates);
  // An unset folder adds no candidate, not even a relative path.
  EXPECT_EQ(tac_table_candidates(TacSearch{}), std::vector<fs::path>());

  EXPECT_FALSE(load_tac_table(search));
  for (const auto& candidate : candidates) fs::create_directories(candidate.parent_path());
  // A folder of the name is passed over; the first file is taken.
  fs::create_directories(candidates[0]);
  write_file(candidates[3], "11111111\tFourth\n");
  write_file(candidates[4], "11111111\tFifth\n");
  // Candidates 1 and 2 have their folders but no file, so the search goes on to candidate 3 and
  // stops before 4.
  auto table = load_tac_table(search);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->text, "11111111\tFourth\n");
  // One that is not UTF-8 means no table, though a later candidate has one.
  write_file(candidates[2], "11111111\tCaf\xe9\n");
  EXPECT_FALSE(load_tac_table(search));
}

}  // namespace
}  // namespace zarvo::tower_dump
