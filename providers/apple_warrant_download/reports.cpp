/*
 * Writes the account of a download as four CSV reports, a request record and a log, and finds
 * Apple's list among unpacked files. A report's cells pass from write_download_reports through
 * CsvRows::add into append_line and append_cell, gather in a piece of text and go to a staged
 * file, which is committed only at the end. The record and the log take another path,
 * append_to_file, which adds to what is already there. So reports are rewritten on each run, while
 * the record and the log grow.
 */
#include "providers/apple_warrant_download/reports.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/desktop/staged_file.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::providers {

namespace {

// The apostrophe goes in after the opening quote, so it is part of the cell's content: `=a,b`
// becomes `"'=a,b"`. Inside a quoted cell each quote is doubled, so `say "hi"` becomes `"say
// ""hi"""`. A tab at the front is guarded but does not by itself call for quotes.
void append_cell(std::string& out, std::string_view text) {
  const bool guarded = !text.empty() && std::string_view("+-=@\t\r").find(text.front()) != std::string_view::npos;
  const bool quoted = text.find_first_of("\n\r\",") != std::string_view::npos;
  if (quoted) out += '"';
  if (guarded) out += '\'';
  if (!quoted) {
    out += text;
    return;
  }
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// The cells are views, so the texts behind them must live until the call returns; temporaries
// built in the argument list do.
void append_line(std::string& out, std::initializer_list<std::string_view> cells) {
  bool first = true;
  for (const auto cell : cells) {
    if (!first) out += ',';
    first = false;
    append_cell(out, cell);
  }
  out += "\r\n";
}

// Appends `bytes` to the file, made when missing; the system's text on failure.
std::expected<void, std::string> append_to_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(desktop::os_error_text(errno));
  // One write may take only part of the bytes, so the loop drops what was taken and goes on; a
  // signal (EINTR) just repeats the call.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may change errno, so the write's error is kept first.
      const int error = errno;
      ::close(fd);
      return std::unexpected(desktop::os_error_text(error));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) return std::unexpected(desktop::os_error_text(errno));
  return {};
}

// Takes both separators: `a\b/c.txt` gives `c.txt`. A location without one comes back whole, so an
// empty one stays empty.
std::string_view last_component(std::string_view location) {
  const auto cut = location.find_last_of("\\/");
  return cut == std::string_view::npos ? location : location.substr(cut + 1);
}

// Lines gathered into pieces of about 1 MiB, each written to the staged file
// as it fills; the first failure stops the writing and is kept.
class StagedCsvRows final : public CsvRows {
 public:
  // The byte order mark and the header wait in the first piece, so a report without rows still
  // gets both when finish flushes.
  StagedCsvRows(desktop::StagedFile file, std::initializer_list<std::string_view> headers)
      : file_(std::move(file)), piece_("\xEF\xBB\xBF") {
    append_line(piece_, headers);
  }

  void add(std::initializer_list<std::string_view> cells) override {
    append_line(piece_, cells);
    // Checked after the whole line is in, so a line is not split between pieces and a piece may
    // run past 1 MiB by part of a line.
    if (piece_.size() >= kPiece) flush();
  }

  std::expected<void, std::string> finish() {
    // The last piece has to go out, and its failure be seen, before commit; otherwise a cut report
    // would replace the one in place.
    flush();
    if (failure_) return std::unexpected(*failure_);
    return file_.commit();
  }

 private:
  static constexpr std::size_t kPiece = 1 << 20;

  void flush() {
    if (!failure_ && !piece_.empty()) {
      const auto written =
          file_.write_all(std::span(reinterpret_cast<const std::uint8_t*>(piece_.data()), piece_.size()));
      if (!written) failure_ = written.error();
    }
    // Cleared even after a failure, so rows that keep arriving do not pile up in memory.
    piece_.clear();
  }

  desktop::StagedFile file_;
  std::string piece_;
  std::optional<std::string> failure_;
};

}  // namespace

