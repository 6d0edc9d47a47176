// http::client_t over libcurl: one easy handle per client, driven through a multi handle so
// that the four time-outs can be kept the way the callers expect them (connect: resolving
// and connecting; send and receive: the longest silence of the connection while the request
// goes out or the response comes in, counted from the last byte that moved), and the sum of the
// four bounds the whole request, so bytes trickled just inside a time-out cannot hold the call
// for ever. Redirects are followed here, not
// by libcurl, so that their rules (at most 10, never from https to http) and their errors stay in one place.

#include "framework/http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <cwctype>

#include <strings.h>
#include <sys/socket.h>

#include "framework/http/body_buffer.h"
#include "framework/http/curl_library.h"

namespace http {
namespace {

using clock_type = std::chrono::steady_clock;

// The host and the path with its query may each hold at most this many characters.
constexpr size_t k_part_limit = 1023;

// libcurl, loaded and set up on first use; a library that cannot be loaded fails the request.
const curl_library_t& curl() {
  std::string error;
  const curl_library_t* library = curl_library(error);
  if (!library) throw http_error_t(error_internal, error);
  return *library;
}

// Wide text to UTF-8; false for a value that is not a Unicode scalar value.
bool to_utf8(const std::wstring& text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (wchar_t wc : text) {
    const uint32_t c = static_cast<uint32_t>(wc);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      if (c >= 0xd800 && c <= 0xdfff) return false;
      out += static_cast<char>(0xe0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x110000) {
      out += static_cast<char>(0xf0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      return false;
    }
  }
  return true;
}

bool starts_with_nocase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.size() >= n && strncasecmp(text.data(), prefix, n) == 0;
}

// The number a libcurl error is reported with, or 0 when it has none of its own; such an
// error is reported with libcurl's code and text.
uint32_t error_number_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return error_timeout;
    case CURLE_URL_MALFORMAT:
      return error_invalid_url;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The scheme is checked before the transfer, so libcurl only says this of a response
      // that is not HTTP at all.
      return error_invalid_server_response;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return error_name_not_resolved;
    case CURLE_COULDNT_CONNECT:
      return error_cannot_connect;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return error_connection_error;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
      return error_invalid_server_response;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return error_secure_failure;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FILESIZE_EXCEEDED:
      return error_not_enough_memory;
    case CURLE_TOO_MANY_REDIRECTS:
      return error_redirect_failed;
    default:
      return 0;
  }
}

[[noreturn]] void throw_curl_error(CURLcode code) {
  const uint32_t number = error_number_of(code);
  if (number != 0) throw http_error_t(number);
  throw http_error_t(static_cast<uint32_t>(code), curl().easy_strerror(code));
}

// The parts of a URL the client keeps.
struct cracked_url_t {
  std::string text;  // UTF-8
  bool secure = false;
};

