/*
 * Checks the packed value format from both ends: values written by the pack functions are read
 * back, and values assembled by hand, many of them damaged, must be refused with the exact
 * message. The hand-built ones join a header from the local `packed` with a frame from frame_of,
 * so header and frame can be made to disagree. Tests that need dictionaries insert them into a
 * fresh database before loading a reader or writer, because a loaded set does not see rows added
 * later.
 */
#include "cellular/cell_site_db/packed_values.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <zstd.h>

#include "cellular/cell_site_db/testing.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

using stores::testing::exec;
using stores::testing::fresh_dir;
using testing::open_test_db;

const std::string kValues = R"(["Main St","Springfield","Tower 7","north"])";

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Compressed at a level the writers do not use; the reader needs no knowledge of the level.
Bytes frame_of(std::string_view text) {
  const CompressionContext context = make_compression_context();
  return *compress_value(context.get(), text, nullptr, 3);
}

// kind, stored length, optional dictionary id, then the frame.
Bytes packed(std::uint8_t kind, std::uint32_t length, std::optional<std::uint32_t> id, const Bytes& frame) {
  // Nothing is checked here, so a test can state a wrong kind, length or id. With an empty frame
  // the result is the bare header, which other tests compare against the start of a real value.
  Bytes out{kind};
  append_u32(out, length);
  if (id) append_u32(out, *id);
  out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

// A dictionary table row whose bytes are a raw-content dictionary.
void add_dictionary(sql::Connection& db, std::string_view table, int id, std::string_view key,
                    std::string_view content) {
  auto insert = db.prepare(fmt::format("INSERT INTO {}(id, {}, dict) VALUES (?1, ?2, ?3)", table,
                                       table == "pack_dicts" ? "carrier" : "layout"));
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(insert);
  ASSERT_TRUE(insert->bind(1, std::int64_t{id}));
  // A layout is bound as an integer and a carrier as text, so the key "+8" is bound as the number
  // 8.
  if (table == "pack_dicts")
    ASSERT_TRUE(insert->bind(2, key));
  else
    ASSERT_TRUE(insert->bind(2, std::int64_t{std::stoll(std::string(key))}));
  ASSERT_TRUE(insert->bind_blob(3, bytes_of(content)));
  ASSERT_TRUE(insert->run());
}

sql::Connection db_with_dictionary_tables(const std::string& name) {
  sql::Connection db = open_test_db(fresh_dir(name));
  // EXPECT, because ASSERT can only be used in a function that returns void.
  EXPECT_TRUE(prepare_next_list_id(db));
  return db;
}

TEST(PackedValues, RowValuesRoundTripWithAndWithoutTheirLayoutsDictionary) {
  sql::Connection db = db_with_dictionary_tables("packed-row-values");
  const std::string sample = R"(["Main St","Springfield","Tower ","north","south"])";
  add_dictionary(db, "detail_dicts", 4, "7", "older sample " + sample);
  add_dictionary(db, "detail_dicts", 9, "7", sample);
  add_dictionary(db, "detail_dicts", 11, "+8", sample);  // a signed layout text still reads
  add_dictionary(db, "pack_dicts", 5, "att", sample);

  auto writer = load_compression_dictionaries(db);
  ASSERT_TRUE(writer) << writer.error();
  EXPECT_EQ(writer->by_layout.at(7).id, 9);  // the later of two for one layout
  EXPECT_EQ(writer->by_carrier.at("att").id, 5);

  // Layout 3 has no dictionary, so its value must be of kind 1 with a 5-byte header; layout 7 must
  // give kind 2 and the id 9 in a 9-byte header.
  auto plain = pack_row_values(*writer, 3, kValues);
  auto with_dictionary = pack_row_values(*writer, 7, kValues);
  ASSERT_TRUE(plain && with_dictionary);
  EXPECT_EQ(Bytes(plain->begin(), plain->begin() + 5), packed(1, kValues.size(), std::nullopt, {}));
  EXPECT_EQ(Bytes(with_dictionary->begin(), with_dictionary->begin() + 9), packed(2, kValues.size(), 9, {}));

  auto reader = load_dictionaries(db);
  ASSERT_TRUE(reader) << reader.error();
  for (const Bytes& value : {*plain, *with_dictionary}) EXPECT_EQ(unpack_stored_value(*reader, value), kValues);

  // A value packed with the older dictionary of the layout still reads.
  const CompressionContext context = make_compression_context();
  // This writer knows only dictionary 4, as if 9 had not been added yet. It starts without a
  // context, so pack_row_values has to make one.
  CompressionDictionaries older;
  // Kept in a variable because the source below only borrows the bytes. They must match the row
  // inserted as id 4, or the value could not be read back.
  const Bytes older_bytes = bytes_of("older sample " + sample);
  const DetailDictionarySource source{.id = 4, .layout = 7, .dictionary = older_bytes};
  ASSERT_TRUE(build_compression_dictionaries(older.by_layout, std::span(&source, 1)));
  auto old_value = pack_row_values(older, 7, kValues);
  ASSERT_TRUE(old_value);
  // The reader finds dictionary 4 by the id in the header, although 9 is the one its layout now
  // uses for writing.
  EXPECT_EQ(unpack_stored_value(*reader, *old_value), kValues);
}

TEST(PackedValues, DamagedOrUnknownValuesAnswerTheirTexts) {
  sql::Connection db = db_with_dictionary_tables("packed-damage");
  add_dictionary(db, "detail_dicts", 3, "1", "dictionary three");
  auto reader = load_dictionaries(db);
  ASSERT_TRUE(reader) << reader.error();
  const Bytes frame = frame_of(kValues);
  const auto length = static_cast<std::uint32_t>(kValues.size());
  const Bytes not_utf8 = frame_of("\xff\xfe");
  // Two bytes short, so zstd finds no complete frame.
  Bytes truncated = frame;
  truncated.resize(frame.size() - 2);
  // A frame whose header declares 0xFFFFFFFF bytes (one empty raw block):
  // it must be refused before anything of that size is allocated.
  const Bytes huge_frame{0x28, 0xb5, 0x2f, 0xfd, 0xe0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0x01, 0x00, 0x00};
  const std::string damaged = kDamagedValueMessage;

  // The cases follow the order of the checks: too short for a header, unknown kind, sizes that
  // disagree, a broken frame, bad text and a missing dictionary. A length one too small fails as
  // over the limit, one too large only because the match must be exact. Where header and frame
  // both claim 4 GiB they do agree, and the ceiling for stored texts refuses them.
  const std::vector<std::pair<std::string, std::pair<Bytes, std::string>>> cases = {
      {"empty", {{}, damaged}},
      {"four bytes", {{1, 0, 0, 0}, damaged}},
      {"kind 2 of eight bytes", {{2, 1, 0, 0, 0, 3, 0, 0}, damaged}},
      {"kind 3 of five bytes", {{3, 0, 0, 0, 0}, damaged}},
      {"kind 0", {packed(0, length, std::nullopt, frame), damaged}},
      {"kind 4", {packed(4, length, 0, frame), damaged}},
      {"one byte longer than stored", {packed(1, length - 1, std::nullopt, frame), damaged}},
      {"one byte shorter than stored", {packed(1, length + 1, std::nullopt, frame), damaged}},
      {"claims 4 GiB", {packed(1, 0xffffffffu, std::nullopt, frame), damaged}},
      {"frame declaring 4 GiB", {packed(1, 0xffffffffu, std::nullopt, huge_frame), damaged}},
      {"pack claiming 4 GiB", {packed(3, 0xffffffffu, 0, frame), damaged}},
      {"pack whose frame declares 4 GiB", {packed(3, 0xffffffffu, 0, huge_frame), damaged}},
      {"cut frame", {packed(1, length, std::nullopt, truncated), damaged}},
      {"two frames",
       {packed(1, length, std::nullopt,
               [&] {
                 // The first frame is complete but ends before the bytes do, so the value is
                 // refused instead of read in part.
                 Bytes two = frame;
                 two.insert(two.end(), frame.begin(), frame.end());
                 return two;
               }()),
        damaged}},
      {"not UTF-8", {packed(1, 2, std::nullopt, not_utf8), damaged}},
      {"kind 2 of dictionary 0",
       {packed(2, length, 0, frame),
        "A row's values were compressed with dictionary 0, which the database no longer holds."}},
      {"kind 3 of a missing dictionary",
       {packed(3, length, 7, frame),
        "A row's values were compressed with dictionary 7, which the database no longer holds."}},
  };
  for (const auto& [name, value_and_text] : cases) {
    const auto& [value, text] = value_and_text;
    auto result = unpack_stored_value(*reader, value);
    // Must stop the test here, since the next line reads an error that exists only on failure.
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), text) << name;
  }
  // The same frame reads well under a correct header, so the refusals above come from what was put
  // around it.
  EXPECT_EQ(unpack_stored_value(*reader, packed(3, length, 0, frame)), kValues);
}

