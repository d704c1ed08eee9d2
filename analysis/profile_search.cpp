#include "analysis/profile_search.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "analysis/content_search.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/json/stored_depth.hpp"
#include "platform/sync/poisonable_mutex.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"
#include "stores/sqlite/connection.hpp"
#include "stores/sqlite/row_ranges.hpp"
#include "stores/sqlite/statement.hpp"

namespace zarvo::analysis {

namespace {

namespace sqlite = stores::sqlite;
using sqlite::IdRange;
using sqlite::kRowsPerRange;
using sqlite::row_id_ranges;

sync::PoisonableMutex& profile_search_lock() {
  static sync::PoisonableMutex lock;
  return lock;
}

void append_number(std::string& out, const json& value) {
  if (value.is_number_unsigned()) {
    out += std::to_string(value.get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    out += std::to_string(value.get<std::int64_t>());
  } else {
    char digits[32];
    auto written = std::to_chars(digits, digits + sizeof digits, value.get<double>());
    out.append(digits, written.ptr);
  }
  out += '\n';
}

// A number as written in a JSON text, as flatten_payload_text writes it
// (without the line feed). An integer of up to 18 characters other than
// "-0" is written as it stands.
std::string flattened_number(std::string_view written) {
  if (written.size() <= 18 && written.find_first_of(".eE") == std::string_view::npos && written != "-0")
    return std::string(written);
  auto value = parse_json(written);
  if (!value || !value->is_number()) return std::string(written);
  std::string out;
  append_number(out, *value);
  out.pop_back();
  return out;
}

// The characters a flattened number may hold.
bool is_number_text(std::string_view text) {
  return text.find_first_not_of("0123456789.e+-") == std::string_view::npos;
}

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) text::next_code_point(text, pos);
  return count;
}

// Whether the stored text may write a printable ASCII character otherwise
// than as itself ("\/", or "\u0020" to "\u007f"), which the prefilter
// does not look for.
bool may_escape_ascii(std::string_view stored) {
  for (std::size_t at = stored.find('\\'); at != std::string_view::npos; at = stored.find('\\', at + 2)) {
    const std::string_view rest = stored.substr(at + 1);
    if (rest.starts_with('/')) return true;
    if (rest.size() >= 4 && rest.starts_with("u00") && rest[3] >= '2' && rest[3] <= '7') return true;
  }
  return false;
}

// The question put to each stored payload. Only a payload in which some text
// or number may answer is built and flattened, to be sure: the reader first
// passes over its values as written, and for a text query a payload the
// prefilter refuses is only read through.
class MessageTest {
 public:
  MessageTest(std::string_view query, std::string_view phone)
      : phone_(phone), needle_(phone.empty() ? text::lower_each_code_point(query) : std::string()) {
    if (phone_.empty()) {
      too_short_ = code_points(needle_) < 3;
      ascii_needle_ = text::is_ascii(needle_);
      number_needle_ = is_number_text(needle_);
      // A query across a line feed may span two values, in the flattened
      // order rather than the written one; a number's flattened text may
      // differ from the written one.
      across_values_ = needle_.find('\n') != std::string::npos;
      if (!too_short_ && !across_values_ && !number_needle_) prefilter_.emplace(query);
    }
    sink_ = [this](TopLevelMemberReader::Seen kind, std::string_view value) {
      if (!maybe_) maybe_ = value_may_answer(kind, value);
    };
  }

  // True for a payload that matches; the reader's text for one that is no JSON.
  std::expected<bool, std::string> test(std::string_view stored) {
    const bool look = !too_short_ && (!prefilter_ || prefilter_->admits(stored) || may_escape_ascii(stored));
    const TopLevelMemberReader::ValueSink& sink = look ? sink_ : no_sink_;
    maybe_ = look && across_values_;
    std::string_view text = stored;
    bool read = reader_.read(text, sink);
    if (!read) {
      // Bytes that are not UTF-8 read as U+FFFD, as every message reader shows them.
      text = text::utf8_lossy_view(stored, lossy_);
      if (text.data() != stored.data()) {
        maybe_ = look && across_values_;
        read = reader_.read(text, sink);
      }
    }
    if (read && !maybe_) return false;
    auto payload = read_json(text, kStoredJsonDepth);
    if (!payload) return std::unexpected(std::move(payload.error()));
    return matches(*payload);
  }

