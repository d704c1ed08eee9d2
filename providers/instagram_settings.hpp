#pragma once
// Where the Instagram sign-in and lookup go: the public site by default, or
// the value of an environment variable that names another (a test's stand-in
// on loopback). Read afresh at every call; an empty value counts as unset.
#include <string>
#include <vector>

namespace zarvo::providers {

// The site's https origin without a trailing "/"; ZARVO_INSTAGRAM_SITE_URL.
std::string instagram_site_url();
// The site's domain: a redirect is a profile page only on it or a subdomain;
// ZARVO_INSTAGRAM_SITE_DOMAIN.
std::string instagram_site_domain();
// The domains whose https pages the sign-in view may show, lower case, no
// leading dot; ZARVO_INSTAGRAM_ALLOWED_DOMAINS, comma-separated. The default
// holds the content network's domains as well as the site's and its parent
// company's, since the sign-in pages load from them.
std::vector<std::string> instagram_allowed_domains();

}  // namespace zarvo::providers