TEST(PackedValues, StoredValuesReadEveryColumnKind) {
  sql::Connection db = db_with_dictionary_tables("packed-stored-kinds");
  auto reader = load_dictionaries(db);
  ASSERT_TRUE(reader);
  // One column for each storage class SQLite has, plus a text with a byte that is not UTF-8.
  auto row = db.prepare("SELECT NULL, 'plain', CAST(x'41ff42' AS TEXT), 5, 2.5, ?1");
  ASSERT_TRUE(row);
  const Bytes value = packed(1, kValues.size(), std::nullopt, frame_of(kValues));
  ASSERT_TRUE(row->bind_blob(1, value));
  ASSERT_EQ(row->step(), true);
  EXPECT_EQ(read_stored_values(*reader, *row, 0), "");
  EXPECT_EQ(read_stored_values(*reader, *row, 1), "plain");
  // The literal is split because B is also a hex digit and would otherwise be taken into the
  // escape before it.
  EXPECT_EQ(read_stored_values(*reader, *row, 2),
            "A\xef\xbf\xbd"
            "B");
  EXPECT_EQ(read_stored_values(*reader, *row, 3).error(),
            "A row's values are of a kind Zarvo does not keep (Integer).");
  EXPECT_EQ(read_stored_values(*reader, *row, 4).error(), "A row's values are of a kind Zarvo does not keep (Real).");
  EXPECT_EQ(read_stored_values(*reader, *row, 5), kValues);
}

