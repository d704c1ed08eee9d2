#include "providers/instagram_login.hpp"

namespace zarvo::providers {

bool instagram_login_url_allowed(const url::Url& url, std::span<const std::string_view> domains) {
  if (url.scheme == "data" || url.scheme == "blob" || url.scheme == "about") return true;
  if (url.scheme != "https" || !url.host) return false;
  // The parser gives hosts in lower-case ASCII; a fully qualified name's
  // final dot names the same host.
  std::string_view host = *url.host;
  if (host.ends_with('.')) host.remove_suffix(1);
  for (std::string_view domain : domains) {
    if (host == domain) return true;
    if (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.')
      return true;
  }
  return false;
}

bool instagram_login_url_allowed(const url::Url& url, const std::vector<std::string>& domains) {
  const std::vector<std::string_view> views(domains.begin(), domains.end());
  return instagram_login_url_allowed(url, views);
}

}  // namespace zarvo::providers
