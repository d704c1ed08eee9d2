#pragma once
// The shape of one command call: its arguments, its reply, the context it runs
// in, and the error texts of the argument readers.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/json/json.hpp"
#include "shell/dispatch/event_sink.hpp"

namespace zarvo::shell {

using Bytes = std::vector<std::uint8_t>;

// A successful answer: a JSON value, a JSON value already written (passed on
// as it is, so its members keep their order), or raw bytes for the few
// commands that hand back a file as it is.
struct Reply {
  std::variant<json, Bytes, WrittenJson> body;

  Reply() : body(json(nullptr)) {}
  Reply(json value) : body(std::move(value)) {}             // NOLINT: implicit on purpose
  Reply(WrittenJson written) : body(std::move(written)) {}  // NOLINT: implicit on purpose
  static Reply binary(Bytes bytes) {
    Reply r;
    r.body = std::move(bytes);
    return r;
  }
  bool is_binary() const { return std::holds_alternative<Bytes>(body); }
  bool is_written() const { return std::holds_alternative<WrittenJson>(body); }
  const json& value() const { return std::get<json>(body); }
  const Bytes& bytes() const { return std::get<Bytes>(body); }
  // The compact JSON text of a reply that is not binary: the written text
  // as it is, or the value written.
  std::string text() const {
    if (const auto* written = std::get_if<WrittenJson>(&body)) return written->text;
    return json_text(value());
  }
};

// Either the reply or the user-facing error text.
using CommandResult = std::expected<Reply, std::string>;

// An expected value as a command result: the value as JSON (null for void),
// or its error text.
template <class T>
CommandResult to_result(std::expected<T, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  if constexpr (std::is_void_v<T>)
    return Reply{};
  else if constexpr (std::is_same_v<T, WrittenJson>)
    return Reply{std::move(*result)};
  else
    return Reply{json(std::move(*result))};
}

// Thrown by the argument readers and caught by the command wrapper, which
// answers the call with the text; it never leaves the wrapper.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arguments of one call: a JSON object, or a raw bytes payload that no key
// can be read from.
class CommandArgs {
 public:
  CommandArgs(std::string command, json object);
  static CommandArgs bytes_payload(std::string command, Bytes bytes);
  // The arguments as a transport reads them from their JSON text; nothing
  // when it is not JSON. A key given twice anywhere in them would otherwise
  // be taken silently by its last value, so the dispatcher refuses the call.
  static std::optional<CommandArgs> from_text(std::string command, std::string_view text);

  // The argument error that refuses the whole call before its handler runs.
  const std::optional<std::string>& refusal() const { return refusal_; }

  const std::string& command() const { return command_; }
  const json& object() const { return object_; }
  bool is_bytes() const { return is_bytes_; }

  // A required argument; a missing or null key, a value of another type, or a
  // bytes payload throws ArgumentError with the reader's text.
  template <class T>
  T required(std::string_view key) const {
    const json& value = lookup(key, /*required=*/true);
    return convert<T>(key, value);
  }

  // An optional argument: nothing when the key is missing or null.
  template <class T>
  std::optional<T> optional(std::string_view key) const {
    const json& value = lookup(key, /*required=*/false);
    if (value.is_null()) return std::nullopt;
    return convert<T>(key, value);
  }

  template <class T>
  T optional_or(std::string_view key, T fallback) const {
    auto v = optional<T>(key);
    return v ? std::move(*v) : std::move(fallback);
  }

  // Path arguments: a text, or any value that holds paths as texts (a list,
  // a list of lists, relocation records). Read as `required` and `optional`
  // read them, and refused when one of the texts holds a NUL character: the
  // system would end the path there, and the command would act on another
  // file than the one named.
  template <class T = std::string>
  T required_path(std::string_view key) const {
    const json& value = lookup(key, /*required=*/true);
    refuse_nul(key, value);
    return convert<T>(key, value);
  }

  template <class T = std::string>
  std::optional<T> optional_path(std::string_view key) const {
    const json& value = lookup(key, /*required=*/false);
    if (value.is_null()) return std::nullopt;
    refuse_nul(key, value);
    return convert<T>(key, value);
  }

  template <class T>
  T optional_path_or(std::string_view key, T fallback) const {
    auto v = optional_path<T>(key);
    return v ? std::move(*v) : std::move(fallback);
  }

 private:
  const json& lookup(std::string_view key, bool required) const;
  void refuse_nul(std::string_view key, const json& value) const;
  [[noreturn]] void invalid(std::string_view key, const std::string& message) const;

  template <class T>
  T convert(std::string_view key, const json& value) const;

  std::string command_;
  json object_;
  bool is_bytes_ = false;
  std::optional<std::string> refusal_;
};

std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view message);
std::string bytes_payload_text(std::string_view command, std::string_view key);
// "duplicate field `{key}`" as the argument error of `outer_member`.
std::string repeated_key_text(std::string_view command, const RepeatedKey& repeated);
std::string command_not_found_text(std::string_view command);
// "the path {} holds a NUL character", the path quoted whole as a JSON string
// (a NUL shows as \u0000).
std::string nul_path_text(std::string_view path);
// The first text holding a NUL character in a path argument (a text, or the
// texts anywhere inside it), in reading order; null when none does.
const std::string* first_nul_text(const json& value);

// A rectangle of a window's client area in device pixels.
struct DeviceRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 1;
  std::int32_t height = 1;
};

// Pixels as red, green, blue and alpha bytes, rows from the top down.
struct RgbaImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  Bytes pixels;
};

// The window a call came from. The native shell and the automation transport
// each provide one; the headless caller has none.
class CallingWindow {
 public:
  virtual ~CallingWindow() = default;
  virtual std::string label() const = 0;
  // The rectangle as the window shows it now, alpha 255; parts beyond the
  // client area come out black. Runs on the main thread. The error is the
  // user-facing text.
  virtual std::expected<RgbaImage, std::string> capture_client_rect(const DeviceRect& rect) = 0;
};

struct CommandContext {
  std::shared_ptr<EventSink> events;
  std::shared_ptr<CallingWindow> window;  // may be null
};

using Resolver = std::function<void(CommandResult)>;

struct CommandCall {
  std::string name;
  CommandArgs args;
  CommandContext context;
  Resolver resolve;
};

}  // namespace zarvo::shell

#include "shell/dispatch/command_args.inl"
