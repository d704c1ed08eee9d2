#pragma once
// The Host check of the program's loopback servers. A page that rebinds a
// DNS name of its own to 127.0.0.1 reaches the server under that name, so
// only the server's own names are let in.
#include <cstdint>
#include <string_view>

namespace zarvo::http {

// Whether a request's Host value is "127.0.0.1:PORT" or, when `by_name`,
// also "localhost:PORT" (letters in any case).
bool host_names_loopback_server(std::string_view host, std::uint16_t port, bool by_name);

}  // namespace zarvo::http
