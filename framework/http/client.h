#pragma once
// http::client_t makes one synchronous HTTP or HTTPS request and returns the whole response
// body, or throws http::http_error_t. A client is made for one URL, used for one request and
// then destroyed; it does no retrying, no caching and no decoding of the body.
//
//   http::client_t client(L"http://host:port/path?query", 0);   // 0: GET, 1: POST
//   client.session_handle().set_timeouts(3000, 3000, 3000, 3000);
//   std::vector<char> body = client.request({{L"Content-type", L"..."}}, "");
//
// Every failure is an http_error_t whose what() is one of the error-number texts
// ("Win32 Error(12002) The request has timed out.") or a status line ("404 Not Found").

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace http {

// Error numbers the client reports (the rest of the table is in error_text.cpp).
enum error_number_t : uint32_t {
  error_not_enough_memory = 8,
  error_insufficient_buffer = 122,
  error_timeout = 12002,
  error_internal = 12004,
  error_invalid_url = 12005,
  error_unrecognized_scheme = 12006,
  error_name_not_resolved = 12007,
  error_cannot_connect = 12029,
  error_connection_error = 12030,
  error_invalid_server_response = 12152,
  error_redirect_failed = 12156,
  error_secure_failure = 12175,
};

// An HTTP status number, to build the error for a response whose status is not 200.
struct http_status_t {
  uint32_t value;
};

class http_error_t : public std::exception {
 public:
  // The error for a failed call: "Win32 Error(N) " + the table's description, or
  // "Win32 Error(N) : " when N has no entry (there is no system message catalogue here).
  explicit http_error_t(uint32_t error_number);
  // An error number without a table entry together with the transport's own words for it:
  // "Win32 Error(N) : " + system_text.
  http_error_t(uint32_t error_number, const std::string& system_text);
  // The error for a status other than 200: the status line from the status table, or an
  // empty text for a status the table lacks. code() holds the status.
  explicit http_error_t(http_status_t status);

  const char* what() const noexcept override { return m_text.c_str(); }
  uint32_t code() const noexcept { return m_code; }

 private:
  std::string m_text;
  uint32_t m_code = 0;
};

// The description of an error number, or nullptr when the table has no entry.
const char* error_description(uint32_t error_number);
// The status line of an HTTP status, or nullptr when the table has no entry.
const char* status_line(uint32_t status);

// The settings a caller may change between constructing a client and its request.
class session_t {
 public:
  // Time-outs in milliseconds, as for the platform's HTTP stack: resolving the host name,
  // connecting, and the longest silence while the request is sent or the response received
  // (counted from the last byte that went out or came in). 0 or -1 waits
  // without limit. The whole request, redirects included, ends with the time-out error once
  // the sum of the four has passed (resolve without a limit counts nothing; with connect,
  // send or receive without a limit, the whole has none either). Returns false (and changes
  // nothing) for a value below -1.
  // Defaults: resolve without limit, connect 60,000, send 30,000, receive 30,000.
  bool set_timeouts(int resolve_ms, int connect_ms, int send_ms, int receive_ms);

  // An extra file of trusted certification authorities (PEM) for https, used in place of the
  // system's store; for servers with a certificate of the venue's own authority.
  void set_ca_file(const std::string& path) { m_ca_file = path; }

  int resolve_timeout() const { return m_resolve_ms; }
  int connect_timeout() const { return m_connect_ms; }
  int send_timeout() const { return m_send_ms; }
  int receive_timeout() const { return m_receive_ms; }
  const std::string& ca_file() const { return m_ca_file; }

 private:
  int m_resolve_ms = 0;
  int m_connect_ms = 60000;
  int m_send_ms = 30000;
  int m_receive_ms = 30000;
  std::string m_ca_file;
};

class client_t {
 public:
  // Opens the session and takes the URL apart. Throws http_error_t: 12006 for a scheme other
  // than http and https, 12005 for a URL that is not valid, 122 for a host or a path with
  // query longer than 1,023 characters. Any non-zero verb means POST.
  client_t(const std::wstring& url, int verb);
  ~client_t();
  client_t(const client_t&) = delete;
  client_t& operator=(const client_t&) = delete;

  session_t& session_handle();

  // Sends the request (each header as "name: value", in the map's order) and returns the
  // body of a 200 response. Redirects are followed (at most 10; never from https to http,
  // whose redirect response is then reported as its status). Throws http_error_t on any
  // failure and for every final status other than 200, whose body is not read.
  // The body is held about once on its way: read into a vector reserved from its
  // Content-Length, or, without one, grown without copies and copied once into a vector of
  // its size at the end; that vector is what is returned.
  std::vector<char> request(const std::map<std::wstring, std::wstring>& headers, const std::string& body);

 private:
  struct impl;
  std::unique_ptr<impl> m_impl;
};

// The most a response body may hold: a larger one, or a larger Content-Length, fails with
// error 8 (a Content-Length at once, before anything of the body is read).
constexpr uint64_t max_body_size = uint64_t(512) << 20;
// The most redirects followed for one request.
constexpr int max_redirects = 10;

}  // namespace http