TEST(CellPacks, JoinAndPackWithTheCarriersDictionary) {
  const DetailEntry entry{.h = 5, .layout = 2, .lists = {0x03, 0x10}, .vals = "V"};
  EXPECT_EQ(join_detail_values(std::span(&entry, 1)), "5\t2\t0310\tV\n");

  sql::Connection db = db_with_dictionary_tables("cell-pack-dictionary");
  add_dictionary(db, "pack_dicts", 6, "att", "-12\t4\t01\t[\"Main St\"]\n");
  auto writer = load_compression_dictionaries(db);
  auto reader = load_dictionaries(db);
  ASSERT_TRUE(writer && reader);
  // The second entry has no list bytes, so its line holds an empty hex field, which must read back
  // as an empty list and not as damage.
  const std::vector<DetailEntry> entries = {{.h = -12, .layout = 4, .lists = {0x01}, .vals = kValues},
                                            {.h = 9, .layout = 4, .lists = {}, .vals = "[]"}};
  // The first carrier has dictionary 6. The second has none, so its header must say 0 and its pack
  // must read without a dictionary.
  for (const auto& [carrier, id] : {std::pair{"att", 6u}, std::pair{"verizon", 0u}}) {
    auto value = pack_detail_values(*writer, carrier, entries);
    ASSERT_TRUE(value) << carrier;
    const auto text_length = static_cast<std::uint32_t>(join_detail_values(entries).size());
    EXPECT_EQ(Bytes(value->begin(), value->begin() + 9), packed(3, text_length, id, {})) << carrier;
    EXPECT_EQ(unpack_cell_pack(*reader, *value), entries) << carrier;
  }
  // A pack of no entries is still a full value: the stored length is 0, a frame follows, and it
  // reads back as an empty list.
  auto empty = pack_detail_values(*writer, "verizon", {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(read_u32(*empty, 1), 0u);
  EXPECT_EQ(unpack_cell_pack(*reader, *empty), std::vector<DetailEntry>{});
}

TEST(CellPacks, PackTextsReadOrFailWhole) {
  // No dictionaries are needed, as the packs below are written with id 0.
  DecompressionDictionaries reader{.detail = {}, .pack = {}, .context = make_decompression_context()};
  const auto pack = [](std::string_view text) {
    return packed(3, static_cast<std::uint32_t>(text.size()), 0, frame_of(text));
  };
  const std::vector<DetailEntry> two = {{.h = 1, .layout = 2, .lists = {0x0a}, .vals = "[\"a\"]"},
                                        {.h = -3, .layout = 4, .lists = {0xab, 0x01}, .vals = "[\"b\tc\"]"}};
  // The first text has a signed layout, upper-case hex and a TAB inside the values. The second has
  // an unpaired hex digit, which is ignored, a CR before the LF and no final LF. Both must give
  // the same two entries.
  const std::vector<std::pair<std::string, std::vector<DetailEntry>>> good = {
      {"1\t2\t0a\t[\"a\"]\n-3\t+4\tAB01\t[\"b\tc\"]\n", two},
      {"1\t2\t0a1\t[\"a\"]\r\n-3\t4\tab01\t[\"b\tc\"]", two},
      {"", {}},
  };
  for (const auto& [text, entries] : good) EXPECT_EQ(unpack_cell_pack(reader, pack(text)), entries) << text;

  // In turn: a blank line between two good ones, three fields instead of four, a letter as a
  // number, a lone sign, a layout one above the 64-bit maximum, and letters that are not hex.
  for (const std::string text : {"1\t2\t0a\t[]\n\n1\t2\t0a\t[]\n", "1\t2\t0a\n", "x\t2\t0a\t[]\n", "+\t2\t0a\t[]\n",
                                 "1\t9223372036854775808\t0a\t[]\n", "1\t2\tzz\t[]\n"}) {
    auto entries = unpack_cell_pack(reader, pack(text));
    ASSERT_FALSE(entries) << text;
    EXPECT_EQ(entries.error(), kDamagedPackMessage) << text;
  }
  // An intact value of kind 1, refused because a cell pack must be of kind 3.
  const Bytes row_value = packed(1, 2, std::nullopt, frame_of("[]"));
  EXPECT_EQ(unpack_cell_pack(reader, row_value).error(), kDamagedPackMessage);
  EXPECT_EQ(unpack_cell_pack(reader, {}).error(), kDamagedPackMessage);
  // Damage of the value itself keeps the value's own text.
  EXPECT_EQ(unpack_cell_pack(reader, packed(3, 99, 0, frame_of("[]"))).error(), kDamagedValueMessage);
}

}  // namespace
}  // namespace zarvo::cell_site_db
