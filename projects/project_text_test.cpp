#include "projects/project_text.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "backend_runner/slim_parse_result.hpp"
#include "projects/project_files.hpp"
#include "projects/store_copies.hpp"
#include "shell/folders/saved_projects_dir.hpp"
#include "shell/test_support.hpp"
#include "stores/sqlite/connection.hpp"

// Every allocation of this test program is counted (by the sizes the
// allocator gives), so that a test can tell the most one call held at once.
namespace {
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* counted(void* p) {
  const std::size_t now = live_bytes += malloc_usable_size(p);
  for (std::size_t peak = peak_bytes.load(); now > peak && !peak_bytes.compare_exchange_weak(peak, now);) {
  }
  return p;
}
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  return counted(p);
}
void operator delete(void* p) noexcept {
  if (!p) return;
  live_bytes -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace zarvo::projects {
namespace {

namespace testing = shell::testing;
namespace sqlite = stores::sqlite;

fs::path projects_folder_for_text(const std::string& name) {
  const fs::path folder = testing::fresh_dir(name);
  testing::write_file(testing::world().data / shell::kSavedProjectsLocationFile, folder.string());
  return folder;
}

constexpr std::string_view kMetadataRest =
    R"("createdAt":"c","updatedAt":"u","sourcePaths":[],"providerCount":0,"profileCount":0)";

std::string case_text(std::string_view id, std::string_view name, std::string_view extra = "") {
  return fmt::format(R"({{"metadata":{{"id":"{}","name":"{}",{}}}{}}})", id, name, kMetadataRest, extra);
}

TEST(ProjectSave, RefusesWhatIsNotAJsonObjectBeforeWritingAnything) {
  const fs::path folder = projects_folder_for_text("save-refused");
  for (const char* text : {"[1]", "\"text\"", "7", "null"})
    EXPECT_EQ(testing::outcome(save_project_text("p", text)),
              "Failed to parse saved project payload: the project is not a JSON object.")
        << text;
  EXPECT_TRUE(save_project_text("p", "not json").error().starts_with("Failed to parse saved project payload: "));
  EXPECT_TRUE(testing::names_in(folder).empty());
}

TEST(ProjectSave, TheTrimmedIdIsTheProjectsOwnNameAndTheStoredFormIsCompactAndSorted) {
  const fs::path folder = projects_folder_for_text("save-trimmed");
  ASSERT_EQ(testing::outcome(
                save_project_text(" case-a ", case_text("case-a", "Case A", R"(,"b":9007199254740993,"a":1.5)"))),
            "answered");
  // Saved again under the same name by the same project: no clash.
  auto again = save_project_text(" case-a ", case_text("case-a", "Case A", R"(,"b":-9007199254740993,"a":[])"));
  ASSERT_TRUE(again) << again.error();
  const fs::path file = folder / "case-a.json";
  EXPECT_EQ(*again, json_text(ordered_json{{"path", file.string()}, {"stores", json::object()}}));
  const std::string metadata = fmt::format(R"({{"createdAt":"c","id":"case-a","name":"Case A",)"
                                           R"("profileCount":0,"providerCount":0,"sourcePaths":[],"updatedAt":"u"}})");
  EXPECT_EQ(testing::read_file(file), R"({"a":[],"b":-9007199254740993,"mediaMode":"referenced","metadata":)" +
                                          metadata + R"(,"portable":false})");
  EXPECT_EQ(testing::names_in(folder), (std::vector<std::string>{"case-a.data", "case-a.json", "case-a.meta.json"}));
  EXPECT_EQ(testing::read_file(folder / "case-a.meta.json"), metadata);
  // Another project may not take the name, in any case or with blanks.
  EXPECT_EQ(testing::outcome(save_project_text("b", case_text("b", " case a "))),
            "A saved project is already named \"case a\". Choose a different name so the two can be told apart.");
  EXPECT_FALSE(fs::exists(folder / "b.json"));
}

// The save as it was made when the whole project was built: parsed, slimmed,
// its stores copied, compact and sorted.
std::string built_stored_form(std::string_view text, const fs::path& data_dir, StoreMap& stores) {
  json project = json::parse(text);
  backend_runner::slim_parse_result(project);
  stores = copy_case_stores(project, data_dir).value();
  for (auto& [old_path, new_path] : copy_tower_dump_stores(project, data_dir))
    stores.insert_or_assign(old_path, new_path);
  return json_text(project);
}

// A project larger than the parts the save builds whole (so its outer
// values are read member by member), with everything the save changes at
// every level: stores beside long lists, media samples with profile pictures,
// store paths to copy and bookmarks named after them, keys given twice,
// escapes and numbers of every kind.
std::string mixed_project(const fs::path& stores) {
  auto messages = [](int count, std::string_view tag) {
    std::string out = "[";
    for (int i = 0; i < count; ++i)
      out += fmt::format(R"({}{{"id":"{}-{}","body":"caf\u00e9 \"{}\" \ud83d\ude00 {}","score":{},"n":{}}})",
                         i ? "," : "", tag, i, tag, std::string(40, 'x'), i * 0.125, 9007199254740993 + i);
    return out + "]";
  };
  auto media = [](int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i)
      out += fmt::format(
          R"({}{{"source_name":"{}","url":"u{}"}})", i ? "," : "",
          i % 7 == 3 ? fmt::format("x/profile_picture_{}.jpg", i % 2) : fmt::format("photo{}.jpg", i % 13), i);
    return out + "]";
  };
  const std::string sqlite = (stores / "m.sqlite").string(), lines = (stores / "l.jsonl").string();
  return fmt::format(
      R"( {{ "snapshot" : {{"profiles":[{{"meta_message_store":{{"path":"{0}","count":5}},"meta_communications":{2},)"
      R"("meta_communications_omitted_count":3,"media_store":{{"path":" {1} "}},"media_index":{4},"notes_store":{{"path":"{1}"}},)"
      R"("notes":{5}}},{{"kept":{3},"index_path":"{1}","k\u0065y":1,"key":[-0,1e2,-12.5e-3,18446744073709551616]}}],)"
      R"("big":{3},"big":{6}}},"communicationBookmarks":{{"reader:{0}":"{{}}","other":"x"}},)"
      R"("metadata":{{"name":"Mixed","id":"mixed","p":{{"path":"{1}"}}}},"portable":true,"schemaVersion":1,"path":"{0}"}} )",
      sqlite, lines, messages(10000, "cut"), messages(9000, "kept"), media(900), messages(20, "paired"),
      messages(9000, "again"));
}

