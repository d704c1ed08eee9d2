/*
 * Sends HTTP requests through one reusable libcurl handle and turns the outcome into either a
 * response or a classified failure. The send loop runs one transfer per address; during it libcurl
 * calls back for header lines, body pieces and progress, and these callbacks share a single state
 * object. A callback that wants to stop records its reason there and returns a value that makes
 * libcurl abort, and the code after the transfer reads those reasons before libcurl's own error
 * code. Redirects are either followed by libcurl, after a check, or handed to the caller one hop
 * at a time. Helpers build and encode addresses.
 */
#include "platform/http/client.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

namespace zarvo::http {

namespace {

using Clock = std::chrono::steady_clock;

// A body is kept in memory; nothing the program asks for comes near this,
// and a service that sends more cannot exhaust the program's memory.
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
// Counts only the hops libcurl follows itself. A caller's follow function gets the addresses
// visited so far and decides when a chain ends.
constexpr long kMaxRedirects = 10;

// curl_global_init must not run twice at once, and clients may be created on several threads, so
// call_once makes the others wait for the first.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Works on ASCII alone, so the locale cannot change how header names and hosts compare.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
  }
  return true;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && starts_with_ignoring_case(a, b);
}

// libcurl passes a header line with its line ending, so CR and LF are dropped at the back along
// with blanks.
std::string_view trimmed_field(std::string_view field) {
  while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
  while (!field.empty() &&
         (field.back() == ' ' || field.back() == '\t' || field.back() == '\r' || field.back() == '\n'))
    field.remove_suffix(1);
  return field;
}

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// The text libcurl allocates is copied and freed here; a part the address lacks gives an empty
// string.
std::string url_part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  std::string out;
  if (curl_url_get(url, which, &text, 0) == CURLUE_OK && text) out = text;
  curl_free(text);
  return out;
}

// Without a '#', find returns npos and substr keeps the whole address.
std::string without_fragment(std::string_view address) { return std::string(address.substr(0, address.find('#'))); }

// `location` read against `from`, as libcurl reads a Location header, without
// its "#" part.
std::expected<std::string, std::string> resolved_location(std::string_view from, std::string_view location) {
  UrlHandle url(curl_url(), curl_url_cleanup);
  constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(from).c_str(), kFlags) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, std::string(location).c_str(), kFlags) != CURLUE_OK)
    return std::unexpected(fmt::format("A redirect to an address that cannot be read was refused ({})", location));
  // A null value removes the part from the parsed address.
  curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return url_part(url.get(), CURLUPART_URL);
}

// The decimal value of a Content-Length header line's field, white space
// around it allowed; nothing for anything else.
std::optional<std::uint64_t> declared_length(std::string_view field) {
  field = trimmed_field(field);
  // Nineteen digits reach at most 9999999999999999999, which is below the 64-bit maximum of
  // 18446744073709551615, so the sum below cannot overflow. Longer fields count as not declared.
  if (field.empty() || field.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// Sees only failures for which no callback left a reason of its own; perform looks at those first.
FailureKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return FailureKind::could_not_connect;
    case CURLE_OPERATION_TIMEDOUT: return FailureKind::timed_out;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING: return FailureKind::in_transit;
    default: return FailureKind::other;
  }
}

}  // namespace

// Lives on the heap behind the client's pointer, so the addresses given to libcurl, error_text
// among them, stay valid when a Client is moved.
struct Client::State {
  ClientOptions options;
  CURL* handle = nullptr;
  char error_text[CURL_ERROR_SIZE] = {};

  // One transfer's progress.
  const Request* request = nullptr;
  // Set by each perform: a caller's hops are timed one by one, while hops libcurl follows itself
  // share one start.
  Clock::time_point started;
  Clock::time_point headers_done;
  Clock::time_point last_body_byte;
  bool location_seen = false;
  std::string location;
  std::vector<std::string> visited;     // the hops of a request the caller follows by hand
  std::optional<std::string> next_hop;  // where the caller decided to go next
  std::optional<std::string> redirect_refused;
  bool final_headers = false;
  bool body_skipped = false;
  bool too_large = false;
  std::optional<std::uint64_t> declared;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> over_limit;  // the length that passed max_body_bytes
  bool sink_refused = false;
  std::optional<std::string> own_timeout;
  Response response;

