#include "providers/instagram_settings.hpp"

#include <cstdlib>

#include "platform/text/utf8.hpp"
#include "providers/instagram_login.hpp"

namespace zarvo::providers {

namespace {
std::string setting(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return value && *value ? value : fallback;
}
}  // namespace

std::string instagram_site_url() { return setting("ZARVO_INSTAGRAM_SITE_URL", "https://www.instagram.com"); }

std::string instagram_site_domain() { return setting("ZARVO_INSTAGRAM_SITE_DOMAIN", "instagram.com"); }

std::vector<std::string> instagram_allowed_domains() {
  const char* value = std::getenv("ZARVO_INSTAGRAM_ALLOWED_DOMAINS");
  std::vector<std::string> domains;
  if (!value || !*value) {
    for (std::string_view domain : kInstagramLoginDomains) domains.emplace_back(domain);
    return domains;
  }
  std::string_view rest(value);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    std::string_view piece = text::trim_unicode_whitespace(rest.substr(0, comma));
    while (piece.starts_with('.')) piece.remove_prefix(1);
    if (!piece.empty()) domains.push_back(text::ascii_lower(piece));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return domains;
}

}  // namespace zarvo::providers
