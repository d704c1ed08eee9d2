// Calls the Apple download's routines as the download does, for scripts: one
// JSON array per line on standard input (the routine's name, then its
// arguments), one compact JSON line out per request, the routine's value or
// {"error": text}.
//   ["safe_name", t] ["size_text", n] ["parse_size", t] ["split_link", t]
//   ["percent_decode", t] ["decrypted_name", name, type] ["list", text]
//   ["csv_cell", t] ["find_list", folder] ["reports", folder, outcomes]
//   ["link_key", key, passphrase] ["decrypt", encrypted, decrypted, password, cancel_at]
//   ["unpack", root, zip, destination, password, cancel_after] ["unpack_status", lines]
// cancel_at (bytes written) and cancel_after (members unpacked) are null or
// where the progress callback sets the download's cancel flag; every request
// clears it first.
#include <iostream>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "providers/apple_warrant_download/decryption.hpp"
#include "providers/apple_warrant_download/file_list.hpp"
#include "providers/apple_warrant_download/helpers.hpp"
#include "providers/apple_warrant_download/outcome_json.hpp"
#include "providers/apple_warrant_download/progress.hpp"
#include "providers/apple_warrant_download/reports.hpp"
#include "providers/apple_warrant_download/unpack.hpp"

namespace {

using namespace zarvo;
using namespace zarvo::providers;

ordered_json error(std::string text) { return ordered_json{{"error", std::move(text)}}; }

ordered_json answer(const json& request) {
  if (!request.is_array() || request.empty() || !request[0].is_string())
    return error("a request is an array that begins with a routine's name");
  const std::string name = request[0];
  const auto text = [&](std::size_t i) { return i < request.size() ? request[i].get<std::string>() : std::string(); };
  if (name == "safe_name") return windows_safe_name(text(1));
  if (name == "size_text") return size_text(request.at(1).get<std::uint64_t>());
  if (name == "parse_size") return parse_size_text(text(1));
  if (name == "split_link") {
    const auto parts = split_link_key(text(1));
    return ordered_json::array({parts.address, parts.key ? ordered_json(*parts.key) : ordered_json(nullptr)});
  }
  if (name == "percent_decode") return percent_decode(text(1));
  if (name == "decrypted_name") return decrypted_file_name(text(1), text(2));
  if (name == "csv_cell") return csv_cell(text(1));
  if (name == "list") {
    const auto entries = read_apple_file_list(text(1));
    if (!entries) return error(entries.error());
    ordered_json list = ordered_json::array();
    for (const auto& entry : *entries) list.push_back(to_ordered_json(entry));
    return list;
  }
  if (name == "find_list") {
    const auto found = find_apple_list_file(text(1));
    return found ? ordered_json(found->string()) : ordered_json(nullptr);
  }
  if (name == "reports") {
    std::vector<AppleFileOutcome> outcomes;
    for (const auto& outcome : request.at(2)) outcomes.push_back(outcome_from_json(outcome));
    const auto written = write_download_reports(text(1), outcomes);
    return written ? ordered_json(nullptr) : error(written.error());
  }
  const auto cancel_at = [&](std::size_t i) {
    return i < request.size() && !request[i].is_null() ? std::optional(request[i].get<std::uint64_t>()) : std::nullopt;
  };
  if (name == "link_key") {
    const auto password = decode_link_key(text(1), text(2));
    return password ? ordered_json(*password) : error(password.error());
  }
  if (name == "decrypt") {
    const auto at = cancel_at(4);
    const auto result = decrypt_apple_file(text(1), text(2), text(3), [&](std::uint64_t written) {
      if (at && written >= *at) apple_download_cancel = true;
    });
    return result ? ordered_json{{"bytes", result->bytes}, {"sha256", result->sha256}} : error(result.error());
  }
  if (name == "unpack") {
    const auto after = cancel_at(5);
    const std::optional<std::string> password =
        request.size() > 4 && !request[4].is_null() ? std::optional(text(4)) : std::nullopt;
    const auto lines = unpack_return_zip(text(1), text(2), text(3), password, [&](std::uint64_t done, std::uint64_t) {
      if (after && done >= *after) apple_download_cancel = true;
    });
    if (!lines) return error(lines.error());
    ordered_json list = ordered_json::array();
    for (const auto& line : *lines) list.push_back(to_ordered_json(line));
    return list;
  }
  if (name == "unpack_status") {
    std::vector<UnpackedEntry> lines;
    for (const auto& line : request.at(1)) lines.push_back(unpacked_entry_from_json(line));
    const auto status = unpack_status(lines);
    return ordered_json::array({status.status, status.note ? ordered_json(*status.note) : ordered_json(nullptr)});
  }
  return error("no routine named " + name);
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    ordered_json reply;
    if (const auto request = parse_json(line)) try {
        apple_download_cancel = false;
        reply = answer(*request);
      } catch (const json::exception& e) {
        reply = error(e.what());
      }
    else
      reply = error("not JSON");
    std::cout << json_text(reply) << '\n' << std::flush;
  }
  return 0;
}