// Takes the URL apart the way the platform's URL cracker does: a scheme other than http and
// https is refused, a host or a path with its query longer than 1,023 characters does not
// fit, and anything libcurl cannot parse is not a valid URL.
cracked_url_t crack_url(const std::wstring& url) {
  const size_t colon = url.find(L':');
  if (colon == std::wstring::npos || colon == 0) throw http_error_t(error_unrecognized_scheme);
  std::wstring scheme = url.substr(0, colon);
  for (auto& c : scheme) c = static_cast<wchar_t>(std::towlower(c));
  cracked_url_t cracked;
  if (scheme == L"https") {
    cracked.secure = true;
  } else if (scheme != L"http") {
    throw http_error_t(error_unrecognized_scheme);
  }
  if (url.compare(colon, 3, L"://") != 0) throw http_error_t(error_invalid_url);

  // Authority: up to the first '/', '?' or '#'; the host is what follows any user part and
  // precedes the port.
  const size_t authority_begin = colon + 3;
  size_t authority_end = url.find_first_of(L"/?#", authority_begin);
  if (authority_end == std::wstring::npos) authority_end = url.size();
  std::wstring authority = url.substr(authority_begin, authority_end - authority_begin);
  const size_t at = authority.rfind(L'@');
  if (at != std::wstring::npos) authority.erase(0, at + 1);
  size_t host_end = authority.size();
  if (!authority.empty() && authority[0] == L'[') {
    const size_t close = authority.find(L']');
    if (close != std::wstring::npos) host_end = close + 1;
  } else {
    const size_t port_colon = authority.rfind(L':');
    if (port_colon != std::wstring::npos) host_end = port_colon;
  }
  if (host_end > k_part_limit || url.size() - authority_end > k_part_limit)
    throw http_error_t(error_insufficient_buffer);
  if (host_end == 0) throw http_error_t(error_invalid_url);

  if (!to_utf8(url, cracked.text)) throw http_error_t(error_invalid_url);
  CURLU* parsed = curl().url();
  if (!parsed) throw http_error_t(error_not_enough_memory);
  const CURLUcode rc = curl().url_set(parsed, CURLUPART_URL, cracked.text.c_str(), 0);
  curl().url_cleanup(parsed);
  if (rc == CURLUE_OUT_OF_MEMORY) throw http_error_t(error_not_enough_memory);
  if (rc != CURLUE_OK) throw http_error_t(error_invalid_url);
  return cracked;
}