 private:
  // Whether a value as written may be what makes the payload match; a
  // value of a member given twice, which the payload keeps only the last
  // of, may say so wrongly.
  bool value_may_answer(TopLevelMemberReader::Seen kind, std::string_view value) {
    const bool number = kind == TopLevelMemberReader::Seen::number;
    if (!phone_.empty()) {
      std::string flattened;
      if (number) value = flattened = flattened_number(value);
      // Only separators stand between the digits of a number harvested from
      // the value, so its digits alone, in order, hold any such number.
      if (value.size() < phone_.size()) return false;
      // Each character written, kept only when it is a digit: no branch a character.
      digits_.resize(value.size());
      std::size_t kept = 0;
      for (char c : value) {
        digits_[kept] = c;
        kept += static_cast<unsigned char>(c - '0') < 10 ? 1 : 0;
      }
      if (std::string_view(digits_.data(), kept).find(phone_) == std::string_view::npos) return false;
      return std::ranges::binary_search(harvest_phone_numbers(value), phone_);
    }
    if (number) return number_needle_ && flattened_number(value).find(needle_) != std::string::npos;
    if (!text::is_ascii(value)) return text::lower_each_code_point(value).find(needle_) != std::string::npos;
    if (!ascii_needle_) return false;
    lowered_.assign(value);
    for (char& c : lowered_)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered_.find(needle_) != std::string::npos;
  }

  bool matches(const json& payload) const {
    const std::string flat = flatten_payload_text(payload);
    if (!phone_.empty()) return std::ranges::binary_search(harvest_phone_numbers(flat), phone_);
    return !too_short_ && text::lower_each_code_point(flat).find(needle_) != std::string::npos;
  }

  std::string phone_;
  std::string needle_;  // the query lower-cased
  bool too_short_ = false;
  bool ascii_needle_ = true;
  bool number_needle_ = false;
  bool across_values_ = false;
  std::optional<StoredTextPrefilter> prefilter_;
  TopLevelMemberReader reader_{std::span<const std::string_view>(), kStoredJsonDepth};
  TopLevelMemberReader::ValueSink sink_;
  const TopLevelMemberReader::ValueSink no_sink_;
  bool maybe_ = false;
  std::string lossy_;
  std::string lowered_;
  std::string digits_;
};

// What a range of rows decided: nothing (no row matched or failed), true,
// or the failure's text.
using RangeAnswer = std::optional<std::expected<bool, std::string>>;

constexpr const char* kAnswersFunction = "zarvo_profile_answers";

// Reads the range's rows in order until one decides or a range before it
// has decided. The rows are tried inside the statement, by a function that
// ends it at the first row that decides, so that no row is handed back.
RangeAnswer answer_range(sqlite::Connection& db, IdRange ids, std::size_t index, std::string_view query,
                         std::string_view phone, const std::atomic<std::size_t>& decided) {
  auto failed = [](const sqlite::Error& error) { return RangeAnswer(std::unexpected(error.message)); };
  MessageTest test(query, phone);
  RangeAnswer answer;
  auto made = db.create_scalar_function(
      kAnswersFunction, 1,
      [&](sqlite::FunctionCall& call) {
        bool ends = decided.load(std::memory_order_relaxed) <= index;
        if (!ends) {
          const int type = call.arg_type(0);
          if (type != SQLITE_TEXT) {
            answer = std::unexpected(sqlite::type_mismatch(0, "payload", type, "text").message);
          } else if (auto tried = test.test(call.arg_text(0)); !tried || *tried) {
            answer = std::move(tried);
          }
          ends = answer.has_value();
        }
        call.result_int64(ends ? 1 : 0);
      },
      0);
  if (!made) return failed(made.error());
  auto rows = db.prepare(fmt::format(
      "SELECT EXISTS(SELECT 1 FROM messages WHERE rowid BETWEEN ?1 AND ?2 AND {}(payload))", kAnswersFunction));
  if (!rows) return failed(rows.error());
  if (auto bound = rows->bind_all({ids.first, ids.last}); !bound) return failed(bound.error());
  if (auto stepped = rows->step(); !stepped) return failed(stepped.error());
  return answer;
}

std::expected<bool, std::string> scan_store(const std::string& path, std::string_view query, std::string_view phone) {
  auto db = open_store_read_only(path);
  if (!db) return std::unexpected(std::move(db.error()));
  auto ranges = row_id_ranges(*db, "messages", kRowsPerRange);
  if (!ranges) return std::unexpected(std::move(ranges.error().message));
  std::vector<RangeAnswer> answers(ranges->size());
  // The first range that has decided; those after it stop.
  std::atomic<std::size_t> decided{ranges->size()};
  auto run = [&](sqlite::Connection& on, std::size_t i) {
    answers[i] = answer_range(on, (*ranges)[i], i, query, phone, decided);
    if (!answers[i]) return;
    std::size_t earlier = decided.load();
    while (i < earlier && !decided.compare_exchange_weak(earlier, i)) {
    }
  };
  {
    std::vector<std::jthread> threads;  // joined before the answers are read
    for (std::size_t i = 1; i < ranges->size(); ++i) {
      auto own = [&, i] {
        // Each page of a range is read once, so a small page cache serves.
        auto connection = open_store_read_only(path);
        if (!connection) {
          answers[i] = std::unexpected(std::move(connection.error()));
          return;
        }
        if (auto sized = connection->execute("PRAGMA cache_size = 64"); !sized) {
          answers[i] = std::unexpected(std::move(sized.error().message));
          return;
        }
        run(*connection, i);
      };
      try {
        threads.emplace_back(own);
      } catch (const std::system_error&) {
        own();
      }
    }
    if (!ranges->empty()) run(*db, 0);
  }
  for (auto& answer : answers)
    if (answer) return std::move(*answer);
  return false;
}

}  // namespace

