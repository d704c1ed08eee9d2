#include "providers/apple_warrant_download/reports.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "platform/desktop/staged_file.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::providers {

namespace {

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
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(desktop::os_error_text(error));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return std::unexpected(desktop::os_error_text(errno));
  return {};
}

std::string last_component(std::string_view location) {
  const auto cut = location.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? location : location.substr(cut + 1));
}

}  // namespace

std::string csv_cell(std::string_view text) {
  std::string out;
  append_cell(out, text);
  return out;
}

CsvText::CsvText(std::initializer_list<std::string_view> headers) : text_("\xEF\xBB\xBF") {
  append_line(text_, headers);
}

void CsvText::add_row(std::initializer_list<std::string_view> cells) { append_line(text_, cells); }

std::expected<void, std::string> write_csv_file(const fs::path& path, const CsvText& csv) {
  if (auto written = desktop::replace_file(path, csv.text()); !written)
    return std::unexpected(fmt::format("Could not write {}: {}", path.string(), written.error()));
  return {};
}

std::string_view sha_match_text(std::optional<bool> matches) {
  if (!matches) return "Not given by Apple";
  return *matches ? "Yes" : "No";
}

std::expected<void, std::string> write_download_reports(const fs::path& folder,
                                                        std::span<const AppleFileOutcome> outcomes) {
  const auto number = [](std::uint64_t n) { return fmt::format_int(n).str(); };

  CsvText summary({"Data Type", "File Name", "Encryption Type", "Link Expires", "Apple Size", "Apple SHA-256",
                   "Downloaded Bytes", "Downloaded SHA-256", "Matches Apple's SHA-256", "Download", "Decryption",
                   "Unpacking", "Files Unpacked", "Files Not Unpacked", "Started (UTC)", "Finished (UTC)",
                   "Problem"});
  for (const auto& o : outcomes) {
    const auto saved = static_cast<std::uint64_t>(
        std::count_if(o.unpacked.begin(), o.unpacked.end(), [](const UnpackedEntry& u) { return !u.location.empty(); }));
    const bool unpacked = !o.unpacking.empty();
    const std::string downloaded_bytes = o.encrypted ? number(o.encrypted->bytes) : "";
    const std::string saved_text = unpacked ? number(saved) : "";
    const std::string refused_text = unpacked ? number(o.unpacked.size() - saved) : "";
    summary.add_row({o.entry.data_type, o.entry.file_name, o.entry.encryption_type, o.entry.link_expires,
                     o.entry.apple_size, o.entry.apple_sha256, downloaded_bytes,
                     o.encrypted ? std::string_view(o.encrypted->sha256) : "",
                     o.encrypted ? sha_match_text(o.sha256_matches) : "", o.download, o.decryption, o.unpacking,
                     saved_text, refused_text, o.started, o.finished, o.problem});
  }
  if (auto written = write_csv_file(folder / "1 Summary.csv", summary); !written) return written;

  CsvText encrypted({"File Name", "Bytes", "SHA-256", "Matches Apple's SHA-256", "Location"});
  for (const auto& o : outcomes)
    if (o.encrypted)
      encrypted.add_row({o.entry.file_name, number(o.encrypted->bytes), o.encrypted->sha256,
                         sha_match_text(o.sha256_matches), o.encrypted->location});
  if (auto written = write_csv_file(folder / "2 Encrypted Files.csv", encrypted); !written) return written;

  CsvText decrypted({"File Name", "Bytes", "SHA-256", "Decrypted From", "Location"});
  for (const auto& o : outcomes)
    if (o.decrypted)
      decrypted.add_row({last_component(o.decrypted->location), number(o.decrypted->bytes), o.decrypted->sha256,
                         o.entry.file_name, o.decrypted->location});
  if (auto written = write_csv_file(folder / "3 Decrypted Files.csv", decrypted); !written) return written;

  CsvText unpacked({"File Name", "Name in Zip", "Name Shortened", "Bytes", "SHA-256", "Unpacked From", "Location",
                    "Note"});
  for (const auto& o : outcomes)
    for (const auto& u : o.unpacked)
      unpacked.add_row({last_component(u.location), u.name_in_zip, u.name_shortened ? "Yes" : "No", number(u.bytes),
                        u.sha256, u.unpacked_from, u.location, u.note});
  return write_csv_file(folder / "4 Unpacked Files.csv", unpacked);
}

std::expected<void, std::string> write_download_request(const ReturnFolders& folders, const DownloadRequest& request,
                                                        std::string_view production_file_name,
                                                        std::chrono::system_clock::time_point now) {
  const fs::path path = folders.admin / "Download Request.txt";
  std::error_code ec;
  std::string record;
  if (!fs::exists(path, ec)) {
    // The link's key part opens the files: it never reaches the record.
    const std::string address = split_link_key(text::trim_unicode_whitespace(request.link)).address;
    record = fmt::format(
        "Apple warrant return - download request\r\n\r\nLink: {}\r\nProduction file: {}\r\nSaved to: {}\r\n"
        "First downloaded: {}\r\nBy: Zarvo 0.2.1-beta.51\r\n",
        address, production_file_name, folders.root.string(), local_time_text(now));
  } else {
    record = fmt::format("\r\nDownloaded again: {}\r\n", local_time_text(now));
  }
  if (auto written = append_to_file(path, record); !written)
    return std::unexpected(fmt::format("Could not write {}: {}", path.string(), written.error()));
  return {};
}

void append_download_log(const fs::path& folder, std::string_view text) {
  (void)append_to_file(folder / "Download Log.txt", fmt::format("{}  {}\n", local_time_text(), text));
}

std::optional<fs::path> find_apple_list_file(const fs::path& folder) {
  static constexpr std::string_view suffix = "download-details.csv";
  std::optional<fs::path> first;
  std::vector<fs::path> folders{folder};
  while (!folders.empty()) {
    const fs::path current = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    fs::directory_iterator it(current, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      // symlink_status: a link is neither a folder to walk nor a file to take.
      const auto type = it->symlink_status(ec).type();
      if (ec) continue;
      if (type == fs::file_type::directory) {
        folders.push_back(it->path());
      } else if (type == fs::file_type::regular) {
        const std::string name = text::ascii_lower(it->path().filename().native());
        // path's ordering compares component by component.
        if (name.ends_with(suffix) && (!first || it->path() < *first)) first = it->path();
      }
    }
  }
  return first;
}

}  // namespace zarvo::providers