// Where a redirect leads: the Location resolved against the URL that answered. Empty when
// the location cannot be resolved.
std::string resolve_location(const std::string& base, const std::string& location) {
  CURLU* parsed = curl().url();
  if (!parsed) throw http_error_t(error_not_enough_memory);
  std::string result;
  char* text = nullptr;
  if (curl().url_set(parsed, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl().url_set(parsed, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
      curl().url_get(parsed, CURLUPART_URL, &text, 0) == CURLUE_OK) {
    result = text;
  }
  curl().free(text);
  curl().url_cleanup(parsed);
  return result;
}

long clamp_timeout(int ms) {
  return ms > 0 ? ms : 0;
}

// When the whole request (every redirect hop included) has to end: the sum of the four
// time-outs from `start`. A resolve time-out without a limit counts nothing, as resolving is
// under the connect time-out too; when connecting, sending or receiving waits without a
// limit, so does the whole request (time_point::max()).
clock_type::time_point request_deadline(const session_t& session, clock_type::time_point start) {
  const long connect = clamp_timeout(session.connect_timeout());
  const long send = clamp_timeout(session.send_timeout());
  const long receive = clamp_timeout(session.receive_timeout());
  if (connect == 0 || send == 0 || receive == 0) return clock_type::time_point::max();
  const long long total =
      static_cast<long long>(clamp_timeout(session.resolve_timeout())) + connect + send + receive;
  return start + std::chrono::milliseconds(total);
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The state of one exchange (one hop of a request), shared with libcurl's callbacks.
struct exchange_t {
  detail::body_buffer_t* body_out = nullptr;
  const std::string* body_in = nullptr;
  size_t body_sent = 0;

  long status = 0;             // status of the header block being read
  bool final_headers = false;  // the final (non-1xx) header block is complete
  std::string location;
  bool has_length = false;
  uint64_t content_length = 0;
  bool has_transfer_encoding = false;  // the length, if any, is not the body's

  // Why a callback stopped the transfer: a final status other than 200 (or a redirect),
  // or one of our own error numbers.
  bool stopped_at_headers = false;
  uint32_t own_error = 0;

  bool connected = false;
  clock_type::time_point last_activity = clock_type::now();
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<exchange_t*>(user);
  const size_t length = size * count;
  ex.last_activity = clock_type::now();
  std::string line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();

  if (starts_with_nocase(line, "HTTP/")) {
    // A new header block: the status is the number after the version, 0 without digits.
    ex.status = 0;
    ex.location.clear();
    ex.has_length = false;
    ex.has_transfer_encoding = false;
    const size_t blank = line.find(' ');
    if (blank != std::string::npos) {
      for (size_t i = blank + 1; i < line.size() && line[i] >= '0' && line[i] <= '9' && ex.status < 100000;
           ++i)
        ex.status = ex.status * 10 + (line[i] - '0');
    }
    return length;
  }
  if (line.empty()) {
    if (ex.status >= 100 && ex.status < 200) return length;  // an interim response
    ex.final_headers = true;
    if (ex.status != 200) {
      // The body of any other response is not read.
      ex.stopped_at_headers = true;
      return 0;
    }
    // A length beyond the cap ends the request before anything is read. One within it is
    // reserved whole, unless a transfer coding frames the body instead; the cap holds however
    // long the body turns out to be.
    if (ex.has_length && ex.content_length > max_body_size) {
      ex.own_error = error_not_enough_memory;
      return 0;
    }
    if (ex.has_length && !ex.has_transfer_encoding && !ex.body_out->reserve(ex.content_length)) {
      ex.own_error = error_not_enough_memory;
      return 0;
    }
    return length;
  }
  if (starts_with_nocase(line, "Content-Length:")) {
    const char* p = line.c_str() + std::strlen("Content-Length:");
    while (*p == ' ' || *p == '\t') ++p;
    uint64_t value = 0;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
      digits = true;
      value = value > (UINT64_MAX - 9) / 10 ? UINT64_MAX : value * 10 + uint64_t(*p - '0');
    }
    ex.has_length = digits;
    ex.content_length = value;
  } else if (starts_with_nocase(line, "Transfer-Encoding:")) {
    ex.has_transfer_encoding = true;
  } else if (starts_with_nocase(line, "Location:")) {
    size_t begin = std::strlen("Location:");
    while (begin < line.size() && (line[begin] == ' ' || line[begin] == '\t')) ++begin;
    ex.location = line.substr(begin);
    while (!ex.location.empty() && (ex.location.back() == ' ' || ex.location.back() == '\t'))
      ex.location.pop_back();
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<exchange_t*>(user);
  const size_t length = size * count;
  ex.last_activity = clock_type::now();
  if (!ex.body_out->append(data, length)) {
    ex.own_error = error_not_enough_memory;
    return 0;
  }
  return length;
}

size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<exchange_t*>(user);
  ex.last_activity = clock_type::now();
  const size_t n = std::min(size * count, ex.body_in->size() - ex.body_sent);
  std::memcpy(buffer, ex.body_in->data() + ex.body_sent, n);
  ex.body_sent += n;
  return n;
}

int on_seek(void* user, curl_off_t offset, int origin) {
  auto& ex = *static_cast<exchange_t*>(user);
  if (origin != SEEK_SET || offset < 0 || static_cast<uint64_t>(offset) > ex.body_in->size())
    return CURL_SEEKFUNC_CANTSEEK;
  ex.body_sent = static_cast<size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// Called once the connection stands (TLS included), just before the request goes out.
int on_connected(void* user, char*, char*, int, int) {
  auto& ex = *static_cast<exchange_t*>(user);
  ex.connected = true;
  ex.last_activity = clock_type::now();
  return CURL_PREREQFUNC_OK;
}

// libcurl makes its sockets without close-on-exec; a child process started meanwhile (the
// browser's helper processes are started by a library of their own) would hold the connection.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Owns the request's header list.
struct header_list_t {
  curl_slist* list = nullptr;
  ~header_list_t() { curl().slist_free_all(list); }
  void add(const std::string& line) {
    curl_slist* grown = curl().slist_append(list, line.c_str());
    if (!grown) throw http_error_t(error_not_enough_memory);
    list = grown;
  }
};

struct multi_t {
  CURLM* handle = curl().multi_init();
  CURL* easy = nullptr;
  ~multi_t() {
    if (easy) curl().multi_remove_handle(handle, easy);
    curl().multi_cleanup(handle);
  }
};

}  // namespace

bool session_t::set_timeouts(int resolve_ms, int connect_ms, int send_ms, int receive_ms) {
  if (resolve_ms < -1 || connect_ms < -1 || send_ms < -1 || receive_ms < -1) return false;
  m_resolve_ms = resolve_ms;
  m_connect_ms = connect_ms;
  m_send_ms = send_ms;
  m_receive_ms = receive_ms;
  return true;
}

struct client_t::impl {
  CURL* easy = nullptr;
  session_t session;
  cracked_url_t url;
  bool post = false;

  ~impl() {
    if (easy) curl().easy_cleanup(easy);
  }

  // One exchange with `target`; fills `ex` and returns libcurl's result.
  CURLcode exchange(const std::string& target, bool as_post, const curl_slist* headers,
                    const std::string& body, clock_type::time_point deadline, exchange_t& ex);
  std::vector<char> request(const std::map<std::wstring, std::wstring>& headers, const std::string& body);
};

CURLcode client_t::impl::exchange(const std::string& target, bool as_post, const curl_slist* headers,
                                  const std::string& body, clock_type::time_point deadline, exchange_t& ex) {
  curl().easy_reset(easy);
  curl().easy_setopt(easy, CURLOPT_URL, target.c_str());
  curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl().easy_setopt(easy, CURLOPT_USERAGENT, "A WinHTTP download Program/1.0");
  curl().easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!session.ca_file().empty()) curl().easy_setopt(easy, CURLOPT_CAINFO, session.ca_file().c_str());
  curl().easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

  // Resolving and connecting (with the TLS handshake) share libcurl's connect time-out.
  long connect_ms = clamp_timeout(session.connect_timeout());
  connect_ms = connect_ms == 0 ? LONG_MAX / 2 : connect_ms + clamp_timeout(session.resolve_timeout());
  curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, std::min<long>(connect_ms, INT_MAX));

  curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl().easy_setopt(easy, CURLOPT_HEADERDATA, &ex);
  curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl().easy_setopt(easy, CURLOPT_WRITEDATA, &ex);
  curl().easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl().easy_setopt(easy, CURLOPT_PREREQFUNCTION, on_connected);
  curl().easy_setopt(easy, CURLOPT_PREREQDATA, &ex);
  if (as_post || !body.empty()) {
    curl().easy_setopt(easy, CURLOPT_POST, 1L);
    curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl().easy_setopt(easy, CURLOPT_READFUNCTION, on_read);
    curl().easy_setopt(easy, CURLOPT_READDATA, &ex);
    curl().easy_setopt(easy, CURLOPT_SEEKFUNCTION, on_seek);
    curl().easy_setopt(easy, CURLOPT_SEEKDATA, &ex);
    if (!as_post) curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "GET");
  }

  multi_t multi;
  if (!multi.handle) throw http_error_t(error_not_enough_memory);
  if (curl().multi_add_handle(multi.handle, easy) != CURLM_OK) throw http_error_t(error_not_enough_memory);
  multi.easy = easy;

  // Drive the transfer, watching for the longest silence the send and receive time-outs
  // allow once the connection stands, and for the end of the whole request's time.
  for (;;) {
    int running = 0;
    if (curl().multi_perform(multi.handle, &running) != CURLM_OK) throw http_error_t(error_not_enough_memory);
    if (running == 0) break;
    int wait_ms = 100;
    const auto now = clock_type::now();
    if (now >= deadline) {
      ex.own_error = error_timeout;
      return CURLE_OPERATION_TIMEDOUT;
    }
    if (deadline != clock_type::time_point::max()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
      wait_ms = static_cast<int>(std::min<long long>(wait_ms, left));
    }
    if (ex.connected) {
      const bool sending = ex.body_sent < body.size();
      const int limit = sending ? session.send_timeout() : session.receive_timeout();
      if (limit > 0) {
        const auto silent =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - ex.last_activity).count();
        if (silent >= limit) {
          ex.own_error = error_timeout;
          return CURLE_OPERATION_TIMEDOUT;
        }
        wait_ms = static_cast<int>(std::min<long long>(wait_ms, limit - silent));
      }
    }
    int events = 0;
    if (curl().multi_poll(multi.handle, nullptr, 0, std::max(wait_ms, 1), &events) != CURLM_OK)
      throw http_error_t(error_not_enough_memory);
    // Bytes arrived (or the socket took more of the request): the silence ends here, not
    // only when a whole header line or part of the body has been handed over.
    if (events > 0) ex.last_activity = clock_type::now();
  }

  int queued = 0;
  while (CURLMsg* message = curl().multi_info_read(multi.handle, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result;
  }
  return CURLE_OK;
}

