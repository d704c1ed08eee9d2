// Times the media gallery's readers on a media store of 200,000 items with
// three associations each, against the sqlite3 shell running the same
// statements with the same bound values on the same store; prints the ratios.
//
//   bench_media_gallery [ITEMS]     (default 200,000)
//
// - a deep page with a text search and a date range, oldest first and newest
//   first: the counts, the page ranges, and each entry's association summary
//   and digest lookup, as the page reader runs them;
// - the geotagged items of the map;
// - the items with their digests against Python's sqlite3 and json doing the
//   same join, taking the same payload fields and writing the same JSON
//   (checked), as a whole process each time, its output read through a pipe.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/sqlite_shell.hpp"
#include "bench/store_fixture.hpp"
#include "media/media_hashes.hpp"
#include "media/media_locations.hpp"
#include "media/media_page.hpp"
#include "platform/json/json.hpp"
#include "stores/sqlite/connection.hpp"
#include "stores/sqlite/transaction.hpp"

namespace {

namespace fs = std::filesystem;
namespace sqlite = zarvo::stores::sqlite;
using zarvo::json;
using zarvo::bench::Clock;
using zarvo::bench::seconds_since;

using zarvo::bench::die;

// Each timing is a mean over this many rounds, on both sides of a comparison.
constexpr int kRounds = 5;
constexpr std::uint64_t kPageSize = 100;
// Must be lower case: the reference compares it with lower(...) of each column, so "beach" finds
// the names that start with "Beach".
constexpr const char* kSearch = "beach";
constexpr const char* kFrom = "2019-01-01";
// Compared as text, so "2022-12-31T05:00:00" would sort after this bound. The filled dates stop at
// day 28, so no item falls on that edge.
constexpr const char* kTo = "2022-12-31";

// The generator starts from a fixed seed, so the same item count gives the same rows on every run.
void fill(const fs::path& path, std::size_t items) {
  auto db = zarvo::bench::schema_store(path, "media.sql");
  {
    // The digests of half the items, in the program's own table.
    auto hashes = zarvo::media::open_media_hash_store(path.string());
    // The hash store goes out of scope here, before the transaction below starts writing to the
    // same file.
    if (!hashes) die(hashes.error());
  }
  // One transaction for all rows; otherwise SQLite would commit after each of the 900,000 inserts
  // that the default size makes.
  auto tx = sqlite::Transaction::begin(db);
  // The association count is fixed at 3 here and in the payload, so both must change together with
  // the loop that inserts the associations.
  auto item = db.prepare(
      "INSERT INTO media_items(media_id, kind, source_name, archive_source, archive_member, local_path, extension, "
      "date_taken, sort_date, from_url, collection, association_count, payload) "
      "VALUES (?, ?, ?, 'return.zip', ?, '', 'jpg', ?, ?, ?, ?, 3, ?)");
  auto association = db.prepare(
      "INSERT INTO media_associations(id, media_id, association_type, confidence, message_id, thread_id, "
      "thread_name, sent, sent_sort, author, payload) VALUES (?, ?, ?, 'high', ?, ?, ?, ?, ?, 'someone', ?)");
  // Names no columns, so the nine values must match the table's columns in number and order.
  auto hash =
      db.prepare("INSERT INTO media_hashes VALUES (?, 'hashed', ?, ?, ?, 123456, ?, '2024-05-01T12:34:56Z', '')");
  if (!tx || !item || !association || !hash) die("cannot fill the media store");
  // One kind in six is "document", which the gallery's filter leaves out; the other five can
  // appear on a page.
  static constexpr const char* kKinds[] = {"image", "image", "video", "audio", "image", "document"};
  static constexpr const char* kCollections[] = {"Camera", "Saved", "Stories", "Profile", "Archive"};
  static constexpr const char* kTypes[] = {"attachment", "activity", "profile_photo"};
  // Must not be zero, since a xorshift generator never leaves zero.
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < items; ++i) {
    zarvo::bench::xorshift(x);
    // Takes a number from 0 to range - 1 out of the bits above shift; field(8, 12) gives 0 to 11,
    // to which the month adds 1.
    auto field = [x](int shift, int range) { return static_cast<int>((x >> shift) % static_cast<unsigned>(range)); };
    // Years run from 2018 to 2023, so the searched range cuts off items at both ends. Days stop at
    // 28 to be valid in every month.
    const std::string date = fmt::format("{:04}-{:02}-{:02}T{:02}:00:00", 2018 + field(0, 6), 1 + field(8, 12),
                                         1 + field(16, 28), field(24, 24));
    // Items 3, 53, 103 and so on have an empty date and the sort date "!", which as text sorts
    // before every digit.
    const bool undated = i % 50 == 3;
    const std::string id = fmt::format("media-{}", i);
    const std::string name = fmt::format("{}_{}.jpg", field(32, 5) == 0 ? "Beach" : "IMG", i);
    // About three items in ten get coordinates, whatever their kind. The text begins with a comma
    // because it is spliced in after the payload's last field; when it is empty the payload still
    // closes as valid JSON.
    const std::string geo = field(40, 10) < 3
                                ? fmt::format(R"(,"photo_metadata":{{"latitude":{}.{},"longitude":-{}.{},)"
                                              R"("width":4032,"height":3024,"capture_time":"{}"}})",
                                              field(44, 80), field(48, 1000), field(52, 170), field(56, 1000), date)
                                : "";
    const std::string payload =
        fmt::format(R"({{"media_id":"{0}","store_media_id":"{0}","source_name":"{1}","mime_type":"image/jpeg",)"
                    R"("archive_member":"media/{1}","sent":"{2}","size":{3},"association_count":3{4}}})",
                    id, name, undated ? "" : date, 10000 + field(12, 90000), geo);
    if (!item->bind_all({id, kKinds[i % 6], name, "media/" + name, undated ? "" : date, undated ? "!" : date,
                         static_cast<std::int64_t>(i % 7 == 0), kCollections[i % 5], payload}) ||
        !item->run())
      die("item insert failed");
    // Items 0 to 2 cover the summary's labels: the first two have a message id and count as
    // "Messages", the third has neither message nor thread name and becomes "profile photo". Each
    // entry's summary is thus "Messages" 2 and "profile photo" 1.
    for (int a = 0; a < 3; ++a) {
      zarvo::bench::xorshift(x);
      const std::string sent =
          fmt::format("{:04}-{:02}-{:02}T10:00:00", 2018 + field(0, 6), 1 + field(8, 12), 1 + field(16, 28));
      const std::string message = a == 2 ? "" : fmt::format("m{}-{}", i, a);
      if (!association->bind_all({fmt::format("{}-{}", id, a), id, kTypes[a], message, fmt::format("t{}", i % 1000),
                                  a == 1 ? "Stories" : "", sent, sent, fmt::format(R"({{"message_index":{}}})", a)}) ||
          !association->run())
        die("association insert failed");
    }
    // Only even items get a row, so the join also meets items without digests. The repeated
    // letters have the lengths of MD5, SHA-1 and SHA-256 in hex.
    if (i % 2 == 0 && (!hash->bind_all({id, std::string(32, 'a'), std::string(40, 'b'), std::string(64, 'c'),
                                        "return.zip!media/" + name}) ||
                       !hash->run()))
      die("hash insert failed");
  }
  if (!tx->commit()) die("commit failed");
  // Gives SQLite's planner statistics on the filled tables; run after the commit so that they
  // cover all rows.
  if (auto analysed = db.execute("ANALYZE"); !analysed) die(analysed.error().message);
}

