// libFuzzer target for the list export file's readers. The first byte
// chooses what the rest is: 0, one line for each record reader, whose every
// record read must write out and read back as itself; 1, text written through
// the gzip writer, whose lines the reader must give back as they were; 2, a
// file as it stands, read line by line as the import reads it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cellular/cell_site_db/share/format.hpp"
#include "cellular/cell_site_db/share/stream.hpp"
#include "platform/desktop/staged_file.hpp"

namespace {

using namespace zarvo::cell_site_db;

// Small caps, so that the long-line paths are reached with small inputs.
constexpr std::size_t kCap = 4096;

void require(bool condition) {
  if (!condition) std::abort();
}

void read_each_record(std::string_view line) {
  ShareHeader header;
  if (read_share_header_line(line, header)) {
    std::string written;
    write_share_header(written, header);
    ShareHeader again;
    require(written.back() == '\n' &&
            read_share_header_line(std::string_view(written).substr(0, written.size() - 1), again));
    require(again == header);
  }
  SharedCell cell;
  if (read_shared_cell_line(line, cell)) {
    std::string written;
    write_shared_cell(written, cell);
    SharedCell again;
    require(read_shared_cell_line(std::string_view(written).substr(0, written.size() - 1), again) && again == cell);
  }
  ShareEnd end;
  (void)read_share_end_line(line, end);
}

const std::string& scratch_path() {
  static const std::string path = fmt::format("/tmp/zarvo-share-fuzz-{}", ::getpid());
  return path;
}

void write_through_gzip(std::string_view text) {
  {
    auto staged = zarvo::desktop::StagedFile::create(scratch_path());
    require(staged.has_value());
    auto writer = ShareGzipWriter::open(*staged);
    require(writer.has_value() && (*writer)->write(text) && (*writer)->finish() && staged->commit());
  }
  std::uint64_t counter = 0;
  auto reader = ShareLineReader::open(scratch_path(), counter);
  require(reader.has_value());
  std::string line;
  std::size_t at = 0;
  for (;;) {
    const auto read = (*reader)->next(line, kCap);
    if (at == text.size()) {
      require(read == ShareLineReader::Read::end);
      return;
    }
    const std::size_t feed = std::min(text.find('\n', at), text.size());
    if (feed - at > kCap) {
      require(read == ShareLineReader::Read::too_long);
      return;
    }
    require(read == ShareLineReader::Read::line && line == text.substr(at, feed - at));
    at = feed == text.size() ? feed : feed + 1;
  }
}

void read_file_as_it_stands(const std::uint8_t* data, std::size_t size) {
  FILE* out = std::fopen(scratch_path().c_str(), "wb");
  require(out != nullptr);
  require(std::fwrite(data, 1, size, out) == size);
  std::fclose(out);
  std::uint64_t counter = 0;
  auto reader = ShareLineReader::open(scratch_path(), counter);
  require(reader.has_value());
  std::string line;
  ShareHeader header;
  SharedCell cell;
  ShareEnd end;
  bool first = true;
  while ((*reader)->next(line, kCap) == ShareLineReader::Read::line) {
    if (std::exchange(first, false)) {
      (void)read_share_header_line(line, header);
    } else if (line.starts_with('{')) {
      (void)read_share_end_line(line, end);
    } else {
      (void)read_shared_cell_line(line, cell);
    }
  }
  require(counter <= size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: read_each_record(rest); break;
    case 1: write_through_gzip(rest); break;
    default: read_file_as_it_stands(data + 1, size - 1); break;
  }
  return 0;
}