TEST(ProjectSave, WritesWhatTheBuiltProjectWroteByteForByte) {
  const fs::path folder = projects_folder_for_text("save-streamed");
  const fs::path stores = testing::fresh_dir("save-streamed-stores");
  testing::write_file(stores / "l.jsonl", "{}\n");
  {
    auto db = sqlite::Connection::open((stores / "m.sqlite").string(), sqlite::kReadWrite | sqlite::kCreate).value();
    ASSERT_TRUE(db.execute("CREATE TABLE t(x); INSERT INTO t VALUES (1)"));
  }
  for (const std::string& text :
       {mixed_project(stores), case_text("small", "Small", R"(,"x":{"path":"/gone.sqlite"})")}) {
    const json parsed = json::parse(text);
    const std::string id = parsed["metadata"]["id"];
    const auto saved = save_project_text(id, text);
    StoreMap built_stores;
    if (id == "small") {
      EXPECT_EQ(testing::outcome(saved),
                "Cannot save missing parsed index /gone.sqlite: No such file or directory (os error 2)");
      continue;
    }
    ASSERT_TRUE(saved) << saved.error();
    const std::string built = built_stored_form(text, folder / (id + ".data"), built_stores);
    EXPECT_GT(built.size(), 1u << 20);
    EXPECT_TRUE(testing::read_file(folder / (id + ".json")) == built);
    EXPECT_EQ(json::parse(*saved)["stores"], json(built_stores));
    EXPECT_EQ(built_stores.size(), 2u);
    EXPECT_EQ(testing::read_file(folder / (id + ".meta.json")), json_text(json::parse(built)["metadata"]));
  }
}

