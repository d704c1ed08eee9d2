#include "shell/logs/logs.hpp"

#include <gtest/gtest.h>

#include "shell/test_support.hpp"
#include "shell/dispatch/threads.hpp"

namespace zarvo::shell {
namespace {

namespace fs = std::filesystem;

// The error records written since the log was last cleared, parsed.
std::vector<json> error_records() {
  std::vector<json> out;
  std::string content = testing::read_file(logs_dir() / "errors.log");
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t end = content.find('\n', pos);
    std::string line = content.substr(pos, end - pos);
    pos = end == std::string::npos ? content.size() : end + 1;
    auto brace = line.find("] ");
    out.push_back(json::parse(line.substr(brace + 2)));
  }
  return out;
}

class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    fs::remove(logs_dir() / "errors.log", ec);
    set_error_log_clock([this] { return now; });
  }
  void TearDown() override { set_error_log_clock(nullptr); }
  std::uint64_t now = 1'000'000;
};

TEST_F(ErrorLogTest, LogsLiveInTheDataFolder) { EXPECT_EQ(logs_dir(), testing::world().data / "logs"); }

TEST_F(ErrorLogTest, TrimsAndSkipsBlankMessages) {
  append_error_record("window", "ctx", " \n\t ");
  append_error_record("window", "ctx", "  spaced out \n");
  auto records = error_records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["message"], "spaced out");
  EXPECT_EQ(records[0]["source"], "window");
  EXPECT_EQ(records[0]["context"], "ctx");
  EXPECT_FALSE(records[0].contains("repeatedBefore"));
  EXPECT_EQ(records[0]["at"].get<std::string>().size(), 24u);
}

TEST_F(ErrorLogTest, CutsLongMessagesKeepingHeadAndTail) {
  std::string message(20000, 'x');
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>('a' + i % 26);
  append_error_record("parser", "cut", message);
  append_error_record("parser", "whole", std::string(16384, 'y'));
  auto records = error_records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["message"],
            message.substr(0, 4096) + "\n[... 3616 bytes left out ...]\n" + message.substr(20000 - 12288));
  EXPECT_EQ(records[1]["message"], std::string(16384, 'y'));
}

TEST_F(ErrorLogTest, SuppressesRepeatsForTenMinutes) {
  for (int i = 0; i < 3; ++i) append_error_record("command", "ctx", "same failure");
  now += 11 * 60;
  append_error_record("command", "ctx", "same failure");
  // Differing only after the 500th character still counts as a repeat.
  append_error_record("command", "long", std::string(500, 'z') + "A");
  append_error_record("command", "long", std::string(500, 'z') + "B");
  auto records = error_records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_FALSE(records[0].contains("repeatedBefore"));
  EXPECT_EQ(records[1]["repeatedBefore"], 2);
  EXPECT_EQ(records[2]["context"], "long");
}

TEST_F(ErrorLogTest, PanicRecordNamesLocationAndThread) {
  write_panic_record(PanicInfo{"it broke", "src/thing.cpp", 42});
  set_thread_name("worker-7");
  panic("named");
  set_thread_name("");
  auto records = error_records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["source"], "panic");
  EXPECT_EQ(records[0]["context"], "src/thing.cpp:42 (thread unnamed)");
  EXPECT_EQ(records[0]["message"], "it broke");
  EXPECT_TRUE(records[1]["context"].get<std::string>().ends_with("(thread worker-7)"));
}

TEST(LogLines, RotateAtTheirCap) {
  const LogFileSpec small{"rotate-test.log", 64};
  std::error_code ec;
  fs::remove(logs_dir() / "rotate-test.log", ec);
  fs::remove(logs_dir() / "rotate-test.1.log", ec);
  ASSERT_TRUE(append_log_line(small, std::string(70, 'a')));
  ASSERT_TRUE(append_log_line(small, "second"));
  ASSERT_TRUE(append_log_line(small, "third"));
  EXPECT_NE(testing::read_file(logs_dir() / "rotate-test.1.log").find(std::string(70, 'a')), std::string::npos);
  const std::string current = testing::read_file(logs_dir() / "rotate-test.log");
  EXPECT_NE(current.find("] second\n"), std::string::npos);
  EXPECT_NE(current.find("] third\n"), std::string::npos);
  EXPECT_EQ(current.front(), '[');
}

TEST(DiagnosticRecords, GetTheirTimeStamped) {
  append_diagnostic_record({{"phase", "test-record"}, {"at", "old"}});
  const std::string content = testing::read_file(logs_dir() / "diagnostics.log");
  auto at = content.find(R"({"at":"20)");
  ASSERT_NE(at, std::string::npos) << content;
  EXPECT_NE(content.find(R"("phase":"test-record"})", at), std::string::npos);
}

}  // namespace
}  // namespace zarvo::shell
