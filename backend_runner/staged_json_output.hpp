#pragma once
// JSON text written as it is made, straight into a staged file in pieces of
// 1 MiB, so that a large text is never held whole beside the value (or the
// text) it is made from. Hand it to nlohmann's serializer, or write to it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop/staged_file.hpp"
#include "platform/json/json.hpp"

namespace zarvo::backend_runner {

class StagedJsonOutput final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit StagedJsonOutput(desktop::StagedFile& file) : file_(file) { buffer_.reserve(kPieceBytes); }

  void write_character(char c) override {
    buffer_.push_back(c);
    if (buffer_.size() >= kPieceBytes) drain();
  }
  void write_characters(const char* s, std::size_t length) override {
    buffer_.append(s, length);
    if (buffer_.size() >= kPieceBytes) drain();
  }
  void write(std::string_view text) { write_characters(text.data(), text.size()); }

  bool failed() const { return error_.has_value(); }
  // The bytes written, or the first write's failure.
  std::expected<std::uint64_t, std::string> finish() {
    drain();
    if (error_) return std::unexpected(*error_);
    return written_;
  }

 private:
  static constexpr std::size_t kPieceBytes = 1'048'576;

  void drain() {
    if (!error_ && !buffer_.empty()) {
      if (auto written = file_.write_all({reinterpret_cast<const std::uint8_t*>(buffer_.data()), buffer_.size()});
          !written)
        error_ = std::move(written.error());
    }
    written_ += buffer_.size();
    buffer_.clear();
  }

  desktop::StagedFile& file_;
  std::string buffer_;
  std::uint64_t written_ = 0;
  std::optional<std::string> error_;
};

}  // namespace zarvo::backend_runner