TEST(ProjectRead, AppliesTheLimitToTheSlimmedText) {
  const fs::path folder = projects_folder_for_text("read-limit");
  // Eleven messages beside a named store: the reply holds ten of them.
  std::string messages = "[";
  for (int i = 0; i < 11; ++i) messages += fmt::format("{}\"{}\"", i ? "," : "", std::string(300'000, 'm'));
  messages += "]";
  testing::write_file(folder / "big.json",
                      R"({"s":{"meta_message_store":{"path":"/x.sqlite"},"meta_communications":)" + messages + "}}");
  auto reply = read_project_text("big");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_NE(reply->find(R"("meta_communications_omitted_count":1)"), std::string::npos);
  EXPECT_EQ(testing::outcome(read_project_text("big", reply->size())), "answered");
  EXPECT_EQ(testing::outcome(read_project_text("big", reply->size() - 1)),
            fmt::format("This project is too large to open safely (2 MB after compaction). The project file has not "
                        "been changed and is preserved at {}.",
                        (folder / "big.json").string()));
}

// The most held at once while `work` runs, beyond what was held before.
template <class Work>
std::size_t held_while(Work work) {
  const std::size_t before = live_bytes.load();
  peak_bytes = before;
  work();
  return peak_bytes.load() - before;
}

TEST(ProjectRead, ReadsMemberByMemberAndRefusesTooLargeAProjectHoldingLittleOfIt) {
  const fs::path folder = projects_folder_for_text("read-streamed");
  const fs::path stores = testing::fresh_dir("read-streamed-stores");
  testing::write_file(stores / "l.jsonl", "{}\n");
  {
    auto db = sqlite::Connection::open((stores / "m.sqlite").string(), sqlite::kReadWrite | sqlite::kCreate).value();
    ASSERT_TRUE(db.execute("CREATE TABLE t(x); INSERT INTO t VALUES (1)"));
  }
  // Read in parts, a large project answers what slimming the whole of it gave.
  {
    const std::string text = mixed_project(stores);
    testing::write_file(folder / "mixed.json", text);
    json built = json::parse(text);
    backend_runner::slim_parse_result(built);
    EXPECT_TRUE(read_project_text("mixed").value_or("") == json_text(built));
  }

  // Twelve thousand notes of a kilobyte that no store slims: twelve megabytes.
  {
    std::string notes = R"({"metadata":{"id":"wide","name":"Wide"},"s":{"notes":[)";
    for (int i = 0; i < 12'000; ++i) notes += fmt::format("{}\"{}\"", i ? "," : "", std::string(1000, 'a' + i % 26));
    testing::write_file(folder / "wide.json", notes + "]}}");
  }
  const std::uint64_t file_size = fs::file_size(folder / "wide.json");
  std::string refused;
  const std::size_t held = held_while([&] { refused = testing::outcome(read_project_text("wide", 1'048'576)); });
  EXPECT_EQ(refused, fmt::format("This project is too large to open safely (1 MB after compaction). The project file "
                                 "has not been changed and is preserved at {}.",
                                 (folder / "wide.json").string()));
  // A part of it at a time, where building it whole held it several times over.
  EXPECT_LT(held, file_size / 3) << held;
  EXPECT_EQ(testing::read_file(folder / "wide.json").size(), file_size);
}

TEST(ProjectRead, RefusesFilesThatAreNotUtf8OrJson) {
  const fs::path folder = projects_folder_for_text("read-bad");
  testing::write_file(folder / "latin.json", "{\"name\":\"Caf\xe9\"}");
  EXPECT_EQ(testing::outcome(read_project_text("latin")),
            "Failed to read saved project: stream did not contain valid UTF-8");
  testing::write_file(folder / "cut.json", "{\"name\":");
  EXPECT_TRUE(read_project_text("cut").error().starts_with("Failed to parse saved project: "));
  // A character cut by the end of the file is no UTF-8 either.
  testing::write_file(folder / "cut-char.json", std::string("{\"name\":\"") + std::string(1'048'574, 'x') + "\xc3");
  EXPECT_EQ(testing::outcome(read_project_text("cut-char")),
            "Failed to read saved project: stream did not contain valid UTF-8");
  testing::write_file(folder / "list.json", "[1]");
  EXPECT_EQ(testing::outcome(read_project_text("list")),
            "Failed to parse saved project: the project is not a JSON object.");
  EXPECT_TRUE(read_project_text("gone").error().starts_with("Failed to read saved project: "));
}

TEST(ProjectRead, RewritesTheFileThroughItsPendingNameWhenStoresMoved) {
  const fs::path folder = projects_folder_for_text("read-moved");
  fs::create_directories(folder / "m.data");
  testing::write_file(folder / "m.data" / "index-1.jsonl", "x\n");
  testing::write_file(folder / "m.json", R"({"metadata":{"id":"m"},"s":{"path":"/elsewhere/m.data/index-1.jsonl"}})");
  const std::string moved = (folder / "m.data" / "index-1.jsonl").string();
  const std::string expected = json_text(json{{"metadata", {{"id", "m"}}}, {"s", {{"path", moved}}}});
  EXPECT_EQ(read_project_text("m").value_or(""), expected);
  EXPECT_EQ(testing::read_file(folder / "m.json"), expected);
  EXPECT_EQ(testing::read_file(folder / "m.meta.json"), R"({"id":"m"})");
  EXPECT_EQ(testing::names_in(folder), (std::vector<std::string>{"m.data", "m.json", "m.meta.json"}));
}

}  // namespace
}  // namespace zarvo::projects
