// Times extract_message_store_contacts, run through the command table, on a
// generated message store against Python's re running the same two pattern
// texts over the same texts, the rows read one at a time; prints both match
// counts (which must agree), the time ratio and both peaks of memory. Each
// size is filled in a child process and measured in another, so each peak
// is that size's extraction alone.
//
//   bench_contact_extraction [MESSAGES...]     (default 100,000 1,000,000 4,000,000)
//
// One message in ten holds a phone number or a postal address, each of a
// form that every rejecting test keeps, so the mentions we count equal the
// pattern matches Python counts. They are drawn from 10,000 numbers and 9,800
// addresses whatever the size, as a store's contacts recur: the report (which
// is what the extraction keeps) stays the size it is, and what grows is the
// store. Both sides read the rows from SQLite, parse
// each payload and join its text members the same way.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/commands.hpp"
#include "analysis/contact_recognition.hpp"
#include "bench/sqlite_shell.hpp"
#include "bench/store_fixture.hpp"
#include "platform/desktop/whole_files.hpp"
#include "shell/dispatch/dispatcher.hpp"
#include "stores/sqlite/connection.hpp"
#include "stores/sqlite/transaction.hpp"

namespace {

namespace fs = std::filesystem;
using zarvo::bench::Clock;
using zarvo::bench::seconds_since;

using zarvo::bench::die;

void fill(const fs::path& store, std::size_t messages) {
  auto db = zarvo::bench::schema_store(store, "messages.sql");
  auto tx = zarvo::stores::sqlite::Transaction::begin(db);
  auto insert = db.prepare("INSERT INTO messages(message_id, thread_id, author, sent, payload) VALUES (?, ?, ?, ?, ?)");
  if (!tx || !insert) die("cannot fill the message store");
  const char* areas[] = {"212", "646", "718", "917", "305", "415", "503", "702"};
  const char* names[] = {"Oak", "Maple", "Cedar", "Elm", "Pine", "Lake Shore", "North Bay"};
  const char* suffixes[] = {"St", "Ave", "Rd", "Lane", "Drive", "Blvd", "Court"};
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < messages; ++i) {
    zarvo::bench::xorshift(x);
    std::string body = fmt::format("Message {} for the team", i);
    if (i % 20 == 0)
      body += fmt::format(", call me at ({}) 555-{:04} tonight", areas[(x >> 8) % 8], (x >> 16) % 1250);
    else if (i % 20 == 10)
      body += fmt::format(", deliver to {} {} {}, Austin, TX 787{:02} please", 1 + (x >> 8) % 200, names[(x >> 24) % 7],
                          suffixes[(x >> 32) % 7], (x >> 40) % 100);
    const std::string id = fmt::format("m{}", i), thread = fmt::format("t{}", i % 500),
                      author = fmt::format("user{}", i % 300);
    const std::string sent = fmt::format("2024-{:02}-{:02}T10:00:00Z", 1 + i % 12, 1 + i % 28);
    const std::string payload =
        fmt::format(R"({{"id":"{}","thread_id":"{}","thread_name":"Chat {}","author":"{}","sent":"{}",)"
                    R"("direction":"{}","body":"{}","artifact_type":"message"}})",
                    id, thread, i % 500, author, sent, i % 2 ? "incoming" : "outgoing", body);
    if (!insert->bind_all({id, thread, author, sent, payload}) || !insert->run()) die("insert failed");
  }
  if (!tx->commit()) die("commit failed");
}

// The Python side: the same rows, the same text members joined by line
// feeds, the same two pattern texts, every match of each counted.
constexpr const char* kReference = R"py(
import json, re, sqlite3, sys
store, phone_file, address_file, out_file = sys.argv[1:5]
phone = re.compile(open(phone_file, encoding="utf-8").read())
address = re.compile(open(address_file, encoding="utf-8").read())
fields = ("body", "share_text", "share", "subject", "title", "text", "caption")
matches = 0
db = sqlite3.connect(f"file:{store}?mode=ro", uri=True)
for (payload,) in db.execute("SELECT payload FROM messages ORDER BY row_id"):
    try:
        record = json.loads(payload)
    except ValueError:
        record = {}
    if not isinstance(record, dict):
        record = {}
    text = "\n".join(v for v in (record.get(f) for f in fields) if isinstance(v, str) and v.strip())
    if not text:
        continue
    matches += sum(1 for _ in address.finditer(text)) + sum(1 for _ in phone.finditer(text))
