/*
 * Unpacks a downloaded zip into a folder and gives one line for each file in it, unpacked or not.
 * read_directory lists the entries from the zip's central directory, plan_zip_members turns them
 * into names that fit on disk, and unpack_return_zip writes them, through copy_member for plain
 * stored or deflated data and copy_through_library for the rest. Writing goes to a sibling folder
 * ending in ".part", which is moved into place once the whole zip has succeeded. A destination
 * that is already complete is only hashed again, which works because planning gives the same names
 * each time.
 */
#include "providers/apple_warrant_download/unpack.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <map>
#include <set>

#include <fmt/format.h>

#include "platform/crypto/digest.hpp"
#include "platform/crypto/hex.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/text/utf8.hpp"
#include "platform/zip/errors.hpp"
#include "platform/zip/reader.hpp"
#include "providers/apple_warrant_download/helpers.hpp"
#include "providers/apple_warrant_download/progress.hpp"

namespace zarvo::providers {

namespace {

constexpr std::size_t kPiece = 1 << 20;
// Counted in characters over the whole path, folder and separator included, unlike the byte limit
// for one component below.
constexpr std::size_t kLongestPath = 250;
// Linux refuses a longer file or folder name, counted in UTF-8 bytes.
constexpr std::size_t kLongestComponentBytes = 255;

std::string open_failure(std::string_view reason) { return fmt::format("This zip could not be opened: {}.", reason); }

// ZIP numbers are little-endian: the bytes 34 12 give 0x1234. Putting them together byte by byte
// works at any alignment, and widening before the shift keeps the high bits.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t u32(const std::uint8_t* p) { return u16(p) | static_cast<std::uint32_t>(u16(p + 2)) << 16; }
std::uint64_t u64(const std::uint8_t* p) { return u32(p) | static_cast<std::uint64_t>(u32(p + 4)) << 32; }

// Positional reads of the zip that give the asked number of bytes or fail.
class ZipFile {
 public:
  ~ZipFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // To be called once, before length and read; the destructor closes what it opened.
  std::expected<void, std::string> open(const fs::path& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
      return std::unexpected(fmt::format("Could not read {}: {}", path.string(), desktop::os_error_text(errno)));
    // Later reads are positional, so it does not matter that this leaves the file at its end.
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return std::unexpected(fmt::format("Could not read the zip: {}", desktop::os_error_text(errno)));
    length_ = static_cast<std::uint64_t>(end);
    return {};
  }
  std::uint64_t length() const { return length_; }
  std::expected<void, std::string> read(std::uint64_t offset, std::uint8_t* out, std::size_t size) const {
    while (size > 0) {
      const ssize_t n = ::pread(fd_, out, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(fmt::format("Could not read the zip: {}", desktop::os_error_text(errno)));
      // Zero bytes mean the end of the file; without this check a zip cut short would keep the
      // loop running forever.
      if (n == 0) return std::unexpected(std::string("Could not read the zip: it ends early"));
      out += n;
      size -= static_cast<std::size_t>(n);
      offset += static_cast<std::uint64_t>(n);
    }
    return {};
  }

 private:
  int fd_ = -1;
  std::uint64_t length_ = 0;
};

// Reads the central directory near the end of the zip, not the local headers, so names, sizes and
// offsets come from one place. The directory's own size and offset are claims of the file, so they
// are checked against its length before anything is read by them.
std::expected<std::vector<ZipDirectoryEntry>, std::string> read_directory(const ZipFile& zip) {
  const std::uint64_t length = zip.length();
  if (length < 22) return std::unexpected(open_failure("it is too short to be a zip"));
  // The end record is 22 bytes plus a comment of at most 65,535, so it begins within the last
  // 65,557 bytes.
  const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(length, 65'557));
  std::vector<std::uint8_t> tail(tail_size);
  if (auto read = zip.read(length - tail_size, tail.data(), tail_size); !read) return std::unexpected(read.error());
  std::optional<std::size_t> record;
  // Searches backwards from the last place where 22 bytes fit, so the record nearest the end wins.
  // `at` is tested before it is lowered, so position 0 is tried too: in a zip of just 22 bytes it
  // is the only place.
  for (std::size_t at = tail_size - 22 + 1; at-- > 0;)
    if (u32(&tail[at]) == 0x06054b50) {
      record = at;
      break;
    }
  if (!record) return std::unexpected(open_failure("its directory was not found"));
  const std::uint8_t* end = &tail[*record];
  std::uint64_t listed = u16(end + 10);
  std::uint64_t size = u32(end + 12);
  std::uint64_t offset = u32(end + 16);
  // A field filled with ones says that the real number stands in the ZIP64 record. The locator, in
  // the 20 bytes right before the end record, holds the offset of that record.
  if (listed == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
    const std::uint64_t record_at = length - tail_size + *record;
    std::uint8_t locator[20];
    if (record_at < 20) return std::unexpected(open_failure("a ZIP64 locator is missing"));
    if (auto read = zip.read(record_at - 20, locator, 20); !read) return std::unexpected(read.error());
    if (u32(locator) != 0x07064b50) return std::unexpected(open_failure("a ZIP64 locator is missing"));
    std::uint8_t zip64[56];
    const std::uint64_t zip64_at = u64(locator + 8);
    // Compared by subtraction, since zip64_at + 56 could overflow for a damaged offset.
    if (zip64_at > length || length - zip64_at < 56)
      return std::unexpected(open_failure("its ZIP64 directory is damaged"));
    if (auto read = zip.read(zip64_at, zip64, 56); !read) return std::unexpected(read.error());
    if (u32(zip64) != 0x06064b50) return std::unexpected(open_failure("its ZIP64 directory is damaged"));
    listed = u64(zip64 + 32);
    size = u64(zip64 + 40);
    offset = u64(zip64 + 48);
  }
  // The subtraction runs only once offset is known to lie within the file, so it cannot wrap. The
  // check also keeps the buffer below from being larger than the zip itself.
  if (offset > length || size > length - offset)
    return std::unexpected(open_failure("its directory points past the end of the file"));
  std::vector<std::uint8_t> directory(static_cast<std::size_t>(size));
  if (auto read = zip.read(offset, directory.data(), directory.size()); !read) return std::unexpected(read.error());

  std::vector<ZipDirectoryEntry> entries;
  // The count is only a claim of the file, so the room reserved ahead stops at a million entries;
  // beyond that the vector grows as needed.
  entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(listed, 1'000'000)));
  std::size_t at = 0;
  // Goes by the signatures and not by the count, which is compared after the loop: fewer entries
  // than listed is a failure, more is not. The 46 bytes are an entry's fixed part; name, extra
  // field and comment follow it.
  while (directory.size() - at >= 46) {
    const std::uint8_t* p = &directory[at];
    if (u32(p) != 0x02014b50) break;
    const std::size_t name_length = u16(p + 28), extra_length = u16(p + 30), comment_length = u16(p + 32);
    if (46 + name_length + extra_length + comment_length > directory.size() - at)
      return std::unexpected(open_failure("an entry in its directory is cut short"));
    // copy_through_library decodes the library's raw names with the same utf8_lossy to find a
    // member, so a change to the decoding here has to be made there too.
    ZipDirectoryEntry entry{
        .name = text::utf8_lossy(std::string_view(reinterpret_cast<const char*>(p + 46), name_length)),
        .compressed_size = u32(p + 20),
        .uncompressed_size = u32(p + 24),
        .local_header_offset = u32(p + 42),
        .crc32 = u32(p + 16),
        .method = u16(p + 10),
        .encrypted = (u16(p + 8) & 1u) != 0,
    };
    const std::uint8_t* extra = p + 46 + name_length;
    // Each block is a 2-byte id, a 2-byte size and its data. The size is cut to what remains, so
    // `e` cannot pass extra_length and the subtraction cannot wrap.
    for (std::size_t e = 0; extra_length - e >= 4;) {
      const std::uint16_t id = u16(extra + e);
      const std::size_t data_size = std::min<std::size_t>(u16(extra + e + 2), extra_length - e - 4);
      const std::uint8_t* data = extra + e + 4;
      if (id == 1) {
        std::size_t used = 0;
        // The ZIP64 block holds values only for the fields that are filled with ones, in this
        // fixed order. When the uncompressed size and the offset are filled but the compressed
        // size is not, the first 8 bytes are the size and the next 8 the offset, so the list must
        // not be reordered.
        for (std::uint64_t* field : {&entry.uncompressed_size, &entry.compressed_size, &entry.local_header_offset})
          if (*field == 0xFFFFFFFF && data_size - used >= 8) {
            *field = u64(data + used);
            used += 8;
          }
      }
      e += 4 + data_size;
    }
    entries.push_back(std::move(entry));
    at += 46 + name_length + extra_length + comment_length;
  }
  if (entries.size() < listed)
    return std::unexpected(
        open_failure(fmt::format("its directory lists {} entries but only {} could be read", listed, entries.size())));
  return entries;
}

// Counts code points, not bytes: an é stored in two bytes counts once.
std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) text::next_code_point(text, pos);
  return count;
}

