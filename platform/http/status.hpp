#pragma once
// What an HTTP status code is called.
#include <string_view>

namespace zarvo::http {

// The reason phrase registered for a status code; empty for a code without
// one.
std::string_view reason_phrase(long status);

}  // namespace zarvo::http