# Its own peak (the one getrusage gives counts ours, which started it).
peak = next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith("VmHWM:"))
open(out_file, "w").write(f"{matches} {peak // 1024}")
)py";

// The mentions the reply counts (each contact's "count"), read without
// building the reply as a value, which would cost more than the extraction.
class MentionCount final : public nlohmann::json_sax<zarvo::json> {
 public:
  std::uint64_t total = 0;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t value) override {
    if (objects_ == 2 && counting_) total += value;
    counting_ = false;
    return true;
  }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool key(string_t& name) override {
    counting_ = name == "count";
    return true;
  }
  bool start_object(std::size_t) override {
    ++objects_;
    return true;
  }
  bool end_object() override {
    --objects_;
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  int objects_ = 0;  // a contact is the second object in
  bool counting_ = false;
};

std::uint64_t mentions_in(const std::string& reply) {
  MentionCount count;
  if (!zarvo::json::sax_parse(reply, &count)) die("the reply is not JSON");
  return count.total;
}

// Measures in a process that did not fill the store, so that its peak is
// the extraction's own.
void measure(const fs::path& dir, std::size_t messages) {
  const fs::path store = dir / "messages.sqlite";
  std::ofstream(dir / "phone.txt") << zarvo::analysis::phone_pattern_text();
  std::ofstream(dir / "address.txt") << zarvo::analysis::address_pattern_text();
  std::ofstream(dir / "reference.py") << kReference;
  // Both sides read a warm file.
  (void)zarvo::bench::time_program({"cat", store.string()});

  zarvo::shell::CommandTable table;
  zarvo::analysis::register_analysis_commands(table);
  zarvo::shell::Runtime runtime;
  zarvo::shell::Dispatcher dispatcher(table, runtime, [] {});
  std::promise<zarvo::shell::CommandResult> answer;
  const std::string name = "extract_message_store_contacts";
  const auto start = Clock::now();
  dispatcher.dispatch_command(
      zarvo::shell::CommandCall{name, zarvo::shell::CommandArgs(name, zarvo::json{{"path", store.string()}}),
                                zarvo::shell::CommandContext{std::make_shared<zarvo::shell::NullEventSink>(), nullptr},
                                [&](zarvo::shell::CommandResult result) { answer.set_value(std::move(result)); }});
  const zarvo::shell::CommandResult result = answer.get_future().get();
  const double ours = seconds_since(start);
  if (!result) die(result.error());
  const std::uint64_t our_matches = mentions_in(result->text());
  const long our_peak = zarvo::bench::peak_memory_mib();

  const auto took = zarvo::bench::time_program({"python3", (dir / "reference.py").string(), store.string(),
                                                (dir / "phone.txt").string(), (dir / "address.txt").string(),
                                                (dir / "matches.txt").string()});
  if (!took) die(took.error());
  const auto counted = zarvo::desktop::read_whole_file(dir / "matches.txt");
  if (!counted) die("Python wrote no count");
  char* rest = nullptr;
  const std::uint64_t python_matches = std::strtoull(counted->c_str(), &rest, 10);
  const long python_peak = std::strtol(rest, nullptr, 10);

  fmt::print("extract_message_store_contacts: {} matches in {:.2f} s, peak memory {} MiB\n", our_matches, ours,
             our_peak);
  fmt::print("python3 re, same patterns and texts: {} matches in {:.2f} s, peak memory {} MiB\n", python_matches, *took,
             python_peak);
  fmt::print("{} messages: ratio python/ours = {:.2f}x; peak memory ours/python = {:.2f}\n", messages, *took / ours,
             static_cast<double>(our_peak) / static_cast<double>(python_peak));
  if (our_matches != python_matches) die("the match counts differ");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {100'000, 1'000'000, 4'000'000};
  for (const std::size_t messages : sizes) {
    const fs::path dir = zarvo::bench::temp_folder("zarvo-bench-contacts");
    fmt::print("building a store of {} messages ...\n", messages);
    zarvo::bench::in_child([&] { fill(dir / "messages.sqlite", messages); });
    zarvo::bench::in_child([&] { measure(dir, messages); });
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
}