// The name cut to `room` units of its stem (as `measure` counts them) with
// the marker of the whole name before its extension; nullopt when fewer
// than 8 units of stem would be left.
template <typename Prefix>
std::optional<std::string> shortened(const std::string& name, std::size_t extension_units, std::size_t budget,
                                     std::size_t taken, Prefix prefix) {
  // An extension needs a dot after the first character and at most 10 bytes from the dot on.
  // Otherwise, as with `.profile`, the whole name is stem and the extension's units drop to 0.
  std::string_view stem = name, extension;
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0 && name.size() - dot < 11) {
    stem = std::string_view(name).substr(0, dot);
    extension = std::string_view(name).substr(dot);
  } else {
    extension_units = 0;
  }
  // The 9 is `~` plus 8 hex digits. With a budget of 250, 201 taken by folder and separator, and
  // the extension `.pdf`, 4 + 201 + 9 = 214 are used and 36 remain for the stem: 201 + 36 + 9 + 4
  // = 250.
  const std::size_t used = extension_units + taken + 9;
  const std::size_t room = budget > used ? budget - used : 0;
  if (room < 8) return std::nullopt;
  std::string cut(prefix(stem, room));
  while (!cut.empty() && (cut.back() == '.' || cut.back() == ' ')) cut.pop_back();
  // The marker is made from the whole name, so long names that differ only in the part cut off
  // still come out different, and a name gets the same marker on every run.
  crypto::Digest digest(crypto::DigestAlgorithm::sha256);
  digest.update(name);
  return cut + "~" + crypto::hex_text(digest.finish()).substr(0, 8) + std::string(extension);
}