using zarvo::bench::run_sqlite3;

// A statement with its values bound as text, as the page reader binds them.
std::string bound(const std::string& sql, const std::vector<std::string>& values) {
  // All statements of a script share one shell, so the values of the statement before are dropped
  // first.
  std::string out = ".parameter clear\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::string quoted;
    // Doubles single quotes, as SQL text literals need: O'Neil becomes O''Neil.
    for (char c : values[i]) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    // The inner single quotes make the shell store text; a bare 100 would be stored as a number.
    // Parameters count from 1, so i + 1.
    out += fmt::format(".parameter set ?{} \"'{}'\"\n", i + 1, quoted);
  }
  return out + sql + ";\n";
}

// Takes nine values: five search patterns, then two pairs of dates. An undated item can still
// match through the date of one of its associations, which is why undated items have to be counted
// separately.
const std::string kWhere =
    " WHERE kind IN ('image', 'video', 'audio') AND (lower(source_name) LIKE ? OR lower(archive_member) LIKE ? OR "
    "lower(local_path) LIKE ? OR lower(url) LIKE ? OR lower(payload) LIKE ?) AND ((sort_date NOT IN ('', '!') AND "
    "sort_date >= ? AND sort_date <= ?) OR EXISTS (SELECT 1 FROM media_associations assoc WHERE assoc.media_id = "
    "media_items.media_id AND assoc.sent_sort NOT IN ('', '!') AND assoc.sent_sort >= ? AND assoc.sent_sort <= ?))";

// The order follows the placeholders of kWhere; a condition added there needs its value at the
// same place here.
std::vector<std::string> where_values() {
  const std::string like = fmt::format("%{}%", kSearch);
  return {like, like, like, like, like, kFrom, kTo, kFrom, kTo};
}