  ~State() {
    if (handle) curl_easy_cleanup(handle);
  }

  // Called once per header line. Returning anything but the line's length ends the transfer with
  // CURLE_WRITE_ERROR, so each "return 0" first sets the field that tells perform why.
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<State*>(user);
    const std::string_view line(data, size * count);
    // A status line opens a new header block, as after a 100 or a redirect. Clearing here leaves
    // only the last answer's fields, so a redirect's Content-Length is not taken for the final
    // one's.
    if (line.starts_with("HTTP/")) {
      self->location_seen = false;
      self->location.clear();
      self->declared.reset();
      self->response.headers.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
      const std::string_view name = line.substr(0, colon);
      const std::string_view value = trimmed_field(line.substr(colon + 1));
      self->response.headers.emplace_back(std::string(name), std::string(value));
      if (equal_ignoring_case(name, "content-length")) {
        self->declared = declared_length(value);
      } else if (equal_ignoring_case(name, "location")) {
        self->location_seen = true;
        self->location = value;
      }
    } else if (line == "\r\n" || line == "\n") {
      // The empty line ends the block, so the status, Location and length are all known by now.
      long status = 0;
      curl_easy_getinfo(self->handle, CURLINFO_RESPONSE_CODE, &status);
      // Returning before final_headers is set keeps the time limit for the answer running.
      if (status / 100 == 1) return line.size();  // an interim answer
      // libcurl goes on to any address a 3xx answer names, unless it is refused here.
      if (self->request->redirects != Redirects::none && status / 100 == 3 && status != 304 && self->location_seen) {
        char* from = nullptr;
        curl_easy_getinfo(self->handle, CURLINFO_EFFECTIVE_URL, &from);
        // The address is checked before libcurl can connect to it; an empty result means the hop
        // is allowed.
        self->redirect_refused = refused_redirect(from ? from : "", self->location, self->request->redirects);
        if (self->redirect_refused) return 0;
        if (is_redirect(status) && self->request->follow) {
          auto to = resolved_location(from ? from : "", self->location);
          if (!to) {
            self->redirect_refused = to.error();
            return 0;
          }
          // An empty result from the caller means go on, and next_hop then makes send run another
          // transfer. A text means refusal and becomes the failure's message.
          self->redirect_refused = self->request->follow(*to, self->visited);
          if (!self->redirect_refused) self->next_hop = std::move(*to);
          return 0;  // the redirect's own body is not wanted either way
        }
        // libcurl follows this one itself, so these headers are not final and the next hop's block
        // replaces them.
        if (is_redirect(status)) return line.size();
      }
      self->final_headers = true;
      self->headers_done = Clock::now();
      self->response.status = status;
      // The headers are all that is wanted here. With body_only_on_success a 404 stops at this
      // point and still counts as a response, because perform accepts the write error when
      // body_skipped is set.
      if (self->request->skip_body || (self->request->body_only_on_success && (status < 200 || status > 299))) {
        self->body_skipped = true;
        return 0;  // ends the transfer here
      }
      const auto& limit = self->request->max_body_bytes;
      // Stops before a byte of the body is read: with a limit of 1000, a declared 1001 is refused
      // and 1000 passes. A missing or unreadable length is left to the count in on_body.
      if (limit && self->declared && *self->declared > *limit) {
        self->over_limit = *self->declared;
        return 0;
      }
      // Runs after the checks above, so the receiver hears only of answers whose body will be
      // passed on, and before the first piece of it.
      if (self->request->on_body_start &&
          !self->request->on_body_start(status, self->declared, self->response.headers)) {
        self->sink_refused = true;
        return 0;
      }
    }
    return line.size();
  }

  // Accepts a piece by returning its full size; 0 aborts the transfer. The declared length may be
  // absent or wrong, so the bytes received are counted here as well.
  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<State*>(user);
    const size_t bytes = size * count;
    self->received += bytes;
    self->last_body_byte = Clock::now();
    // The piece that passes the limit is dropped whole and does not reach the sink, though earlier
    // pieces already have.
    if (const auto& limit = self->request->max_body_bytes; limit && self->received > *limit) {
      self->over_limit = self->received;
      return 0;
    }
    if (self->request->body_sink) {
      if (self->request->body_sink(std::string_view(data, bytes))) return bytes;
      self->sink_refused = true;
      return 0;
    }
    // Applies only to bodies gathered in memory, since a sink has returned above. The sum is
    // tested before appending, so the body stays within 67108864 bytes.
    if (self->response.body.size() + bytes > kMaxBodyBytes) {
      self->too_large = true;
      return 0;
    }
    self->response.body.append(data, bytes);
    return bytes;
  }

  // libcurl calls this during the transfer, also while nothing arrives, which lets a silent server
  // be timed out. A result other than 0 aborts. A limit of 0 is switched off.
  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* self = static_cast<State*>(user);
    const auto now = Clock::now();
    const auto& limits = self->options;
    if (!self->final_headers && limits.answer.count() > 0 && now - self->started >= limits.answer) {
      self->own_timeout = fmt::format("No answer within {} ms", limits.answer.count());
      return 1;
    }
    if (self->final_headers && limits.body.count() > 0 && now - self->headers_done >= limits.body) {
      self->own_timeout = fmt::format("The answer's body did not arrive within {} ms", limits.body.count());
      return 1;
    }
    // last_body_byte starts out as the time of sending, so the later of the two times is used.
    // With a stall limit of 5 s and headers that took 8 s, the body still gets its full 5 s.
    if (self->final_headers && limits.stall.count() > 0 &&
        now - std::max(self->headers_done, self->last_body_byte) >= limits.stall) {
      self->own_timeout = fmt::format("No more of the answer's body arrived for {} ms", limits.stall.count());
      return 1;
    }
    return 0;
  }
};

