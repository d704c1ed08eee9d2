#include "analysis/report_exports.hpp"

#include <future>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analysis/commands.hpp"
#include "backend_runner/fake_backend.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "shell/test_support.hpp"

namespace zarvo::analysis {
namespace {

using backend_runner::JsonExportKind;
using backend_runner::testing::make_fake_backend;
using backend_runner::testing::RecordingSink;
using std::chrono::milliseconds;
using std::chrono::system_clock;
namespace fs = std::filesystem;

struct ExportRow {
  const char* command;
  const char* document_key;
  const JsonExportKind& kind;
  const char* first_name;  // at kReportAt
  const char* name_error;
  const char* write_error;
};

const system_clock::time_point kReportAt{milliseconds(1'700'000'000'123)};

const ExportRow kRows[] = {
    {"export_profile", "profileJson", kProfileExport, "zarvodesk-profile-1700000000123.json",
     "Failed to create export temp file name: the system clock is set before 1970-01-01",
     "Failed to write export temp file: No such file or directory (os error 2)"},
    {"export_case_profiles", "caseJson", kCaseProfilesExport, "zarvodesk-case-profiles-1700000000123.json",
     "Failed to create case export temp file name: the system clock is set before 1970-01-01",
     "Failed to write case export temp file: No such file or directory (os error 2)"},
    {"export_email_smart_analysis", "analysisJson", kEmailAnalysisExport,
     "zarvodesk-email-smart-analysis-1700000000123.json",
     "Failed to create analysis temp file name: the system clock is set before 1970-01-01",
     "Failed to write analysis temp file: No such file or directory (os error 2)"},
};

// The documents the exports left in the program's temporary folder.
std::vector<std::string> documents_left() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(desktop::temp_dir()))
    if (entry.path().filename().string().starts_with("zarvodesk-")) names.push_back(entry.path().filename().string());
  return names;
}

TEST(ReportExportDocuments, EachKindNamesItsFileAndItsFailures) {
  for (const auto& row : kRows) {
    const fs::path folder = shell::testing::fresh_dir("documents");
    auto first = backend_runner::write_json_export_document(folder, row.kind, "not JSON {", kReportAt);
    auto second = backend_runner::write_json_export_document(folder, row.kind, "", kReportAt);
    ASSERT_TRUE(first && second) << row.command;
    EXPECT_EQ(first->filename(), row.first_name);
    EXPECT_EQ(second->filename().string(), std::regex_replace(row.first_name, std::regex(R"(\.json$)"), "-2.json"));
    EXPECT_EQ(shell::testing::read_file(*first), "not JSON {");
    EXPECT_EQ(
        backend_runner::write_json_export_document(folder, row.kind, "x", system_clock::time_point{milliseconds(-1)})
            .error(),
        row.name_error);
    EXPECT_EQ(backend_runner::write_json_export_document(folder / "gone", row.kind, "x", kReportAt).error(),
              row.write_error);
  }
}

// Reports one progress line and answers with what it was handed.
constexpr const char* kReportScript = R"PY(
import json, os, sys
document, output = sys.argv[1], sys.argv[2]
print(json.dumps({"__event": "export_progress", "stage": "Writing"}), flush=True)
print("an earlier line")
with open(document, "rb") as stream:
    text = stream.read().decode("utf-8")
print(json.dumps({"ok": True, "output": output, "document": document, "text": text, "argc": len(sys.argv),
                  "mode": oct(os.stat(document).st_mode & 0o777)}))
)PY";

TEST(ReportExports, TheScriptGetsTheDocumentAsReceivedAndItsLastLineIsTheReply) {
  auto fake = make_fake_backend();
  for (const auto& row : kRows) fake.script(row.kind.script, kReportScript);
  for (const auto& row : kRows) {
    RecordingSink sink;
    const std::string document = "{\"caf\u00e9\": [1, 2], not json";
    auto reply = backend_runner::run_json_export(sink, fake.search(), row.kind, document, "/no/such/folder/out.docx");
    ASSERT_TRUE(reply) << reply.error();
    const json answer = json::parse(*reply);
    EXPECT_EQ(answer["output"], "/no/such/folder/out.docx");
    EXPECT_EQ(answer["text"], document);
    EXPECT_EQ(answer["argc"], 3);
    EXPECT_EQ(answer["mode"], "0o600");
    const fs::path used = answer["document"].get<std::string>();
    EXPECT_EQ(used.parent_path(), desktop::temp_dir());
    const std::string prefix = row.kind.file_prefix;
    EXPECT_TRUE(std::regex_match(used.filename().string(), std::regex(prefix + "[0-9]+(-[0-9]+)?\\.json"))) << used;
    ASSERT_EQ(sink.events().size(), 1u);
    EXPECT_EQ(sink.events()[0].first, "export-progress");
    EXPECT_EQ(sink.events()[0].second["stage"], "Writing");
    EXPECT_THAT(documents_left(), ::testing::IsEmpty()) << row.command;
  }
}

TEST(ReportExports, AFailedScriptAnswersTheRunnersTextAndTheDocumentGoes) {
  auto fake = make_fake_backend();
  for (const auto& row : kRows)
    fake.script(row.kind.script, "import sys\nsys.stderr.write('no report')\nsys.exit(1)\n");
  for (const auto& row : kRows) {
    RecordingSink sink;
    auto reply = backend_runner::run_json_export(sink, fake.search(), row.kind, "{}", "/tmp/out.pdf");
    EXPECT_TRUE(reply.error().starts_with("The export could not be written.")) << reply.error();
    EXPECT_EQ(reply.error().find("no report"), std::string::npos) << reply.error();
    EXPECT_THAT(documents_left(), ::testing::IsEmpty()) << row.command;
  }
}

TEST(ReportExports, BothArgumentsAreRequiredTexts) {
  shell::CommandTable table;
  register_analysis_commands(table);
  shell::Runtime runtime;
  shell::Dispatcher dispatcher(table, runtime, [] {});
  auto call = [&](const std::string& name, json args) {
    auto promise = std::make_shared<std::promise<shell::CommandResult>>();
    auto future = promise->get_future();
    EXPECT_TRUE(dispatcher.dispatch_command(
        shell::CommandCall{name, shell::CommandArgs(name, std::move(args)),
                           shell::CommandContext{std::make_shared<RecordingSink>(), nullptr},
                           [promise](shell::CommandResult result) { promise->set_value(std::move(result)); }}))
        << name;
    return future.get();
  };
  for (const auto& row : kRows) {
    const std::string command = row.command;
    const std::string key = row.document_key;
    const std::pair<json, std::string> cases[] = {
        {{{"outputPath", "/tmp/x.pdf"}}, "command " + command + " missing required key " + key},
        {{{key, "{}"}}, "command " + command + " missing required key outputPath"},
        {{{key, json::object()}, {"outputPath", "/tmp/x.pdf"}},
         "invalid args `" + key + "` for command `" + command + "`: invalid type: map, expected a string"},
    };
    for (const auto& [args, want] : cases) {
      auto result = call(command, args);
      ASSERT_FALSE(result) << args.dump();
      EXPECT_EQ(result.error(), want);
    }
  }
  EXPECT_THAT(documents_left(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace zarvo::analysis