std::expected<bool, std::string> profile_store_matches(const std::string& path, std::string_view query,
                                                       std::string_view phone) {
  auto guard = profile_search_lock().lock();
  if (!guard) return std::unexpected(std::string("poisoned lock: another task failed inside"));
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) return std::unexpected(desktop::os_error_text(errno));
  return scan_store(path, query, phone);
}

std::string flatten_payload_text(const json& value) {
  std::string out;
  // Depth first without recursion; children go on in reverse so that the
  // first comes off first.
  std::vector<const json*> pending{&value};
  while (!pending.empty()) {
    const json* current = pending.back();
    pending.pop_back();
    switch (current->type()) {
      case json::value_t::string:
        out += current->get_ref<const std::string&>();
        out += '\n';
        break;
      case json::value_t::number_integer:
      case json::value_t::number_unsigned:
      case json::value_t::number_float: append_number(out, *current); break;
      case json::value_t::array:
      case json::value_t::object:
        // An object's members iterate in byte order of their names.
        for (auto it = current->rbegin(); it != current->rend(); ++it) pending.push_back(&*it);
        break;
      default: break;
    }
  }
  return out;
}

std::vector<std::string> harvest_phone_numbers(std::string_view text) {
  std::vector<char32_t> chars;
  for (std::size_t pos = 0; pos < text.size();) chars.push_back(text::next_code_point(text, pos));
  auto is_digit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
  std::set<std::string> found;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (!is_digit(chars[i]) || (i > 0 && is_digit(chars[i - 1]))) continue;
    std::string digits;
    for (std::size_t k = i; k < chars.size() && digits.size() < 12; ++k) {
      const char32_t c = chars[k];
      if (is_digit(c))
        digits += static_cast<char>(c);
      else if (c != U' ' && c != U'(' && c != U')' && c != U'-' && c != U'.')
        break;
    }
    if (digits.size() == 10)
      found.insert(digits);
    else if (digits.size() == 11 && digits[0] == '1')
      found.insert(digits.substr(1));
  }
  return {found.begin(), found.end()};
}

}  // namespace zarvo::analysis
