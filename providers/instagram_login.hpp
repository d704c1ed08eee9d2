#pragma once
// The Instagram sign-in view: which pages it may show.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url/url.hpp"

namespace zarvo::providers {

// The label of the sign-in window and its web view.
inline constexpr std::string_view kInstagramLoginLabel = "instagram-login";

// The domains of the sign-in service and its parent company; a page on one of
// them or on a subdomain of one may show in the sign-in view.
inline constexpr std::string_view kInstagramLoginDomains[] = {
    "instagram.com", "cdninstagram.com", "facebook.com", "facebook.net", "fbcdn.net", "fbsbx.com", "meta.com",
};

// True for data, blob and about URLs, and for https pages whose host is one of
// `domains` or ends with "." and one of them (whole labels only).
bool instagram_login_url_allowed(const url::Url& url,
                                 std::span<const std::string_view> domains = kInstagramLoginDomains);
// The same over domains read from the settings.
bool instagram_login_url_allowed(const url::Url& url, const std::vector<std::string>& domains);

}  // namespace zarvo::providers