// Measures from the last dot on, in characters here and in bytes below. A long ending is counted
// as well, but `shortened` sets the number to 0 when it does not take that ending for an
// extension.
std::size_t extension_characters(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? 0 : characters(std::string_view(name).substr(dot));
}
std::size_t extension_bytes(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? 0 : name.size() - dot;
}

// A component longer than Linux allows, cut by the same rule in bytes.
std::optional<std::string> fit_component(const std::string& name) {
  // The room cannot run short here: an extension has at most 10 bytes, which leaves 255 - 10 - 9 =
  // 236 for the stem, so a name over the limit comes back cut and not as nullopt.
  if (name.size() <= kLongestComponentBytes) return std::nullopt;
  return shortened(name, extension_bytes(name), kLongestComponentBytes, 0,
                   [](std::string_view stem, std::size_t room) { return text::utf8_head_bytes(stem, room); });
}

}  // namespace

std::expected<std::vector<ZipDirectoryEntry>, std::string> read_zip_directory(const fs::path& zip_path) {
  ZipFile zip;
  if (auto opened = zip.open(zip_path); !opened) return std::unexpected(opened.error());
  return read_directory(zip);
}

// Gives one plan per file entry, in directory order; names ending in a separator are folders and
// get none. A plan without a target has a note with the reason, while a plan with a target has a
// note only when the file was renamed. Nothing is written to disk here.
std::vector<MemberPlan> plan_zip_members(std::span<const ZipDirectoryEntry> entries, const fs::path& folder) {
  std::vector<MemberPlan> plans;
  std::set<std::string> taken;
  std::set<std::string> folders;  // every folder a member lies in, as `taken` holds paths
  for (const auto& entry : entries) {
    if (!entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\')) continue;
    MemberPlan plan;
    plan.entry = entry;
    std::vector<std::string> segments;
    bool outside = false;
    // Cuts at either slash and drops empty segments and `.`: `/a//./b.txt` gives `a` and `b.txt`,
    // so a leading slash does not make the path absolute. After the last segment `start` is one
    // past the end, which stops the loop.
    for (std::size_t start = 0; start <= entry.name.size();) {
      const auto stop = std::min(entry.name.find_first_of("/\\", start), entry.name.size());
      const std::string segment = entry.name.substr(start, stop - start);
      start = stop + 1;
      if (segment.empty() || segment == ".") continue;
      // One `..` is enough to refuse the member, even in `a/../b.txt`; the path is not resolved.
      if (segment == "..") outside = true;
      segments.push_back(segment);
    }
    if (outside) {
      plan.note = "Not unpacked: its path in the zip leads outside the folder.";
    } else if (segments.empty()) {
      plan.note = "Not unpacked: it has no file name.";
    } else {
      fs::path member_folder = folder;
      for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        std::string safe = windows_safe_name(segments[i]);
        if (auto fitted = fit_component(safe)) {
          safe = std::move(*fitted);
          plan.name_shortened = true;
        }
        member_folder /= safe;
        // Noted at each level, so `a/b/c.txt` adds both `a` and `a/b` for the check after this
        // loop.
        folders.insert(text::ascii_lower(member_folder.string()));
      }
      std::string name = windows_safe_name(segments.back());
      const std::size_t folder_characters = characters(member_folder.string());
      // The 1 is the separator. Only the file name is cut for this limit, not the folders; when
      // fewer than 8 characters of stem would be left, the name stays as it is.
      if (folder_characters + characters(name) + 1 > kLongestPath)
        if (auto cut = shortened(
                name, extension_characters(name), kLongestPath, folder_characters + 1,
                [](std::string_view stem, std::size_t room) { return text::utf8_prefix_chars(stem, room); })) {
          name = std::move(*cut);
          plan.name_shortened = true;
        }
      // The limit above counts characters and this one bytes, so a name that passed may still need
      // a cut: 100 characters of 3 bytes each are 300 bytes.
      if (auto fitted = fit_component(name)) {
        name = std::move(*fitted);
        plan.name_shortened = true;
      }
      fs::path target = member_folder / name;
      // Paths are compared in ASCII lower case, so `A.txt` and `a.txt` collide although Linux
      // could keep both. The second one becomes `(2) a.txt`, or `(3) a.txt` when that is taken
      // too. The chosen path is added to `taken` as well, so later members avoid it.
      if (!taken.insert(text::ascii_lower(target.string())).second)
        for (std::uint64_t n = 2;; ++n) {
          const std::string renamed = fmt::format("({}) {}", n, name);
          target = member_folder / renamed;
          if (taken.insert(text::ascii_lower(target.string())).second) {
            plan.note = fmt::format("Another file in the zip has the same name; saved as {}.", renamed);
            break;
          }
        }
      plan.target = std::move(target);
    }
    plans.push_back(std::move(plan));
  }
  // A file at the path of another member's folder ("linkdir" beside
  // "linkdir/x") cannot lie on disk beside it: the folder with what it holds
  // is unpacked, and the file is named with the reason.
  for (auto& plan : plans)
    if (plan.target && folders.contains(text::ascii_lower(plan.target->string()))) {
      // Done only after the first loop, since a folder's members may come later in the zip than
      // the file of the same name. The shortened mark is taken back because no file is saved under
      // that name.
      plan.target.reset();
      plan.name_shortened = false;
      plan.note = "Not unpacked: other files in the zip lie in a folder of the same name.";
    }
  return plans;
}

