/*
 * Keeps one Instagram sign-in as a JSON file in the app's data folder and reports on it. Reading
 * goes from the file's bytes through a streaming JSON reader that fills the session while it
 * checks structure and types, stopping at the first fault. Writing encodes the session, puts it in
 * a private partial file and renames that over the real one. The status reply is built from the
 * same reading, so a damaged file gives an error there too, not a signed-out answer.
 */
#include "providers/instagram_session.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <set>

#include <fmt/format.h>

#include "platform/desktop/user_dirs.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/json/json.hpp"
#include "shell/folders/app_dirs.hpp"

namespace zarvo::providers {

namespace fs = std::filesystem;

namespace {

constexpr const char* kReadFailed = "Failed reading Instagram session: ";
constexpr const char* kParseFailed = "Failed parsing Instagram session: ";
constexpr const char* kKeepFailed = "Could not keep the Instagram sign-in: ";

// An iterator over the text that notes how far the JSON reader has read, so
// that a fault found in a callback can be placed at a line and column.
struct CountingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // Copies of the iterator each have their own position but share the counter behind `read`, so
  // the count survives however the JSON reader copies them.
  const char* at = nullptr;
  const char* begin = nullptr;
  std::size_t* read = nullptr;

  reference operator*() const { return *at; }
  // The maximum keeps the count at the furthest point reached when a copy that lags behind is
  // advanced.
  CountingIterator& operator++() {
    ++at;
    *read = std::max(*read, static_cast<std::size_t>(at - begin));
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at == other.at; }
};

// Reads the session in one pass, refusing a key given twice (a DOM reader
// would keep the last one silently) and checking each member's type.
class SessionReader : public json::json_sax_t {
 public:
  // Keeps a view and a reference, so the text and the counter must outlive the reader.
  SessionReader(std::string_view text, const std::size_t& read) : text_(text), read_(read) {}

  // Filled while parsing, so after a fault it may hold part of a session.
  StoredInstagramSession session;
  std::optional<std::string> fault;

  bool null() override { return scalar("null"); }
  bool boolean(bool) override { return scalar("a boolean"); }
  bool number_integer(number_integer_t) override { return scalar("a number"); }
  bool number_unsigned(number_unsigned_t) override { return scalar("a number"); }
  bool number_float(number_float_t, const string_t&) override { return scalar("a number"); }
  bool binary(binary_t&) override { return scalar("binary data"); }
  bool string(string_t& value) override {
    // No slot means either an ignored place or one that wants another type; scalar() tells the two
    // apart.
    if (std::string* slot = string_slot()) {
      *slot = value;
      return true;
    }
    return scalar("a string");
  }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool key(string_t& name) override {
    Frame& frame = frames_.back();
    // Names are recorded in ignored objects as well, so a repeated key is refused there too.
    if (!frame.keys.insert(name).second) return fail(fmt::format("duplicate field `{}`", name));
    // Remembered until the value arrives, since value callbacks are not told their key.
    frame.pending = name;
    return true;
  }
  bool end_object() override {
    const Frame& frame = frames_.back();
    // Only presence is checked here, because types were checked as the values came in. The names
    // are tried in this order, so "{}" reports captured_at.
    if (frame.role == Role::top) {
      for (const char* required : {"captured_at", "user_agent", "cookies"})
        if (!frame.keys.contains(required)) return fail(fmt::format("missing field `{}`", required));
    } else if (frame.role == Role::cookie) {
      for (const char* required : {"name", "value"})
        if (!frame.keys.contains(required)) return fail(fmt::format("missing field `{}`", required));
    }
    frames_.pop_back();
    return true;
  }
  bool end_array() override {
    frames_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    std::string_view what = error.what();
    // Drops the bracketed library tag. The rest already has its own line and column, so fail() is
    // not used for it.
    if (const std::size_t end = what.find("] "); what.starts_with('[') && end != std::string_view::npos)
      what.remove_prefix(end + 2);
    fault = std::string(what);
    return false;
  }

 private:
  // What an open object or array is: the session itself, its cookie list, one entry of that list,
  // or anything inside an ignored member.
  enum class Role { top, cookies, cookie, other };
  struct Frame {
    Role role;
    bool object;
    std::set<std::string, std::less<>> keys{};
    std::string pending{};
  };

