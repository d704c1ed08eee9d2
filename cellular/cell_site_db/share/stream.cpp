/*
 * Compresses text into a staged gzip file and reads such files back line by line, using zlib. The
 * writer collects its output in a buffer that goes to the file when full and once more in finish,
 * so without finish the tail is missing. The reader holds compressed input and decompressed output
 * in two buffers; next takes lines from the output and calls fill once that is used up.
 */
#include "cellular/cell_site_db/share/stream.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/desktop/user_dirs.hpp"

namespace zarvo::cell_site_db {

namespace {

constexpr int kShareCompressionLevel = 5;
constexpr int kGzipWindowBits = 15 + 16;  // the largest window, with the gzip wrapper
constexpr std::size_t kCompressedChunk = std::size_t{64} << 10;

std::string zlib_text(const z_stream& zs, int rc) {
  return zs.msg != nullptr ? std::string(zs.msg) : fmt::format("zlib error {}", rc);
}

}  // namespace

std::expected<std::unique_ptr<ShareGzipWriter>, std::string> ShareGzipWriter::open(desktop::StagedFile& file) {
  std::unique_ptr<ShareGzipWriter> writer(new ShareGzipWriter(file));
  int rc = deflateInit2(&writer->zs_, kShareCompressionLevel, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) return std::unexpected(zlib_text(writer->zs_, rc));
  writer->initialised_ = true;
  // zlib keeps the pointer until it has written the header.
  writer->header_.os = 255;
  writer->header_.time = 0;
  if (rc = deflateSetHeader(&writer->zs_, &writer->header_); rc != Z_OK)
    return std::unexpected(zlib_text(writer->zs_, rc));
  writer->buffer_.resize(kShareBufferBytes);
  writer->zs_.next_out = writer->buffer_.data();
  writer->zs_.avail_out = static_cast<uInt>(writer->buffer_.size());
  return writer;
}

ShareGzipWriter::~ShareGzipWriter() {
  if (initialised_) deflateEnd(&zs_);
}

// With Z_NO_FLUSH the work is done when the input is taken and the buffer has room left; a full
// buffer may mean that zlib holds more, so it is written and the loop goes on. With Z_FINISH only
// Z_STREAM_END ends it.
std::expected<void, std::string> ShareGzipWriter::deflate_all(int flush) {
  for (;;) {
    if (zs_.avail_out == 0) {
      if (auto written = file_.write_all(buffer_); !written) return written;
      zs_.next_out = buffer_.data();
      zs_.avail_out = static_cast<uInt>(buffer_.size());
    }
    const int rc = deflate(&zs_, flush);
    if (rc == Z_STREAM_END) return {};
    if (rc != Z_OK && rc != Z_BUF_ERROR) return std::unexpected(zlib_text(zs_, rc));
    if (flush == Z_NO_FLUSH && zs_.avail_in == 0 && zs_.avail_out > 0) return {};
  }
}

std::expected<void, std::string> ShareGzipWriter::write(std::string_view bytes) {
  zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs_.avail_in = static_cast<uInt>(bytes.size());
  return deflate_all(Z_NO_FLUSH);
}

std::expected<void, std::string> ShareGzipWriter::finish() {
  zs_.avail_in = 0;
  if (auto ended = deflate_all(Z_FINISH); !ended) return ended;
  // deflate_all writes the buffer only when it needs room, so the last stretch is still here.
  // Committing the staged file is left to the caller.
  const std::size_t filled = buffer_.size() - zs_.avail_out;
  return file_.write_all(std::span(buffer_).first(filled));
}

std::expected<std::unique_ptr<ShareLineReader>, std::string> ShareLineReader::open(const std::string& path,
                                                                                   std::uint64_t& counter) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr)
    return std::unexpected(fmt::format("The file could not be opened: {}", desktop::os_error_text(errno)));
  // The reader owns the file from here on, so the error return below closes it too.
  std::unique_ptr<ShareLineReader> reader(new ShareLineReader(file, counter));
  if (inflateInit2(&reader->zs_, kGzipWindowBits) != Z_OK)
    return std::unexpected(fmt::format("The file could not be opened: {}", zlib_text(reader->zs_, Z_MEM_ERROR)));
  reader->initialised_ = true;
  reader->input_.resize(kCompressedChunk);
  reader->output_.resize(kShareBufferBytes);
  return reader;
}

ShareLineReader::~ShareLineReader() {
  if (initialised_) inflateEnd(&zs_);
  std::fclose(file_);
}

bool ShareLineReader::fill() {
  if (failed_) return false;
  // Drops the old output, so this must be called only when all of it has been taken.
  begin_ = end_ = 0;
  for (;;) {
    if (zs_.avail_in == 0) {
      const std::size_t n = std::fread(input_.data(), 1, input_.size(), file_);
      if (n == 0) {
        // Only a stream whose last member is whole ends well; an empty file
        // holds no gzip at all.
        failed_ = std::ferror(file_) != 0 || !member_ended_;
        return false;
      }
      counter_ += n;
      zs_.next_in = input_.data();
      zs_.avail_in = static_cast<uInt>(n);
    }
    // The reset waits until input for another member is there. Done as soon as a member ended, it
    // would make a clean end of the file look like a cut one.
    if (member_ended_) {
      inflateReset(&zs_);
      member_ended_ = false;
    }
    zs_.next_out = output_.data();
    zs_.avail_out = static_cast<uInt>(output_.size());
    const int rc = inflate(&zs_, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      member_ended_ = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      failed_ = true;
      return false;
    }
    end_ = output_.size() - zs_.avail_out;
    // A round may yield no text, as with a gzip header alone or an empty member, so the loop goes
    // on.
    if (end_ > 0) return true;
  }
}

ShareLineReader::Read ShareLineReader::next(std::string& line, std::size_t cap) {
  line.clear();
  bool any = false;
  for (;;) {
    if (begin_ == end_ && !fill()) {
      if (failed_) return Read::failed;
      // A last line without its line feed still counts as a line.
      return any ? Read::line : Read::end;
    }
    any = true;
    const auto* start = output_.data() + begin_;
    const auto* feed = static_cast<const std::uint8_t*>(std::memchr(start, '\n', end_ - begin_));
    const std::size_t taken = feed != nullptr ? static_cast<std::size_t>(feed - start) : end_ - begin_;
    // Checked before appending, so a line spread over several buffers never grows beyond the cap.
    if (line.size() + taken > cap) return Read::too_long;
    line.append(reinterpret_cast<const char*>(start), taken);
    begin_ += taken;
    if (feed != nullptr) {
      ++begin_;
      return Read::line;
    }
  }
}

}  // namespace zarvo::cell_site_db