std::string csv_cell(std::string_view text) {
  std::string out;
  append_cell(out, text);
  return out;
}

// `rows` is called once and learns nothing of a failed write, since add returns nothing; the kept
// failure comes out at finish. Failures are worded with `path`, the final name, not with that of
// the staged file.
std::expected<void, std::string> write_csv_file(const fs::path& path, std::initializer_list<std::string_view> headers,
                                                const std::function<void(CsvRows&)>& rows) {
  const auto failed = [&](const std::string& reason) {
    return std::unexpected(fmt::format("Could not write {}: {}", path.string(), reason));
  };
  auto file = desktop::StagedFile::create(path);
  if (!file) return failed(file.error());
  StagedCsvRows lines(std::move(*file), headers);
  rows(lines);
  if (auto written = lines.finish(); !written) return failed(written.error());
  return {};
}

std::string_view sha_match_text(std::optional<bool> matches) {
  if (!matches) return "Not given by Apple";
  return *matches ? "Yes" : "No";
}

std::expected<void, std::string> write_download_reports(const fs::path& folder,
                                                        std::span<const AppleFileOutcome> outcomes) {
  const auto number = [](std::uint64_t n) { return fmt::format_int(n).str(); };

  auto written = write_csv_file(
      folder / "1 Summary.csv",
      {"Data Type", "File Name", "Encryption Type", "Link Expires", "Apple Size", "Apple SHA-256", "Downloaded Bytes",
       "Downloaded SHA-256", "Matches Apple's SHA-256", "Download", "Decryption", "Unpacking", "Files Unpacked",
       "Files Not Unpacked", "Started (UTC)", "Finished (UTC)", "Problem"},
      [&](CsvRows& rows) {
        for (const auto& o : outcomes) {
          // An entry with an empty location was not unpacked: of 5 entries with 3 locations, the
          // row says 3 and 2. Without an unpacking status both cells stay empty instead of 0, so a
          // stage that has no result is not read as one that found nothing.
          const auto saved = static_cast<std::uint64_t>(std::count_if(
              o.unpacked.begin(), o.unpacked.end(), [](const UnpackedEntry& u) { return !u.location.empty(); }));
          const bool unpacked = !o.unpacking.empty();
          const std::string downloaded_bytes = o.encrypted ? number(o.encrypted->bytes) : "";
          const std::string saved_text = unpacked ? number(saved) : "";
          const std::string refused_text = unpacked ? number(o.unpacked.size() - saved) : "";
          // Both cells on the downloaded SHA-256 stay blank when no encrypted file is recorded;
          // "Not given by Apple" is kept for a stored file without a comparison result.
          rows.add({o.entry.data_type, o.entry.file_name, o.entry.encryption_type, o.entry.link_expires,
                    o.entry.apple_size, o.entry.apple_sha256, downloaded_bytes,
                    o.encrypted ? std::string_view(o.encrypted->sha256) : "",
                    o.encrypted ? sha_match_text(o.sha256_matches) : "", o.download, o.decryption, o.unpacking,
                    saved_text, refused_text, o.started, o.finished, o.problem});
        }
      });
  if (!written) return written;

  written =
      write_csv_file(folder / "2 Encrypted Files.csv",
                     {"File Name", "Bytes", "SHA-256", "Matches Apple's SHA-256", "Location"}, [&](CsvRows& rows) {
                       for (const auto& o : outcomes)
                         if (o.encrypted)
                           rows.add({o.entry.file_name, number(o.encrypted->bytes), o.encrypted->sha256,
                                     sha_match_text(o.sha256_matches), o.encrypted->location});
                     });
  if (!written) return written;

  written = write_csv_file(folder / "3 Decrypted Files.csv",
                           {"File Name", "Bytes", "SHA-256", "Decrypted From", "Location"}, [&](CsvRows& rows) {
                             for (const auto& o : outcomes)
                               if (o.decrypted)
                                 rows.add({last_component(o.decrypted->location), number(o.decrypted->bytes),
                                           o.decrypted->sha256, o.entry.file_name, o.decrypted->location});
                           });
  if (!written) return written;

  return write_csv_file(
      folder / "4 Unpacked Files.csv",
      {"File Name", "Name in Zip", "Name Shortened", "Bytes", "SHA-256", "Unpacked From", "Location", "Note"},
      [&](CsvRows& rows) {
        // Members that were not unpacked get a row too, with File Name and Location empty and
        // their note in the last cell.
        for (const auto& o : outcomes)
          for (const auto& u : o.unpacked)
            rows.add({last_component(u.location), u.name_in_zip, u.name_shortened ? "Yes" : "No", number(u.bytes),
                      u.sha256, u.unpacked_from, u.location, u.note});
      });
}