  // Where a new value lands, and what it must be there.
  enum class Slot { ignored, string, array, object };
  // Decides from the innermost open frame and its last key. `member` is set to the name an error
  // should use; list entries have no key, hence "a cookie".
  Slot expected_here(std::string& member) const {
    if (frames_.empty()) {
      member = "the session";
      return Slot::object;
    }
    const Frame& parent = frames_.back();
    member = parent.pending;
    switch (parent.role) {
      case Role::top:
        if (member == "captured_at" || member == "user_agent") return Slot::string;
        if (member == "cookies") return Slot::array;
        return Slot::ignored;
      case Role::cookies: member = "a cookie"; return Slot::object;
      case Role::cookie: return member == "name" || member == "value" ? Slot::string : Slot::ignored;
      case Role::other: return Slot::ignored;
    }
    return Slot::ignored;
  }

  // Callers pass only the slots that want a type, so `ignored` does not reach the last branch.
  static const char* slot_name(Slot slot) {
    return slot == Slot::string ? "a string" : slot == Slot::array ? "an array" : "an object";
  }

  bool wrong_type(Slot slot, const std::string& member, const char* found) {
    // Descriptions such as "a cookie" go in bare, while real key names get backquotes.
    const std::string named = member.starts_with("a cookie") || member == "the session" ? member : "`" + member + "`";
    return fail(fmt::format("invalid type: {} for {}, expected {}", found, named, slot_name(slot)));
  }

  std::string* string_slot() {
    std::string member;
    if (expected_here(member) != Slot::string) return nullptr;
    const Frame& parent = frames_.back();
    if (parent.role == Role::top) return member == "captured_at" ? &session.captured_at : &session.user_agent;
    // The entry exists already: open() added it when the cookie's object began.
    auto& cookie = session.cookies.back();
    return member == "name" ? &cookie.name : &cookie.value;
  }

  bool scalar(const char* found) {
    std::string member;
    const Slot slot = expected_here(member);
    return slot == Slot::ignored ? true : wrong_type(slot, member, found);
  }

  bool open(bool object) {
    std::string member;
    const Slot slot = expected_here(member);
    Role role = Role::other;
    if (slot == Slot::object && object) {
      // An object is wanted in two places only, at the very start and in the cookie list, so an
      // empty stack is enough to tell them apart.
      role = frames_.empty() ? Role::top : Role::cookie;
      if (role == Role::cookie) session.cookies.emplace_back();
    } else if (slot == Slot::array && !object) {
      role = Role::cookies;
    } else if (slot != Slot::ignored) {
      return wrong_type(slot, member, object ? "an object" : "an array");
    }
    // Ignored containers get a frame too, so that each closing callback pops the frame its opening
    // pushed.
    frames_.push_back(Frame{role, object});
    return true;
  }

  bool fail(std::string what) {
    const std::size_t at = std::min(read_, text_.size());
    const std::string_view before = text_.substr(0, at);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n');
    const std::size_t column = line_start == std::string_view::npos ? at : at - line_start - 1;
    fault = fmt::format("{} at line {} column {}", what, line, column);
    return false;
  }

  std::string_view text_;
  // A reference, so that fail() sees the count as it stands when the fault is found.
  const std::size_t& read_;
  std::vector<Frame> frames_;
};

std::expected<fs::path, std::string> session_path() {
  auto folder = shell::app_data_dir();
  if (!folder) return std::unexpected(folder.error());
  return *folder / kInstagramSessionFile;
}

// Writes `bytes` to `path`, made or truncated, readable by the user only
// (also when an older file there had a wider mode).
std::expected<void, std::string> write_private_file(const fs::path& path, std::string_view bytes) {
  // O_NOFOLLOW makes the open fail if the path itself is a symbolic link. The mode given here
  // applies only to a file being created.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(desktop::os_error_text(errno));
  auto failed = [fd]() {
    // Saved first, because close() may overwrite errno.
    const int error = errno;
    ::close(fd);
    return std::unexpected(desktop::os_error_text(error));
  };
  // Narrows a file that already existed, and does so before any byte of the session is written.
  if (::fchmod(fd, 0600) != 0) return failed();
  // write() may take fewer bytes than asked, so the loop goes on from where it stopped; a call
  // interrupted by a signal is repeated.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed();
    }
    done += static_cast<std::size_t>(n);
  }
  // Some write errors show up only at close, so its result counts as part of the write.
  if (::close(fd) != 0) return std::unexpected(desktop::os_error_text(errno));
  return {};
}

}  // namespace

