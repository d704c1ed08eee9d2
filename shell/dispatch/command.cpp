#include "shell/dispatch/command.hpp"

#include <fmt/format.h>

namespace zarvo::shell {

namespace {
const json& null_value() {
  static const json value(nullptr);
  return value;
}
}  // namespace

CommandArgs::CommandArgs(std::string command, json object) : command_(std::move(command)), object_(std::move(object)) {}

CommandArgs CommandArgs::bytes_payload(std::string command, Bytes bytes) {
  CommandArgs args(std::move(command), json::binary(std::move(bytes)));
  args.is_bytes_ = true;
  return args;
}

const json& CommandArgs::lookup(std::string_view key, bool required) const {
  if (is_bytes_) throw ArgumentError(bytes_payload_text(command_, key));
  if (object_.is_object()) {
    auto it = object_.find(key);
    if (it != object_.end() && !it->is_null()) return *it;
  }
  if (required) throw ArgumentError(missing_key_text(command_, key));
  return null_value();
}

std::optional<CommandArgs> CommandArgs::from_text(std::string command, std::string_view text) {
  auto parsed = parse_json_noting_repeats(text);
  if (!parsed) return std::nullopt;
  CommandArgs args(std::move(command), std::move(parsed->value));
  if (parsed->repeated) args.refusal_ = repeated_key_text(args.command_, *parsed->repeated);
  return args;
}

void CommandArgs::refuse_nul(std::string_view key, const json& value) const {
  if (const std::string* text = first_nul_text(value)) invalid(key, nul_path_text(*text));
}

const std::string* first_nul_text(const json& value) {
  // Walked without recursion: a hostile value may nest deeply.
  std::vector<const json*> pending{&value};
  while (!pending.empty()) {
    const json* current = pending.back();
    pending.pop_back();
    if (current->is_string()) {
      const auto& text = current->get_ref<const std::string&>();
      if (text.find('\0') != std::string::npos) return &text;
    } else if (current->is_structured()) {
      // In reverse, so that the first path with a NUL is the one named.
      for (auto it = current->rbegin(); it != current->rend(); ++it) pending.push_back(&*it);
    }
  }
  return nullptr;
}

void CommandArgs::invalid(std::string_view key, const std::string& message) const {
  throw ArgumentError(invalid_args_text(key, command_, message));
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view message) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
}

std::string repeated_key_text(std::string_view command, const RepeatedKey& repeated) {
  return invalid_args_text(repeated.outer_member, command, fmt::format("duplicate field `{}`", repeated.key));
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

std::string command_not_found_text(std::string_view command) { return fmt::format("Command {} not found", command); }

std::string nul_path_text(std::string_view path) {
  return fmt::format("the path {} holds a NUL character", json_text(json(std::string(path))));
}

}  // namespace zarvo::shell