std::expected<Client, std::string> Client::create(ClientOptions options) {
  global_init();
  auto state = std::make_unique<State>();
  state->options = std::move(options);
  state->handle = curl_easy_init();
  if (!state->handle) return std::unexpected(std::string("libcurl could not start a transfer handle"));
  return Client(std::move(state));
}

Client::Client(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because deleting the state needs its complete type. A moved-from client holds no
// state, so send must not be called on it.
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

// Follows a caller's redirects by running one transfer per address. If /a answers 302 to /b and
// follow agrees, visited becomes /a, /b and the second answer is returned. Without a next hop the
// first result is final, whether response or failure.
std::expected<Response, Failure> Client::send(const Request& request) {
  State& s = *state_;
  s.visited = {without_fragment(request.url)};
  for (;;) {
    // perform leaves next_hop alone, so an old one would repeat the loop forever.
    s.next_hop.reset();
    auto answer = perform(request, s.visited.back());
    if (!s.next_hop) return answer;
    // Added only after perform has returned, because its url parameter refers to an element of
    // this vector.
    s.visited.push_back(std::move(*s.next_hop));
  }
}

// Runs one transfer to the given address. Options and progress are set afresh each time, so
// nothing of an earlier request, such as its method or header list, carries over.
std::expected<Response, Failure> Client::perform(const Request& request, const std::string& url) {
  State& s = *state_;
  CURL* h = s.handle;
  // Resetting keeps the connections libcurl holds open for the next request.
  curl_easy_reset(h);
  s.request = &request;
  s.error_text[0] = '\0';
  s.location_seen = s.final_headers = s.body_skipped = s.too_large = s.sink_refused = false;
  s.location.clear();
  s.redirect_refused.reset();
  s.declared.reset();
  s.over_limit.reset();
  s.received = 0;
  s.own_timeout.reset();
  s.response = Response{};

  curl_slist* headers = nullptr;
  // "Name:" alone would tell libcurl to leave the field out; "Name;" sends it empty.
  for (const auto& [name, value] : request.headers)
    headers = curl_slist_append(headers, (value.empty() ? name + ";" : fmt::format("{}: {}", name, value)).c_str());
  // A POST body is sent at once rather than after a 100 Continue.
  if (request.body) headers = curl_slist_append(headers, "Expect:");
  // libcurl keeps only the pointer to the list, so it has to live until the transfer has ended.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);

  const char* protocols = s.options.https_only ? "https" : "http,https";
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, s.error_text);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);  // headers and addresses never go to standard error
  // Keeps libcurl from using signals for timeouts, which would affect the whole process and its
  // other threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  // With a follow function libcurl must stay on the first answer, since on_header hands the
  // address to the caller instead.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow || request.redirects == Redirects::none ? 0L : 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!s.options.ca_file.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, s.options.ca_file.c_str());
    // Takes out libcurl's default certificate folder, so that it does not add authorities to those
    // in the given file.
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  // Otherwise a proxy's answer to CONNECT would reach on_header, and its 200 would be taken for
  // the server's final answer.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!s.options.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, s.options.user_agent.c_str());
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  // Covers one perform, so a chain followed by the caller gets this much time for each hop.
  if (s.options.total.count() > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(s.options.total.count()));
  if (s.options.connect.count() > 0)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.options.connect.count()));
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    const std::string& body = request.body ? *request.body : std::string();
    // The size has to be set before the copy: libcurl then takes that many bytes, zero bytes
    // included, instead of stopping at the first zero.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
  }
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &State::on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &s);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &State::on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &s);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &State::on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &s);
  // libcurl does not call on_progress unless this is 0, and the answer, body and stall limits
  // depend on it.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  s.started = Clock::now();
  s.last_body_byte = s.started;
  const CURLcode code = curl_easy_perform(h);
  // The request belongs to the caller and may be gone after this call.
  s.request = nullptr;

  // Comes before the look at code, which is a write error here because on_header stopped the
  // redirect. The empty response is discarded by send.
  if (s.next_hop) return Response{};  // the caller goes on to the next address
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && s.body_skipped)) {
    if (s.body_skipped) s.response.body.clear();
    char* content_type = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type)
      s.response.content_type = std::string(content_type);
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    s.response.final_url = without_fragment(effective ? effective : url);
    return std::move(s.response);
  }
  Failure failure;
  // Headers complete means the failure fell in the body, so the status and fields already received
  // go along with it.
  failure.reading_body = s.final_headers;
  if (s.final_headers) {
    failure.answer.status = s.response.status;
    failure.answer.headers = std::move(s.response.headers);
  }
  // Reasons set by the callbacks go first: for libcurl these endings are only a write error or an
  // abort, which would say nothing useful to the caller.
  if (s.own_timeout) {
    failure.kind = FailureKind::timed_out;
    failure.message = *s.own_timeout;
  } else if (s.redirect_refused) {
    failure.kind = FailureKind::other;
    failure.redirect_refused = true;
    failure.message = *s.redirect_refused;
  } else if (s.over_limit) {
    failure.kind = FailureKind::too_large;
    failure.body_bytes = *s.over_limit;
    // over_limit is set only where max_body_bytes has a value, so reading it here is valid.
    failure.message = fmt::format("The answer's body is longer than {} bytes", *request.max_body_bytes);
  } else if (s.sink_refused) {
    failure.kind = FailureKind::refused_by_sink;
    failure.message = "The body's receiver refused it";
  } else if (s.too_large) {
    failure.kind = FailureKind::in_transit;
    failure.message = fmt::format("The answer's body is larger than {} bytes", kMaxBodyBytes);
  } else {
    failure.kind = kind_of(code);
    // error_text was emptied before the transfer, so a text in it belongs to this failure; without
    // one the general text for the code is used.
    failure.message = s.error_text[0] ? std::string(s.error_text) : std::string(curl_easy_strerror(code));
  }
  return std::unexpected(std::move(failure));
}