// The deep page rounds time this whole function, so our figure includes parsing the reply.
json read_page(const std::string& path, std::uint64_t offset, bool descending) {
  auto reply = zarvo::media::read_media_store_page(
      {.path = path,
       .offset = offset,
       .limit = kPageSize,
       .search = kSearch,
       .from_date = kFrom,
       .to_date = kTo,
       .sort_direction = descending ? "desc" : "asc"},
      [](std::string_view) -> std::expected<std::string, std::string> { return std::string(); });
  if (!reply) die(reply.error());
  return json::parse(*reply);
}

// The statements the page reader runs for that page, with its values.
std::string reference_page(const json& reply, std::uint64_t offset, bool descending) {
  std::vector<std::string> values = where_values();
  std::string script = bound("SELECT COUNT(*) FROM media_items" + kWhere, values);
  std::vector<std::string> ranged = values;
  // These become ?10 and ?11, after the nine of kWhere. They are bound as text too; SQLite turns
  // them into integers for LIMIT and OFFSET.
  ranged.push_back(std::to_string(kPageSize));
  ranged.push_back(std::to_string(offset));
  if (descending) {
    // Descending order puts "!" after all dates by itself, so one range serves without an undated
    // count. The row_id settles equal dates, which keeps neighbouring pages from overlapping.
    script += bound(
        "SELECT payload FROM media_items" + kWhere + " ORDER BY sort_date DESC, row_id ASC LIMIT ? OFFSET ?", ranged);
  } else {
    // The page lies among the dated items: one range, after the undated count.
    script += bound("SELECT COUNT(*) FROM media_items" + kWhere + " AND sort_date = '!'", values);
    // Undated items are filtered out because "!" would come first in ascending order. The offset
    // then counts dated items only.
    script += bound("SELECT payload FROM media_items" + kWhere +
                        " AND sort_date <> '!' ORDER BY sort_date ASC, row_id ASC LIMIT ? OFFSET ?",
                    ranged);
  }
  for (const auto& entry : reply["media"]) {
    const std::string id = entry["store_media_id"].get<std::string>();
    script += bound(
        "SELECT CASE WHEN message_id <> '' THEN 'Messages' WHEN association_type = 'activity' AND thread_name <> '' "
        "THEN thread_name ELSE replace(association_type, '_', ' ') END, COUNT(*) FROM media_associations "
        "WHERE media_id = ? GROUP BY 1",
        {id});
    script += bound(
        "SELECT status, md5, sha1, sha256, size_bytes, hashed_at, detail FROM media_hashes WHERE media_id = ?", {id});
  }
  return script;
}

// The left join keeps items without digests, their texts as '' and their size as NULL, which
// becomes null in the JSON. The fixed order matters because the two outputs are compared as whole
// strings, and the eleven columns must match the names the Python loop unpacks.
constexpr const char* kHashRows =
    "SELECT media_items.media_id, media_items.kind, media_items.payload, COALESCE(h.status, ''), COALESCE(h.md5, ''), "
    "COALESCE(h.sha1, ''), COALESCE(h.sha256, ''), h.size_bytes, COALESCE(h.hashed_from, ''), "
    "COALESCE(h.hashed_at, ''), COALESCE(h.detail, '') FROM media_items LEFT JOIN media_hashes h ON h.media_id = "
    "media_items.media_id WHERE media_items.kind IN ('image', 'video', 'audio') ORDER BY media_items.row_id";

// Key order, separators and unescaped non-ASCII text all have to agree with our writer, or the
// comparison fails.
constexpr const char* kPythonHashRows = R"PY(import json, sqlite3, sys
KEYS = ("source_name", "mime_type", "local_path", "archive_source", "archive_member", "url", "date_taken",
        "date_modified")
def member(payload, key):
    value = payload.get(key) if isinstance(payload, dict) else None
    return value.strip() if isinstance(value, str) else ""
rows = []
db = sqlite3.connect(sys.argv[1])
for media_id, kind, text, status, md5, sha1, sha256, size, hashed_from, hashed_at, detail in db.execute(sys.argv[2]):
    try:
        payload = json.loads(text)
    except ValueError:
        payload = None
    row = {"media_id": media_id, "kind": kind}
    for key in KEYS:
        row[key] = member(payload, key)
    row.update(status=status, md5=md5, sha1=sha1, sha256=sha256, size_bytes=size, hashed_from=hashed_from,
               hashed_at=hashed_at, detail=detail)
    rows.append(row)
sys.stdout.write(json.dumps(rows, separators=(",", ":"), ensure_ascii=False))
)PY";