std::expected<void, std::string> write_download_request(const ReturnFolders& folders, const DownloadRequest& request,
                                                        std::string_view production_file_name,
                                                        std::chrono::system_clock::time_point now) {
  const fs::path path = folders.admin / "Download Request.txt";
  std::error_code ec;
  std::string record;
  // An error while looking counts as not there, so the full record is written; as append_to_file
  // only adds, whatever the file holds is kept.
  if (!fs::exists(path, ec)) {
    // The link's key part opens the files: it never reaches the record.
    const std::string address = split_link_key(text::trim_unicode_whitespace(request.link)).address;
    record = fmt::format(
        "Apple warrant return - download request\r\n\r\nLink: {}\r\nProduction file: {}\r\nSaved to: {}\r\n"
        "First downloaded: {}\r\nBy: Zarvo 0.2.1-beta.51\r\n",
        address, production_file_name, folders.root.string(), local_time_text(now));
  } else {
    // The leading line break leaves a blank line between one run and the next.
    record = fmt::format("\r\nDownloaded again: {}\r\n", local_time_text(now));
  }
  if (auto written = append_to_file(path, record); !written)
    return std::unexpected(fmt::format("Could not write {}: {}", path.string(), written.error()));
  return {};
}

void append_download_log(const fs::path& folder, std::string_view text) {
  (void)append_to_file(folder / "Download Log.txt", fmt::format("{}  {}\n", local_time_text(), text));
}

// Walks the tree with a stack of its own instead of recursion. Neither readdir nor the stack gives
// path order, so the walk does not stop at a match but visits the whole tree and keeps the
// smallest one.
std::optional<fs::path> find_apple_list_file(const fs::path& folder) {
  static constexpr std::string_view suffix = "download-details.csv";
  std::optional<fs::path> first;
  std::vector<fs::path> folders{folder};
  for (bool root = true; !folders.empty(); root = false) {
    const fs::path current = std::move(folders.back());
    folders.pop_back();
    // Below the folder asked about, a link is neither walked nor taken, even
    // when one replaces a folder between the listing and the opening.
    const int fd = ::open(current.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (root ? 0 : O_NOFOLLOW));
    if (fd < 0) continue;
    // From here the stream owns fd, and closedir closes it; only a failed fdopendir leaves the
    // closing to this code.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      continue;
    }
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = entry->d_type;
      // Some file systems leave the type out of the listing. It is then asked for without
      // following a link, so a link stays DT_UNKNOWN and is passed over.
      if (type == DT_UNKNOWN) {
        struct stat st{};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      if (type == DT_DIR) {
        folders.push_back(current / name);
      } else if (type == DT_REG && name.size() >= suffix.size() &&
                 text::ascii_equal_ignoring_case(name.substr(name.size() - suffix.size()), suffix)) {
        fs::path found = current / name;
        // path's ordering compares component by component.
        if (!first || found < *first) first = std::move(found);
      }
    }
    ::closedir(dir);
  }
  return first;
}

}  // namespace zarvo::providers