// The file counts only if ZARVO_TEST_DATA_ROOT is set and not empty; otherwise the result is
// empty.
std::string test_trust_file() {
  const char* root = std::getenv("ZARVO_TEST_DATA_ROOT");
  const char* file = std::getenv("ZARVO_TEST_CA_FILE");
  return root && *root && file ? file : "";
}

// Gives the first field of that name, in any letter case. Repeated fields such as Set-Cookie have
// to be read from headers directly.
std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equal_ignoring_case(key, name)) return value;
  return std::nullopt;
}

// Returns the reason for a refusal, or nothing if the redirect may be followed.
std::optional<std::string> refused_redirect(std::string_view from, std::string_view location, Redirects rule) {
  UrlHandle url(curl_url(), curl_url_cleanup);
  if (!url) return std::string("libcurl could not start its URL parser");
  // The flags libcurl reads a Location header's address with.
  constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(from).c_str(), kFlags) != CURLUE_OK)
    return fmt::format("A redirect from an address that cannot be read was refused ({})", from);
  // Copied out now because setting the new address replaces these parts in the handle.
  const std::string from_scheme = url_part(url.get(), CURLUPART_SCHEME);
  const std::string from_host = url_part(url.get(), CURLUPART_HOST);
  // A relative address is read against the one set before.
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(location).c_str(), kFlags) != CURLUE_OK)
    return fmt::format("A redirect to an address that cannot be read was refused ({})", location);
  const std::string to = url_part(url.get(), CURLUPART_URL);
  // This holds under every rule; going from http up to https is allowed.
  if (from_scheme == "https" && url_part(url.get(), CURLUPART_SCHEME) == "http")
    return fmt::format("A redirect from https to plain http was refused ({})", to);
  // Only the host names are compared, in any letter case; the port and path play no part.
  if (rule == Redirects::same_host && !equal_ignoring_case(from_host, url_part(url.get(), CURLUPART_HOST)))
    return fmt::format("A redirect to another host than {} was refused ({})", from_host, to);
  return std::nullopt;
}

