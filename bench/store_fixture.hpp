#pragma once
// A store made from the program's own schema, for a benchmark to fill with
// fixture rows, and a message store filled with synthetic messages. The benchmark's target defines ZARVO_SCHEMA_DIR.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "bench/bench_common.hpp"
#include "platform/desktop/whole_files.hpp"
#include "stores/sqlite/connection.hpp"
#include "stores/sqlite/transaction.hpp"

namespace zarvo::bench {

// Creates the store at `path` with the tables of `schema` (a file of the
// schema folder, "messages.sql"); ends the run on a failure.
inline stores::sqlite::Connection schema_store(const std::filesystem::path& path, std::string_view schema) {
  auto db = stores::sqlite::Connection::open(path.string(), stores::sqlite::kReadWrite | stores::sqlite::kCreate);
  if (!db) die(db.error().message);
  const auto text = desktop::read_whole_file(std::filesystem::path(ZARVO_SCHEMA_DIR) / schema);
  if (!text) die(fmt::format("cannot read the schema {}", schema));
  if (auto made = db->execute(*text); !made) die(made.error().message);
  return std::move(*db);
}

// One message of the store fill_messages writes: an id "m<index>", one of
// `threads` threads, one of 300 authors, and a time in 2018-2023 drawn from
// `random` (one in fifty undated).
struct SyntheticMessage {
  std::size_t index = 0;
  std::uint64_t random = 0;
  std::string id = {}, thread = {}, author = {}, sent = {}, date = {};
};

// A message store of `messages` messages on one platform, each stored with
// the payload `payload_of(message)` answers.
template <class Payload>
void fill_messages(const std::filesystem::path& path, std::size_t messages, int threads, Payload&& payload_of) {
  auto db = schema_store(path, "messages.sql");
  auto tx = stores::sqlite::Transaction::begin(db);
  auto insert = db.prepare(
      "INSERT INTO messages(message_id, thread_id, platform, author, sent, sent_date, payload) "
      "VALUES (?, ?, 'Instagram', ?, ?, ?, ?)");
  if (!tx || !insert) die("cannot fill the message store");
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < messages; ++i) {
    xorshift(x);
    auto field = [x](int shift, int range) { return static_cast<int>((x >> shift) % static_cast<unsigned>(range)); };
    SyntheticMessage m{.index = i, .random = x};
    m.date = fmt::format("{:04}-{:02}-{:02}", 2018 + field(0, 6), 1 + field(8, 12), 1 + field(16, 28));
    m.sent =
        i % 50 == 7 ? "" : fmt::format("{}T{:02}:{:02}:{:02}Z", m.date, field(24, 24), field(32, 60), field(40, 60));
    m.id = fmt::format("m{}", i);
    m.thread = fmt::format("t{}", i % static_cast<std::size_t>(threads));
    m.author = fmt::format("user{}", i % 300);
    const std::string payload = payload_of(m);
    if (!insert->bind_all({m.id, m.thread, m.author, m.sent, m.sent.empty() ? "" : m.date, payload}) || !insert->run())
      die("insert failed");
  }
  if (!tx->commit()) die("commit failed");
}

}  // namespace zarvo::bench