std::vector<char> client_t::impl::request(const std::map<std::wstring, std::wstring>& headers,
                                          const std::string& body) {
  header_list_t list;
  bool has_content_type = false;
  for (const auto& [name, value] : headers) {
    std::string name8, value8;
    if (!to_utf8(name, name8) || !to_utf8(value, value8)) throw http_error_t(87);
    if (strcasecmp(name8.c_str(), "Content-Type") == 0) has_content_type = true;
    list.add(name8 + ": " + value8);
  }
  // libcurl's own additions that the platform's stack does not send.
  list.add("Accept:");
  list.add("Expect:");
  if (!has_content_type) list.add("Content-Type:");

  std::string target = url.text;
  bool secure = url.secure;
  bool as_post = post;
  const std::string* payload = &body;
  static const std::string no_body;

  const clock_type::time_point deadline = request_deadline(session, clock_type::now());
  for (int redirects = 0;; ++redirects) {
    detail::body_buffer_t result(max_body_size);
    exchange_t ex;
    ex.body_out = &result;
    ex.body_in = payload;
    const CURLcode code = exchange(target, as_post, list.list, *payload, deadline, ex);

    if (ex.own_error != 0) throw http_error_t(ex.own_error);
    if (!ex.stopped_at_headers) {
      if (code != CURLE_OK) throw_curl_error(code);
      if (!ex.final_headers || ex.status != 200)
        throw http_error_t(http_status_t{static_cast<uint32_t>(ex.status)});
      try {
        return result.take();
      } catch (const std::bad_alloc&) {
        throw http_error_t(error_not_enough_memory);
      }
    }

    // A final status other than 200: follow a redirect where one is allowed, otherwise
    // report the status.
    if (!is_redirect(ex.status) || ex.location.empty())
      throw http_error_t(http_status_t{static_cast<uint32_t>(ex.status)});
    const std::string next = resolve_location(target, ex.location);
    const bool next_secure = starts_with_nocase(next, "https://");
    if (next.empty() || (!next_secure && !starts_with_nocase(next, "http://")))
      throw http_error_t(error_redirect_failed);
    if (secure && !next_secure) throw http_error_t(http_status_t{static_cast<uint32_t>(ex.status)});
    if (redirects == max_redirects) throw http_error_t(error_redirect_failed);

    // 303, and 301 or 302 after a POST, continue as a GET without a body.
    if (ex.status == 303 || ((ex.status == 301 || ex.status == 302) && as_post)) {
      as_post = false;
      payload = &no_body;
    }
    target = next;
    secure = next_secure;
  }
}

client_t::client_t(const std::wstring& url, int verb) : m_impl(std::make_unique<impl>()) {
  m_impl->easy = curl().easy_init();
  if (!m_impl->easy) throw http_error_t(error_not_enough_memory);
  m_impl->url = crack_url(url);
  m_impl->post = verb != 0;
}

client_t::~client_t() = default;

session_t& client_t::session_handle() {
  return m_impl->session;
}

std::vector<char> client_t::request(const std::map<std::wstring, std::wstring>& headers,
                                    const std::string& body) {
  return m_impl->request(headers, body);
}

}  // namespace http