std::expected<StoredInstagramSession, std::string> parse_instagram_session(std::string_view text) {
  // Declared before the reader and the iterators because they all refer to it.
  std::size_t read = 0;
  SessionReader reader(text, read);
  const CountingIterator first{text.data(), text.data(), &read};
  const CountingIterator last{text.data() + text.size(), text.data(), &read};
  const bool ok = json::sax_parse(first, last, &reader, json::input_format_t::json, /*strict=*/true);
  // The fallback text serves a parse that stops without having recorded a fault.
  if (!ok || reader.fault) return std::unexpected(reader.fault.value_or("the text is not a session"));
  return std::move(reader.session);
}

std::expected<std::string, std::string> encode_instagram_session(const StoredInstagramSession& session) {
  // Made an array from the start: without cookies it must be written as [], since a null would be
  // refused on reading.
  ordered_json cookies = ordered_json::array();
  for (const auto& cookie : session.cookies)
    cookies.push_back(ordered_json{{"name", cookie.name}, {"value", cookie.value}});
  const ordered_json record{
      {"captured_at", session.captured_at}, {"user_agent", session.user_agent}, {"cookies", cookies}};
  try {
    return record.dump(-1, ' ', /*ensure_ascii=*/false, ordered_json::error_handler_t::strict);
  } catch (const ordered_json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

InstagramSessionReading read_instagram_session() {
  auto path = session_path();
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  const fs::file_status status = fs::status(*path, ec);
  // Having no file is a normal answer, not an error. A folder at this path does exist, so it goes
  // on to the read.
  if (ec || !fs::exists(status)) return std::optional<StoredInstagramSession>();
  auto bytes = desktop::read_whole_file(*path);
  if (!bytes) return std::unexpected(kReadFailed + bytes.error());
  auto session = parse_instagram_session(*bytes);
  if (!session) return std::unexpected(kParseFailed + session.error());
  return std::optional<StoredInstagramSession>(std::move(*session));
}

std::expected<void, std::string> write_instagram_session(const StoredInstagramSession& session) {
  auto path = session_path();
  if (!path) return std::unexpected(path.error());
  auto text = encode_instagram_session(session);
  if (!text) return std::unexpected(kKeepFailed + text.error());
  fs::path partial = *path;
  // Only the last extension is replaced, so ".json" has to be repeated to get
  // "instagram-session.json.partial".
  partial.replace_extension(".json.partial");
  if (auto written = write_private_file(partial, *text); !written)
    return std::unexpected(kKeepFailed + written.error());
  std::error_code ec;
  // Both names are in the same folder, so the rename replaces the old session in one step; a
  // failure before this point leaves the old file as it was.
  fs::rename(partial, *path, ec);
  if (ec) return std::unexpected(kKeepFailed + desktop::os_error_text(ec));
  return {};
}

std::expected<std::string, std::string> instagram_session_status() {
  auto reading = read_instagram_session();
  if (!reading) return std::unexpected(reading.error());
  // All keys are set up front to fix their order; later assignments change the values in place.
  ordered_json status{{"signedIn", false}, {"capturedAt", nullptr}, {"accountId", nullptr}};
  if (const auto& session = *reading) {
    status["signedIn"] = true;
    status["capturedAt"] = session->captured_at;
    for (const auto& cookie : session->cookies) {
      // The name must match exactly and the first such cookie wins. Without one, accountId stays
      // null though signedIn is true.
      if (cookie.name == "ds_user_id") {
        status["accountId"] = cookie.value;
        break;
      }
    }
  }
  return json_text(status);
}

}  // namespace zarvo::providers
