#include "geo/census_geocode.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <stdexcept>
#include <unordered_set>

#include <fmt/format.h>

#include "geo/geocoder.hpp"
#include "geo/service_urls.hpp"
#include "platform/http/client.hpp"
#include "platform/text/delimited_records.hpp"
#include "platform/text/utf8.hpp"
#include "shell/logs/logs.hpp"

namespace zarvo::geo {

namespace {

constexpr http::Milliseconds kBatchLimit{180'000};
constexpr std::string_view kBatchPath = "/geocoder/locations/addressbatch";

[[noreturn]] void refuse(const std::string& message) { throw std::runtime_error(message); }

std::string string_value(const json& value) {
  if (!value.is_string()) refuse("invalid type: " + json_type_description(value) + ", expected a string");
  return value.get<std::string>();
}

void append_clean(std::string& out, std::string_view value) {
  for (char c : value) out += c == '\r' || c == '\n' || c == '"' || c == ',' ? ' ' : c;
}

json census_object(std::span<const std::string> fields) {
  json object = {
      {"exact", fields.size() >= 4 && fields[3] == "Exact"},
      {"id", fields[0]},
      {"match", fields.size() >= 3 ? fields[2] : std::string()},
  };
  if (fields.size() < 3 || fields[2] != "Match") return object;
  const std::string_view point = fields.size() >= 6 ? std::string_view(fields[5]) : std::string_view();
  const std::size_t comma = point.find(',');
  if (comma == std::string_view::npos) return object;
  const std::string_view second = point.substr(comma + 1);
  auto longitude = finite_decimal(text::trim_unicode_whitespace(point.substr(0, comma)));
  auto latitude = finite_decimal(text::trim_unicode_whitespace(second.substr(0, second.find(','))));
  if (!longitude || !latitude) return object;
  object["latitude"] = *latitude;
  object["longitude"] = *longitude;
  object["matched"] = fields[4];
  return object;
}

}  // namespace

void from_json(const json& value, CensusAddress& address) {
  address = CensusAddress{};
  if (value.is_array()) {
    if (value.size() < 2)
      refuse(fmt::format("invalid length {}, expected struct CensusAddress with 5 elements", value.size()));
    if (value.size() > 5) refuse(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    std::array<std::string*, 5> fields = {&address.id, &address.street, &address.city, &address.state, &address.zip};
    for (std::size_t i = 0; i < value.size(); ++i) *fields[i] = string_value(value[i]);
    return;
  }
  if (!value.is_object()) refuse("invalid type: " + json_type_description(value) + ", expected struct CensusAddress");
  const std::array<std::pair<const char*, std::string*>, 5> fields = {{{"id", &address.id},
                                                                       {"street", &address.street},
                                                                       {"city", &address.city},
                                                                       {"state", &address.state},
                                                                       {"zip", &address.zip}}};
  for (const auto& [key, field] : fields)
    if (auto it = value.find(key); it != value.end()) *field = string_value(*it);
  for (const char* required : {"id", "street"})
    if (!value.contains(required)) refuse(fmt::format("missing field `{}`", required));
}

std::string census_batch_csv(const std::vector<CensusAddress>& addresses, std::size_t begin, std::size_t end) {
  std::string csv;
  for (std::size_t i = begin; i < end; ++i) {
    const CensusAddress& a = addresses[i];
    bool first = true;
    for (const std::string* value : {&a.id, &a.street, &a.city, &a.state, &a.zip}) {
      if (!first) csv += ',';
      first = false;
      csv += '"';
      append_clean(csv, *value);
      csv += '"';
    }
    csv += "\r\n";
  }
  return csv;
}

std::string census_request_body(std::string_view csv) {
  return fmt::format(
      "--{0}\r\n"
      "Content-Disposition: form-data; name=\"benchmark\"\r\n"
      "\r\n"
      "Public_AR_Current\r\n"
      "--{0}\r\n"
      "Content-Disposition: form-data; name=\"addressFile\"; filename=\"addresses.csv\"\r\n"
      "Content-Type: text/csv\r\n"
      "\r\n"
      "{1}\r\n"
      "--{0}--\r\n",
      kCensusBoundary, csv);
}

std::expected<void, std::string> read_census_answer(std::string_view text, json& out) {
  text::MemoryByteStream stream(text);
  text::DelimitedRecords records(stream, ',', text.size());
  std::vector<std::string> fields;
  for (;;) {
    const auto more = records.next(fields);
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    if (fields.size() == 1 && text::trim_unicode_whitespace(fields[0]).empty()) continue;
    out.push_back(census_object(fields));
  }
}

std::expected<std::string, std::string> census_geocode(const std::vector<CensusAddress>& addresses,
                                                       std::string_view base_url) {
  auto client = http::Client::create({.user_agent = std::string(kGeocodingUserAgent), .total = kBatchLimit});
  if (!client) return std::unexpected("Failed to create the Census geocoder client: " + client.error());
  json reply = json::array();
  if (addresses.empty()) return json_text(reply);
  // Rows under an id the batch never sent are no answer to it (a service
  // that answers garbage, or another list), so they are left out and counted.
  std::size_t strangers = 0;

  auto url = http::build_url(base_url, kBatchPath, {});
  if (!url) return std::unexpected("The Census geocoder could not be reached: " + url.error());
  const std::string content_type = fmt::format("multipart/form-data; boundary={}", kCensusBoundary);
  for (std::size_t begin = 0; begin < addresses.size(); begin += kCensusBatchSize) {
    const std::size_t end = std::min(addresses.size(), begin + kCensusBatchSize);
    auto answer = client->send({.method = "POST",
                                .url = *url,
                                .headers = {{"Content-Type", content_type}},
                                .body = census_request_body(census_batch_csv(addresses, begin, end)),
                                .body_only_on_success = true});
    if (!answer) {
      const char* what = answer.error().reading_body ? "Failed to read the Census geocoder's answer: "
                                                     : "The Census geocoder could not be reached: ";
      return std::unexpected(what + answer.error().message);
    }
    if (answer->status < 200 || answer->status > 299)
      return std::unexpected(
          fmt::format("The Census geocoder answered HTTP {}. Try again in a minute.", answer->status));
    std::unordered_set<std::string> sent;
    for (std::size_t i = begin; i < end; ++i) {
      std::string id;
      append_clean(id, addresses[i].id);  // as the service saw it
      sent.insert(std::move(id));
    }
    json answered = json::array();
    if (auto read = read_census_answer(text::utf8_lossy(answer->body), answered); !read)
      return std::unexpected("The Census geocoder's answer could not be read: " + read.error());
    for (json& object : answered) {
      if (sent.contains(object["id"].get_ref<const std::string&>()))
        reply.push_back(std::move(object));
      else
        ++strangers;
    }
  }
  if (strangers > 0)
    shell::append_error_record(
        "command", "command census_geocode",
        fmt::format("The Census geocoder answered {} {} under an id that was not sent; {} left out.", strangers,
                    strangers == 1 ? "row" : "rows", strangers == 1 ? "it was" : "they were"));
  return json_text(reply);
}

}  // namespace zarvo::geo