// Takes seconds and prints milliseconds; 0.012 against 0.024 gives a ratio of 0.50, so below 1
// means ours is faster.
void report(const std::string& what, double ours, const char* reference_name, double reference) {
  fmt::print("{}: ours {:.2f} ms, {} {:.2f} ms; ratio ours/reference = {:.2f}\n", what, ours * 1e3, reference_name,
             reference * 1e3, ours / reference);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t items = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200'000;
  const fs::path dir = zarvo::bench::temp_folder("zarvo-bench-media-gallery");
  const fs::path store = dir / "media.sqlite";
  const std::string path = store.string();

  fmt::print("building a media store of {} items with 3 associations each ...\n", items);
  // Shows the message before the long fill even when the output is buffered.
  std::fflush(stdout);
  auto start = Clock::now();
  fill(store, items);
  fmt::print("built in {:.2f} s\n", seconds_since(start));

  // Read only for the total, outside the timings.
  const json first = read_page(path, 0, false);
  const std::uint64_t total = first["total"].get<std::uint64_t>();
  // Three quarters of the way to the last full page: a total of 30,000 gives 29,900 * 3 / 4 =
  // 22,425. The test keeps the unsigned subtraction from wrapping when everything fits on one
  // page.
  const std::uint64_t deep = total > kPageSize ? (total - kPageSize) * 3 / 4 : 0;
  fmt::print("search \"{}\" from {} to {}: {} items; pages of {} at offset {}\n", kSearch, kFrom, kTo, total, kPageSize,
             deep);
  for (bool descending : {false, true}) {
    std::string script;
    start = Clock::now();
    for (int r = 0; r < kRounds; ++r) {
      // Each round reads the next page, so no round repeats the one before it.
      const std::uint64_t offset = deep + static_cast<std::uint64_t>(r) * kPageSize;
      const json reply = read_page(path, offset, descending);
      script += reference_page(reply, offset, descending);
    }
    const double ours = seconds_since(start) / kRounds;
    // The shell runs the statements of all rounds in one go, so its start-up is spread over them.
    report(fmt::format("deep page, {}", descending ? "newest first" : "oldest first"), ours, "sqlite3 shell",
           run_sqlite3(store, script, dir) / kRounds);
  }

  {
    start = Clock::now();
    std::size_t located = 0;
    for (int r = 0; r < kRounds; ++r) {
      auto reply = zarvo::media::read_media_store_locations(path, std::nullopt);
      if (!reply) die(reply.error());
      located = json::parse(*reply).size();
    }
    const double ours = seconds_since(start) / kRounds;
    std::string script;
    // json_valid is there because json_extract raises an error on malformed JSON; the typeof tests
    // drop items without numeric coordinates. About 40,000 of the default items remain.
    for (int r = 0; r < kRounds; ++r)
      script +=
          "SELECT media_id, source_name, date_taken, payload, kind, local_path, archive_source, archive_member, "
          "extension FROM media_items WHERE kind IN ('image', 'video') AND json_valid(payload) AND "
          "typeof(json_extract(payload, '$.photo_metadata.latitude')) IN ('real', 'integer') AND "
          "typeof(json_extract(payload, '$.photo_metadata.longitude')) IN ('real', 'integer');\n";
    report(fmt::format("locations ({} items)", located), ours, "sqlite3 shell",
           run_sqlite3(store, script, dir) / kRounds);
  }

  {
    // Ours reads the rows and writes them as JSON, each payload parsed for
    // its fields; so does the reference, in Python.
    start = Clock::now();
    std::size_t listed = 0;
    std::string written;
    for (int r = 0; r < kRounds; ++r) {
      auto rows = zarvo::media::read_media_hash_rows(path, "all");
      if (!rows) die(rows.error());
      listed = rows->size();
      // Writing is part of our time. The text of the last round is kept for the check against
      // Python.
      written = zarvo::media::written_media_hash_rows(*rows).text;
    }
    const double ours = seconds_since(start) / kRounds;
    const fs::path python_script = dir / "hash_rows.py";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python opens it.
    std::ofstream(python_script) << kPythonHashRows;
    const std::vector<std::string> python = {"/usr/bin/python3", python_script.string(), path, kHashRows};
    const fs::path python_output = dir / "hash_rows.json";
    // An untimed run whose output goes to a file for the check; the timed rounds follow only if
    // the rows agree.
    if (zarvo::bench::run_program(python, {.output = python_output}) != 0) die("the Python reference failed");
    if (zarvo::bench::must(zarvo::desktop::read_whole_file(python_output)) != written)
      die("the Python reference wrote other rows");
    double reference = 0;
    for (int r = 0; r < kRounds; ++r) {
      // Starts a new interpreter each round, so the reference's time includes its start-up, while
      // ours runs inside this process.
      auto took = zarvo::bench::time_program_piped(python);
      if (!took) die(took.error());
      reference += *took;
    }
    report(fmt::format("media hashes ({} items)", listed), ours, "Python sqlite3 + json", reference / kRounds);
  }
  zarvo::bench::print_peak_memory();

  // With an error code, a failed clean-up does not throw after the results are printed.
  std::error_code ec;
  fs::remove_all(dir, ec);
}
