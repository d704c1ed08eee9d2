#pragma once
// Absolute URLs as a browser reads them: the scheme, credentials, host and
// port follow the WHATWG URL parsing rules (white space stripped, "\" read as
// "/" in special schemes, the last "@" ending the credentials, hosts
// percent-decoded and mapped to ASCII, IPv4 hosts in every numeric form the
// browser accepts, IPv6 hosts compressed). Decisions about where a page may go
// depend on seeing the same host the browser will connect to.
//
// Path, query and fragment are kept as written: nothing here decides on them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::url {

struct Url {
  std::string scheme;  // lower case, without the ":"
  std::string username;
  std::string password;
  // Serialized host: a lower-case ASCII domain, a dotted IPv4 address, a
  // bracketed IPv6 address, or an opaque host of a non-special scheme.
  // Nothing when the URL has no authority (data:, about:, mailto:, ...).
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // nothing for the scheme's default port
  std::string path;                   // as written, opaque paths included
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // ftp, file, http, https, ws, wss.
  bool is_special() const;
};

// Parses an absolute URL; nothing when a browser would refuse it too.
std::optional<Url> parse(std::string_view text);

// Every byte but RFC 3986's unreserved characters (letters, digits, "-",
// ".", "_", "~") as "%" and two capital hexadecimal digits.
std::string percent_encode(std::string_view bytes);

}  // namespace zarvo::url