namespace {

// Shared by both ways of copying, so a wrong checksum or size reads the same whichever one was
// used.
std::string integrity_failure(const std::string& name) {
  return fmt::format("{} failed the zip's own integrity check (CRC-32 or size).", name);
}

// One member file being written: created afresh (never through a link),
// hashed and counted as it is written.
struct MemberFile {
  // -1 means there is nothing to close. unpack_return_zip sets it back to -1 after closing the
  // file itself to see the result.
  int fd = -1;
  fs::path path;
  std::uint64_t count = 0;
  crypto::Digest digest{crypto::DigestAlgorithm::sha256};
  ~MemberFile() {
    if (fd >= 0) ::close(fd);
  }
  std::string write_failure(int error) const {
    return fmt::format("Could not write {}: {}", path.string(), desktop::os_error_text(error));
  }
  // Hashes and counts the whole piece before writing it. A failed write ends the unpacking, so the
  // two are used only when every byte went out.
  std::expected<void, std::string> write(const std::uint8_t* data, std::size_t size) {
    digest.update(std::span(data, size));
    count += size;
    while (size > 0) {
      const ssize_t n = ::write(fd, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(write_failure(errno));
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return {};
  }
};

// The program's own reading of a stored or deflated member, stopped as soon
// as more comes out than the directory declares.
// Read and inflate pieces, made once for all the members of a zip.
struct Buffers {
  std::vector<std::uint8_t> input = std::vector<std::uint8_t>(kPiece);
  std::vector<std::uint8_t> output = std::vector<std::uint8_t>(kPiece);
};

// Copies one stored (method 0) or deflated (method 8) member in pieces of at most 1 MiB. Sizes and
// checksum come from the central directory; the local header gives only its signature and the
// start of the data. A failure can leave part of the member on disk, which goes when
// unpack_return_zip removes the working folder.
std::expected<void, std::string> copy_member(const ZipFile& zip, const ZipDirectoryEntry& entry, Buffers& buffers,
                                             MemberFile& out) {
  std::uint8_t header[30];
  if (auto read = zip.read(entry.local_header_offset, header, 30); !read || u32(header) != 0x04034b50)
    return std::unexpected(read ? fmt::format("{} is damaged in the zip (no local header).", entry.name)
                                : read.error());
  // The local header has its own lengths for name and extra field, which may differ from the
  // directory's, so the start of the data is worked out from these.
  std::uint64_t at = entry.local_header_offset + 30 + u16(header + 26) + u16(header + 28);
  std::uint64_t left = entry.compressed_size;
  auto& input = buffers.input;
  auto& output = buffers.output;
  z_stream inflater{};
  // inflateEnd has to run on every way out, but only after a successful inflateInit2; the pointer
  // stays null until then.
  struct End {
    z_stream* stream;
    ~End() {
      if (stream) inflateEnd(stream);
    }
  } end{nullptr};
  if (entry.method == 8) {
    // Negative window bits ask for raw deflate, since a zip member has no zlib header or trailer.
    if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK)
      return std::unexpected(fmt::format("Could not unpack {}: the inflater could not be set up", entry.name));
    end.stream = &inflater;
  }
  std::uint32_t crc = crc32(0, nullptr, 0);
  const auto emit = [&](const std::uint8_t* data, std::size_t size) -> std::expected<void, std::string> {
    // min keeps the subtraction from wrapping. With 100 bytes declared and 90 written, a piece of
    // 11 is refused before it is written, so a member cannot fill the disk past its declared size.
    if (size > entry.uncompressed_size - std::min(out.count, entry.uncompressed_size))
      return std::unexpected(integrity_failure(entry.name));
    crc = static_cast<std::uint32_t>(crc32_z(crc, data, size));
    return out.write(data, size);
  };
  // Stored data has no end mark and counts as finished from the start; deflated data has to reach
  // Z_STREAM_END.
  bool finished = entry.method == 0;
  while (left > 0) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, input.size()));
    if (auto read = zip.read(at, input.data(), take); !read)
      return std::unexpected(fmt::format("Could not unpack {}: {}", entry.name, read.error()));
    at += take;
    left -= take;
    if (entry.method == 0) {
      if (auto written = emit(input.data(), take); !written) return written;
      continue;
    }
    inflater.next_in = input.data();
    inflater.avail_in = static_cast<uInt>(take);
    // One input piece can inflate to many output pieces, so the output buffer is emptied and
    // offered again until the input is used up. Z_BUF_ERROR only says that no progress is possible
    // with what is there, so the next piece is read.
    while (!finished && inflater.avail_in > 0) {
      inflater.next_out = output.data();
      inflater.avail_out = static_cast<uInt>(output.size());
      const int status = inflate(&inflater, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
        return std::unexpected(fmt::format("Could not unpack {}: {}", entry.name,
                                           inflater.msg ? inflater.msg : "its deflated data is damaged"));
      if (auto written = emit(output.data(), output.size() - inflater.avail_out); !written) return written;
      finished = status == Z_STREAM_END;
      if (status == Z_BUF_ERROR) break;
    }
    if (finished) break;
  }
  // Output the inflater still holds once all input is in.
  while (entry.method == 8 && !finished) {
    inflater.next_out = output.data();
    inflater.avail_out = static_cast<uInt>(output.size());
    const int status = inflate(&inflater, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    if (auto written = emit(output.data(), output.size() - inflater.avail_out); !written) return written;
    finished = status == Z_STREAM_END;
    // Room left in the output means that the inflater holds nothing more: the stream has no end,
    // and the check below fails it.
    if (status == Z_OK && inflater.avail_out != 0) break;
  }
  // Catches too little output, changed content and a stream without its end; too much output was
  // already stopped in `emit`.
  if (out.count != entry.uncompressed_size || crc != entry.crc32 || !finished)
    return std::unexpected(integrity_failure(entry.name));
  return {};
}

struct LibraryZip {
  // Opened for the first member that needs it and kept for the later ones, so a zip with only
  // plain members is not opened a second time.
  std::optional<zip::Archive> archive;
};

// Takes the members that copy_member does not read: encrypted ones and those with other methods.
// The member is looked up by name and the first match wins, which is why the caller refuses names
// that occur more than once.
std::expected<void, std::string> copy_through_library(LibraryZip& library, const fs::path& zip_path,
                                                      const ZipDirectoryEntry& entry,
                                                      std::optional<std::string_view> password, Buffers& buffers,
                                                      MemberFile& out) {
  if (!library.archive) {
    auto opened = zip::Archive::open_file(zip_path);
    if (!opened) {
      // An error with this prefix is about reading the file: the prefix is cut off and the message
      // names the zip, as ZipFile::open does.
      constexpr std::string_view kIo = "i/o error: ";
      if (opened.error().starts_with(kIo))
        return std::unexpected(
            fmt::format("Could not read {}: {}", zip_path.string(), opened.error().substr(kIo.size())));
      return std::unexpected(fmt::format("This zip could not be opened: {}", opened.error()));
    }
    library.archive = std::move(*opened);
  }
  // The library reads names without the UTF-8 flag as code page 437; the
  // member is found by the same reading of its stored bytes as ours.
  const auto members = library.archive->entries();
  const auto found = std::find_if(members.begin(), members.end(), [&](const zip::Entry& member) {
    return text::utf8_lossy(member.raw_name) == entry.name;
  });
  auto reader = found == members.end()
                    ? std::expected<zip::EntryReader, std::string>(std::unexpected(std::string(zip::kFileNotFound)))
                    : library.archive->open_entry(static_cast<std::size_t>(found - members.begin()), password);
  if (!reader)
    return std::unexpected(
        password ? fmt::format("Could not open {} in the zip (wrong password?): {}", entry.name, reader.error())
                 : fmt::format("Could not open {} in the zip: {}", entry.name, reader.error()));
  auto& piece = buffers.output;
  for (;;) {
    const auto n = reader->read(piece);
    if (!n) {
      // These two errors can be told apart only by their text; they are worded like the same
      // failures in copy_member.
      if (n.error().find(zip::kDataPastDeclaredSize) != std::string::npos ||
          n.error().find(zip::kInvalidChecksum) != std::string::npos)
        return std::unexpected(integrity_failure(entry.name));
      return std::unexpected(fmt::format("Could not unpack {}: {}", entry.name, n.error()));
    }
    if (*n == 0) break;
    if (*n > entry.uncompressed_size - std::min(out.count, entry.uncompressed_size))
      return std::unexpected(integrity_failure(entry.name));
    if (auto written = out.write(piece.data(), *n); !written) return written;
  }
  return {};
}

// `format` needs two places, for the path and then the system's text. It arrives as an ordinary
// argument, so fmt cannot check it at compile time and fmt::runtime is required.
std::string clear_failure(std::string_view format, const fs::path& path, const std::error_code& ec) {
  return fmt::format(fmt::runtime(format), path.string(), desktop::os_error_text(ec));
}

}  // namespace

