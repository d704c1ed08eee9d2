#include "sources/commands.hpp"

#include <gtest/gtest.h>

#include <future>

#include "platform/zip/test_fixtures.hpp"
#include "shell/logs/logs.hpp"
#include "shell/test_support.hpp"
#include "sources/relocations.hpp"

namespace zarvo::sources {
namespace {

namespace fs = std::filesystem;

class SourcesCommands : public ::testing::Test {
 protected:
  SourcesCommands() : dispatcher_(table_, runtime_, [] {}) {
    register_sources_commands(table_, [this](std::string_view path) -> std::expected<void, std::string> {
      opened_.emplace_back(path);
      return {};
    });
  }
  ~SourcesCommands() override { set_source_relocations({}); }

  shell::CommandResult call(const std::string& name, const std::string& args) {
    auto promise = std::make_shared<std::promise<shell::CommandResult>>();
    auto future = promise->get_future();
    const bool found = dispatcher_.dispatch_command(
        shell::CommandCall{name, shell::CommandArgs(name, parse_json(args).value()),
                           shell::CommandContext{std::make_shared<shell::NullEventSink>(), nullptr},
                           [promise](shell::CommandResult result) { promise->set_value(std::move(result)); }});
    EXPECT_TRUE(found) << name;
    return future.get();
  }

  std::vector<std::string> opened_;
  shell::CommandTable table_;
  shell::Runtime runtime_;
  shell::Dispatcher dispatcher_;
};

TEST_F(SourcesCommands, RelocationsSetByOneCallMoveThePathsOfTheNext) {
  const fs::path moved = shell::testing::fresh_dir("moved-return");
  shell::testing::write_file(moved / "Ret/Decrypted Files/a.zip", "zip");

  auto set =
      call("set_source_relocations", json_text(json{{"relocations", json::array({{"D:\\Cases", moved.string()}})}}));
  ASSERT_TRUE(set) << set.error();
  EXPECT_TRUE(set->value().is_null());

  const std::string expected =
      json_text(json::array({{{"folder", (moved / "Ret").string()}, {"missing", 1}, {"zips", 1}}}));
  auto report = call("unpacked_copies_missing", R"({"paths":["D:\\Cases\\Ret"]})");
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->value(), json(expected));

  // A malformed list is refused and the old one stays.
  auto refused = call("set_source_relocations", R"({"relocations":[{"from":"D:\\Cases"}]})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid args `relocations` for command `set_source_relocations`: missing field `to`");
  EXPECT_EQ(source_relocations_snapshot().size(), 1u);

  ASSERT_TRUE(call("set_source_relocations", R"({"relocations":[]})"));
  report = call("unpacked_copies_missing", R"({"paths":["D:\\Cases\\Ret"]})");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->value(), json("[]"));
}

TEST_F(SourcesCommands, ArgumentsAreRequired) {
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {"set_source_relocations", "{}", "command set_source_relocations missing required key relocations"},
      {"set_source_relocations", R"({"relocations":[["a","b","c"]]})",
       "invalid args `relocations` for command `set_source_relocations`: invalid length 3, expected a pair [from, to]"},
      {"unpacked_copies_missing", "{}", "command unpacked_copies_missing missing required key paths"},
      {"open_provenance_source", R"({"sourcePaths":[]})",
       "command open_provenance_source missing required key fileName"},
      {"open_provenance_source", R"({"fileName":"a"})",
       "command open_provenance_source missing required key sourcePaths"},
      {"open_provenance_source", R"({"fileName":" ","sourcePaths":[]})", "Source filename is empty"},
      {"open_provenance_source", R"({"fileName":"a.html","sourcePaths":["/nowhere"]})",
       "Unable to locate source file 'a.html' in the current case inputs"},
      {"unpacked_copies_missing", R"({"paths":"a"})",
       "invalid args `paths` for command `unpacked_copies_missing`: invalid type: string \"a\", expected a sequence"},
  };
  for (const auto& c : cases) {
    auto result = call(c.name, c.args);
    ASSERT_FALSE(result) << c.args;
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST_F(SourcesCommands, OpensAProvenanceSourceWithTheSystemOpener) {
  const fs::path dir = shell::testing::fresh_dir("provenance-command");
  shell::testing::write_file(dir / "Ret/index.html", "<html>");
  auto opened = call("open_provenance_source",
                     json_text(json{{"fileName", "Ret/INDEX.html"}, {"sourcePaths", json::array({dir.string()})}}));
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->value(), json((dir / "Ret/index.html").string()));
  EXPECT_EQ(opened_, std::vector<std::string>{(dir / "Ret/index.html").string()});
}

TEST_F(SourcesCommands, ADamagedMemberOpensWithAWarningInTheReplyAndTheErrorLog) {
  const fs::path dir = shell::testing::fresh_dir("provenance-damaged");
  zip::testing::RawMember damaged = zip::testing::stored_member("a.jpg", zip::testing::to_bytes("kept bytes"));
  damaged.crc ^= 1;
  const std::vector<zip::testing::RawMember> members = {damaged, zip::testing::stored_member("b.jpg", {})};
  zip::testing::write_file(dir / "r.zip", zip::testing::build_zip(members).bytes);
  const auto open = [&](const char* name) {
    return call("open_provenance_source",
                json_text(json{{"fileName", name}, {"sourcePaths", json::array({(dir / "r.zip").string()})}}));
  };

  const std::string warning = "The archive member's checksum does not match: its contents may be damaged.";
  auto opened = open("a.jpg");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->value(), (json{{"path", opened_.back()}, {"warning", warning}}));
  EXPECT_EQ(shell::testing::read_file(opened_.back()), "kept bytes");
  const std::string log = shell::testing::read_file(shell::logs_dir() / "errors.log");
  EXPECT_NE(log.find(warning + " Source a.jpg, opened as " + opened_.back()), std::string::npos) << log;

  // A sound member answers the bare path, as before.
  auto sound = open("b.jpg");
  ASSERT_TRUE(sound) << sound.error();
  EXPECT_EQ(sound->value(), json(opened_.back()));
}

}  // namespace
}  // namespace zarvo::sources