// Encodes byte by byte as an HTML form does, keeping the order and any repeated names: the pair q,
// "a b&é" in UTF-8 becomes "q=a+b%26%C3%A9".
std::string form_urlencode(const Fields& params) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  auto encode = [&](std::string_view text) {
    for (unsigned char c : text) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
          c == '.' || c == '_') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        // The byte is unsigned, so the shift gives 0 to 15: 0xC3 splits into 12 and 3, written
        // "C3".
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      }
    }
  };
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i > 0) out += '&';
    encode(params[i].first);
    out += '=';
    encode(params[i].second);
  }
  return out;
}

std::expected<std::string, std::string> build_url(std::string_view base, std::string_view path, const Fields& params) {
  std::string url = fmt::format("{}{}", base, path);
  if (!params.empty()) {
    // A path may bring its own query: "/s?x=1" continues with '&', "/s" starts one with '?'.
    url += url.find('?') == std::string::npos ? '?' : '&';
    url += form_urlencode(params);
  }
  UrlHandle parsed(curl_url(), curl_url_cleanup);
  if (!parsed) return std::unexpected(std::string("libcurl could not start its URL parser"));
  // With no flags the parser does not guess a scheme, so a base without one fails here, as does an
  // address with a space in it.
  if (CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK)
    return std::unexpected(fmt::format("{} ({})", curl_url_strerror(rc), url));
  char* scheme = nullptr;
  std::string scheme_text;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
    scheme_text = scheme;
    curl_free(scheme);
  }
  // The parser also accepts other schemes libcurl knows, such as ftp.
  if (scheme_text != "http" && scheme_text != "https")
    return std::unexpected(fmt::format("Only http and https addresses are used ({})", url));
  // The text as joined above is returned, not the parser's rewritten form.
  return url;
}

}  // namespace zarvo::http
