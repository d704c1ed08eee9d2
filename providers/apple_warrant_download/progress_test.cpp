#include "providers/apple_warrant_download/progress.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zarvo::providers {
namespace {

using namespace std::chrono_literals;

// Keeps every event as the transports would send it: name and written text.
class RecordingSink final : public shell::EventSink {
 public:
  void emit(std::string_view event, const json& payload) override { add(event, json_text(payload)); }
  void emit_written(std::string_view event, const shell::WrittenJson& payload) override { add(event, payload.text); }
  std::vector<std::string> texts() {
    const std::lock_guard guard(lock_);
    return texts_;
  }

 private:
  void add(std::string_view event, const std::string& text) {
    const std::lock_guard guard(lock_);
    texts_.push_back(std::string(event) + " " + text);
  }
  std::mutex lock_;
  std::vector<std::string> texts_;
};

struct Reporter {
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::chrono::steady_clock::time_point now{std::chrono::seconds(1000)};
  AppleProgressReporter reporter{sink, "dl-progress", [this] { return now; }};

  // Sends a "downloading" record for `name` and answers whether it went out.
  bool file(std::string_view name, bool force = false) {
    const auto before = sink->texts().size();
    reporter.report_file(
        {.name = name, .data_type = "Photos", .stage = "downloading", .received = 1, .size = 10, .error = ""}, force);
    return sink->texts().size() > before;
  }
};

TEST(AppleProgress, RecordsKeepTheirMemberOrderOnTheRunsEvent) {
  Reporter r;
  r.reporter.report_stage("files", "Downloading 3 files");
  r.reporter.report_file(
      {.name = "a.zip.gpg", .data_type = "Production", .stage = "queued", .received = 0, .size = 2048, .error = ""},
      true);
  r.reporter.report_file({.name = "b.zip.gpg",
                          .data_type = "",
                          .stage = "failed",
                          .received = 7,
                          .size = std::nullopt,
                          .error = "Download: gone"},
                         true);
  EXPECT_EQ(
      r.sink->texts(),
      (std::vector<std::string>{
          R"(dl-progress {"kind":"stage","stage":"files","message":"Downloading 3 files"})",
          R"(dl-progress {"kind":"file","name":"a.zip.gpg","data_type":"Production","stage":"queued","received":0,"size":2048,"error":""})",
          R"(dl-progress {"kind":"file","name":"b.zip.gpg","data_type":"","stage":"failed","received":7,"size":null,"error":"Download: gone"})",
      }));
}

TEST(AppleProgress, ThrottlesUnforcedRecordsPerName) {
  Reporter r;
  EXPECT_TRUE(r.file("a"));
  r.now += 50ms;
  EXPECT_FALSE(r.file("a"));
  EXPECT_TRUE(r.file("b"));  // another name has its own time
  r.now += 149ms;            // 199 ms after the first "a"
  EXPECT_FALSE(r.file("a"));
  r.now += 1ms;  // exactly 200 ms counts as passed
  EXPECT_TRUE(r.file("a"));
  // A clock that went backwards counts as no time passed.
  r.now -= 500ms;
  EXPECT_FALSE(r.file("a"));
}

TEST(AppleProgress, ForcedRecordsNeitherWaitNorDelayTheNext) {
  Reporter r;
  EXPECT_TRUE(r.file("a"));
  r.now += 10ms;
  EXPECT_TRUE(r.file("a", /*force=*/true));
  r.now += 190ms;  // 200 ms after the unforced one, 190 after the forced one
  EXPECT_TRUE(r.file("a"));

  // A forced first record leaves the way open for the first unforced one.
  EXPECT_TRUE(r.file("c", true));
  EXPECT_TRUE(r.file("c"));
}

TEST(AppleProgress, OneRecordPerWindowWhateverTheThreads) {
  Reporter r;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        r.reporter.report_file(
            {.name = "same", .data_type = "", .stage = "downloading", .received = 0, .size = {}, .error = ""}, false);
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(r.sink->texts().size(), 1u);
}

}  // namespace
}  // namespace zarvo::providers
