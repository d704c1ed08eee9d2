#include "platform/http/loopback_host.hpp"

#include <fmt/format.h>

#include "platform/text/utf8.hpp"

namespace zarvo::http {

bool host_names_loopback_server(std::string_view host, std::uint16_t port, bool by_name) {
  return host == fmt::format("127.0.0.1:{}", port) ||
         (by_name && text::ascii_equal_ignoring_case(host, fmt::format("localhost:{}", port)));
}

}  // namespace zarvo::http
