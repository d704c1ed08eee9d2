// libFuzzer target for the reader. The first byte chooses what the rest is:
// even, an archive (central directory, then every member read with a
// password); odd, a raw Deflate64 stream for our own inflater.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/zip/inflate64.hpp"
#include "platform/zip/reader.hpp"

namespace {

constexpr std::size_t kMaxMembers = 64;
constexpr std::size_t kMaxOutput = 8 << 20;

template <typename Reader>
void drain(Reader& reader) {
  static std::vector<std::uint8_t> buffer(1 << 16);
  std::size_t total = 0;
  while (total < kMaxOutput) {
    auto n = reader.read(buffer);
    if (!n || *n == 0) return;
    total += *n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::vector<std::uint8_t> rest(data + 1, data + size);
  if ((data[0] & 1) != 0) {
    zarvo::zip::BufferInput input(rest);
    zarvo::zip::Inflate64 inflater(input);
    drain(inflater);
    return 0;
  }
  auto archive = zarvo::zip::Archive::open_bytes(rest);
  if (!archive) return 0;
  const auto entries = archive->entries();
  for (std::size_t i = 0; i < entries.size() && i < kMaxMembers; ++i) {
    (void)archive->find(entries[i].name);
    auto reader = archive->open_entry(i, "pass");
    if (reader) drain(*reader);
  }
  return 0;
}