std::expected<std::vector<UnpackedEntry>, std::string> unpack_return_zip(const fs::path& root, const fs::path& zip_path,
                                                                         const fs::path& destination,
                                                                         std::optional<std::string_view> password,
                                                                         const UnpackProgress& progress) {
  const std::string unpacked_from = relative_location(root, zip_path);
  ZipFile zip;
  if (auto opened = zip.open(zip_path); !opened) return std::unexpected(opened.error());
  auto entries = read_directory(zip);
  if (!entries) return std::unexpected(entries.error());
  // Planned against the destination both to recognise a finished run and to
  // write, so that shortened names (which depend on the folder's length)
  // come out the same both times.
  const auto plans = plan_zip_members(*entries, destination);
  const auto line_of = [&](const MemberPlan& plan) {
    UnpackedEntry line;
    line.name_in_zip = plan.entry.name;
    line.unpacked_from = unpacked_from;
    line.note = plan.note;
    line.name_shortened = plan.name_shortened;
    return line;
  };
  const auto report = [&](std::size_t done) {
    if (progress) progress(done, plans.size());
  };

  std::error_code ec;
  // A finished run is taken over when each planned file is there with its declared size; the
  // SHA-256 is worked out anew for the lines, and no password is needed. Members without a target
  // do not count against it. One missing or wrongly sized file means that the whole folder is
  // removed and unpacked again.
  if (fs::is_directory(destination, ec)) {
    std::vector<UnpackedEntry> lines;
    bool complete = true;
    for (const auto& plan : plans) {
      auto line = line_of(plan);
      if (plan.target) {
        const auto digest = file_sha256(*plan.target);
        if (!digest || digest->bytes != plan.entry.uncompressed_size) {
          complete = false;
          break;
        }
        line.location = relative_location(root, *plan.target);
        line.sha256 = digest->sha256;
        line.bytes = digest->bytes;
      }
      lines.push_back(std::move(line));
      report(lines.size());
    }
    if (complete) return lines;
    if (fs::remove_all(destination, ec); ec)
      return std::unexpected(clear_failure("Could not clear {} to unpack it again: {}", destination, ec));
  }

  // `+=` extends the last component, so `x/files` becomes `x/files.part` beside it, where `/=`
  // would go inside. What an interrupted run left there has to go first, because the members are
  // opened with O_EXCL and would fail on existing files.
  fs::path working = destination;
  working += ".part";
  if (fs::remove_all(working, ec); ec) return std::unexpected(clear_failure("Could not clear {}: {}", working, ec));
  std::map<std::string, std::size_t> name_counts;
  // Counts the names as they stand in the zip, before any renaming, since copy_through_library
  // searches by those.
  for (const auto& entry : *entries) ++name_counts[entry.name];
  if (fs::create_directories(working, ec); ec)
    return std::unexpected(clear_failure("Could not create {}: {}", working, ec));

  const auto unpack_members = [&]() -> std::expected<std::vector<UnpackedEntry>, std::string> {
    LibraryZip library;
    Buffers buffers;
    fs::path made_folder;
    std::vector<UnpackedEntry> lines;
    for (std::size_t i = 0; i < plans.size(); ++i) {
      const auto& plan = plans[i];
      // Looked at before each member and not within one, so a large member is finished first.
      if (apple_download_cancel.load()) return std::unexpected(std::string(kCanceledText));
      auto line = line_of(plan);
      if (!plan.target) {
        lines.push_back(std::move(line));
        continue;
      }
      // Targets are planned below the destination. The same relative path is used under the
      // working folder, while the line names the final place.
      const fs::path below = plan.target->lexically_relative(destination);
      MemberFile out;
      out.path = working / below;
      // Members of one folder usually follow each other: its folder is made once.
      if (out.path.parent_path() != made_folder) {
        if (fs::create_directories(out.path.parent_path(), ec); ec)
          return std::unexpected(clear_failure("Could not create {}: {}", out.path.parent_path(), ec));
        made_folder = out.path.parent_path();
      }
      // Exclusive and without following links: nothing in the zip can make
      // a write land anywhere but in a new regular file of its own.
      out.fd = ::open(out.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (out.fd < 0) return std::unexpected(out.write_failure(errno));
      const auto& entry = plan.entry;
      // Repeated names are refused only on this way, which searches by name; copy_member goes by
      // the entry's offset and can tell them apart.
      if (entry.encrypted || (entry.method != 0 && entry.method != 8)) {
        if (name_counts[entry.name] > 1)
          return std::unexpected(
              fmt::format("{} appears more than once in a zip that has to be opened with its "
                          "password; it could not be unpacked.",
                          entry.name));
        if (auto copied = copy_through_library(library, zip_path, entry, password, buffers, out); !copied)
          return std::unexpected(copied.error());
      } else if (auto copied = copy_member(zip, entry, buffers, out); !copied) {
        return std::unexpected(copied.error());
      }
      // Closed here and not by the destructor, since a failed write may show only at close. fd
      // becomes -1 either way, so the destructor does not close the same number again.
      if (::close(out.fd) != 0) {
        out.fd = -1;
        return std::unexpected(out.write_failure(errno));
      }
      out.fd = -1;
      line.location = relative_location(root, *plan.target);
      line.bytes = out.count;
      line.sha256 = crypto::hex_text(out.digest.finish());
      lines.push_back(std::move(line));
      // Counts by position, so members passed over before this one are included.
      report(i + 1);
    }
    return lines;
  };
  auto lines = unpack_members();
  // Reached on cancelling too. An error of the clean-up itself is dropped, so the caller learns
  // why the unpacking stopped.
  if (!lines) {
    fs::remove_all(working, ec);
    return lines;
  }
  if (auto moved = move_into_place(working, destination); !moved) return std::unexpected(moved.error());
  return lines;
}

// Goes by the empty locations alone: of 5 lines with 2 empty ones the status is Partial and the
// note says 2. An empty list counts as Successful.
UnpackStatus unpack_status(std::span<const UnpackedEntry> lines) {
  const auto missing =
      std::count_if(lines.begin(), lines.end(), [](const auto& line) { return line.location.empty(); });
  if (missing == 0) return {.status = "Successful", .note = std::nullopt};
  return {.status = "Partial",
          .note = fmt::format("{} file(s) in the zip were not unpacked; 4 Unpacked Files.csv says why.", missing)};
}

}  // namespace zarvo::providers
