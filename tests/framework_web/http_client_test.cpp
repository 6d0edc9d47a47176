// http::client_t against the stand-in web servers of testbed/web over loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "framework/http/client.h"
#include "standin.h"

namespace {

using testbed::standin_t;
using testbed::widen;

const std::string k_timed_out = "Win32 Error(12002) The request has timed out.";
const std::string k_no_memory =
    "Win32 Error(8) Not enough memory was available to complete the requested operation.";
const std::string k_cannot_connect = "Win32 Error(12029) Returned if connection to the server failed.";
const std::string k_too_long =
    "Win32 Error(122) The size, in bytes, of the buffer supplied to a function was insufficient to contain "
    "the "
    "returned data. For more information, see the specific function.";

// The text of the http_error_t that fn throws, or "no error: <body>" when it throws none.
template <typename Fn>
std::string error_of(Fn fn) {
  try {
    const std::vector<char> body = fn();
    return "no error: " + std::string(body.begin(), body.end());
  } catch (const http::http_error_t& e) {
    return e.what();
  }
}

std::string text_of(const std::vector<char>& body) {
  return std::string(body.begin(), body.end());
}

// The stand-in's "/pattern/N" body: 8-byte little-endian words counting up from 0, so that a
// piece lost, doubled or moved anywhere shows.
std::vector<char> pattern(size_t size) {
  std::vector<char> bytes(size);
  for (size_t p = 0; p < size; ++p) bytes[p] = static_cast<char>((p / 8) >> (8 * (p % 8)));
  return bytes;
}

std::vector<char> get(const std::string& url, int timeout_ms = 5000, const std::string& ca_file = "") {
  http::client_t client(widen(url), 0);
  client.session_handle().set_timeouts(timeout_ms, timeout_ms, timeout_ms, timeout_ms);
  if (!ca_file.empty()) client.session_handle().set_ca_file(ca_file);
  return client.request({}, "");
}

class http_client : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = std::make_unique<testbed::temp_dir_t>();
    s_record = s_dir->path() + "/requests.jsonl";
    s_cases = std::make_unique<standin_t>("http_cases.py", std::vector<std::string>{"--record", s_record});
  }
  static void TearDownTestSuite() {
    s_cases.reset();
    s_dir.reset();
  }
  static std::string url(const std::string& path) { return s_cases->base_url() + path; }

  // The JSON lines the stand-in recorded for requests whose target starts with prefix.
  static std::vector<std::string> recorded(const std::string& prefix) {
    std::vector<std::string> hits;
    for (const auto& line : testbed::read_lines(s_record))
      if (line.find("\"target\": \"" + prefix) != std::string::npos) hits.push_back(line);
    return hits;
  }

  static std::unique_ptr<testbed::temp_dir_t> s_dir;
  static std::string s_record;
  static std::unique_ptr<standin_t> s_cases;
};
std::unique_ptr<testbed::temp_dir_t> http_client::s_dir;
std::string http_client::s_record;
std::unique_ptr<standin_t> http_client::s_cases;

TEST_F(http_client, returns_the_whole_body_of_a_200_response) {
  EXPECT_EQ(text_of(get(url("/ok"))), "hello, client");
  EXPECT_TRUE(get(url("/empty")).empty());
  EXPECT_EQ(text_of(get(url("/chunked"))), "first second third");

  const std::vector<char> bytes = get(url("/bytes/300000"));
  ASSERT_EQ(bytes.size(), 300000u);
  for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(static_cast<unsigned char>(bytes[i]), i & 0xff) << i;
}

// Bodies large enough to be grown and copied in several steps, in every framing: with a length,
// chunked, ended by the connection's close, and chunked with a length far shorter than the body.
TEST_F(http_client, bodies_arrive_whole_in_every_framing) {
  const size_t sizes[] = {0, 1, 65536, (size_t(3) << 20) + 12345};
  for (const char* framing : {"length", "chunked", "close", "short-length"}) {
    for (size_t size : sizes) {
      const std::string path = "/pattern/" + std::to_string(size) + "?framing=" + framing;
      const std::vector<char> body = get(url(path));
      EXPECT_EQ(body.size(), size) << path;
      EXPECT_TRUE(body == pattern(size)) << path;
    }
  }
}

// The server announces a length and then sends nothing: one beyond the cap is refused at once,
// before any of the body, where waiting for it would end in the time-out.
TEST_F(http_client, a_length_beyond_the_cap_is_refused_before_the_body) {
  const struct {
    uint64_t length;
    std::string text;
  } cases[] = {
      {http::max_body_size + 1, k_no_memory},
      {uint64_t(600) << 20, k_no_memory},
      {http::max_body_size, k_timed_out},  // the cap itself is taken: the body is waited for
  };
  for (const auto& c : cases) {
    http::client_t client(widen(url("/claims/" + std::to_string(c.length))), 0);
    client.session_handle().set_timeouts(5000, 5000, 500, 500);
    EXPECT_EQ(error_of([&] { return client.request({}, ""); }), c.text) << c.length;
  }
}

TEST_F(http_client, any_other_final_status_is_an_error_with_its_status_line) {
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {"/status/404", "404 Not Found"},
      // The body is announced but never sent: reading it would end in a time-out.
      {"/status/404?stall=1", "404 Not Found"},
      {"/status/418", ""},
      {"/status/500", "500 Internal Server Error"},
      {"/status/204", "204 No Content"},
      {"/status/304", "304 Not Modified"},
      {"/status/302", "302 Found"},  // a redirect without a Location
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { return get(url(c.path), 3000); }), c.text) << c.path;

  try {
    get(url("/status/503"));
    FAIL() << "no error";
  } catch (const std::exception& e) {  // callers catch it as a standard exception
    EXPECT_STREQ(e.what(), "503 Service Unavailable");
  }
}

TEST_F(http_client, sends_user_agent_headers_in_order_and_the_query_unchanged) {
  http::client_t client(widen(url("/echo?a=1&b=%3d%20x&random=42")), 0);
  const std::string echo = text_of(client.request(
      {{L"Content-type", L"application/x-www-form-urlencoded"}, {L"X-Second", L"two"}, {L"A-First", L"one"}},
      ""));
  EXPECT_NE(echo.find("\"method\": \"GET\""), std::string::npos) << echo;
  EXPECT_NE(echo.find("\"target\": \"/echo?a=1&b=%3d%20x&random=42\""), std::string::npos) << echo;
  EXPECT_NE(echo.find("[\"User-Agent\", \"A WinHTTP download Program/1.0\"]"), std::string::npos) << echo;
  // The map's order: A-First, Content-type, X-Second.
  const size_t a = echo.find("A-First"), c = echo.find("Content-type"), x = echo.find("X-Second");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(c, std::string::npos);
  ASSERT_NE(x, std::string::npos);
  EXPECT_LT(a, c);
  EXPECT_LT(c, x);
  // Nothing asks for a compressed body, and no Accept line is added.
  EXPECT_EQ(echo.find("Accept"), std::string::npos) << echo;

  http::client_t post(widen(url("/echo")), 1);
  const std::string posted = text_of(post.request({}, "name=value&x=1"));
  EXPECT_NE(posted.find("\"method\": \"POST\""), std::string::npos) << posted;
  EXPECT_NE(posted.find("\"body\": \"name=value&x=1\""), std::string::npos) << posted;
}

TEST_F(http_client, transport_failures_carry_their_error_numbers) {
  const struct {
    std::string url;
    std::string text;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(testbed::closed_port()) + "/", k_cannot_connect},
      {"http://nonexistent.invalid/", "Win32 Error(12007) The server name cannot be resolved."},
      {url("/garbage"), "Win32 Error(12152) The server response cannot be parsed."},
      {url("/hang-up"), "Win32 Error(12152) The server response cannot be parsed."},
      {url("/short-body"),
       "Win32 Error(12030) The connection with the server has been reset or terminated, or an incompatible "
       "SSL "
       "protocol was encountered. For example, WinHTTP version 5.1 does not support SSL2 unless the client "
       "specifically enables it."},
      // A terabyte announced: refused before anything is reserved or read.
      {url("/claims-huge"),
       "Win32 Error(8) Not enough memory was available to complete the requested operation."},
  };
  for (const auto& c : cases) {
    // A generous resolve time-out: a machine whose name server does not answer still ends in
    // "not resolved", not in a time-out.
    http::client_t client(widen(c.url), 0);
    client.session_handle().set_timeouts(30000, 5000, 5000, 5000);
    EXPECT_EQ(error_of([&] { return client.request({}, ""); }), c.text) << c.url;
  }
}

TEST_F(http_client, receive_time_out_bounds_each_wait_not_the_whole_transfer) {
  using namespace std::chrono;
  const auto start = steady_clock::now();
  EXPECT_EQ(error_of([&] { return get(url("/stall"), 1000); }), k_timed_out);
  const auto waited = duration_cast<milliseconds>(steady_clock::now() - start).count();
  EXPECT_GE(waited, 950);
  EXPECT_LT(waited, 10000);

  // Twelve pieces 200 ms apart take longer than the time-out, but no single wait does.
  EXPECT_EQ(text_of(get(url("/trickle/12/200"), 2000)), std::string(12, 't'));
}

TEST_F(http_client, receive_time_out_counts_from_the_last_byte_of_the_head) {
  // Status line and headers one byte every 80 ms: each line takes longer than the receive
  // time-out, but bytes keep coming (and the whole head, 4.5 s, fits the sum of the four).
  const auto head = [&](const std::string& path) {
    http::client_t client(widen(url(path)), 0);
    client.session_handle().set_timeouts(5000, 5000, 800, 800);
    return client.request({}, "");
  };
  EXPECT_EQ(error_of([&] { return head("/trickle-head/80"); }), "no error: arrived");
  // The same head stopping in the middle of a header: the silence is what times out.
  EXPECT_EQ(error_of([&] { return head("/trickle-head/80?silent=1"); }), k_timed_out);
}

// One byte just inside the receive time-out, again and again: no wait is too long, but the
// whole request ends with the time-out error once the sum of the four time-outs has passed.
TEST_F(http_client, the_sum_of_the_time_outs_bounds_the_whole_request) {
  using namespace std::chrono;
  const int each_ms = 300;
  const auto bound = milliseconds(4 * each_ms);
  for (const char* path : {"/trickle/60/250", "/trickle-head/250"}) {
    const auto start = steady_clock::now();
    EXPECT_EQ(error_of([&] { return get(url(path), each_ms); }), k_timed_out) << path;
    EXPECT_LT(steady_clock::now() - start, bound + seconds(2)) << path << ": the trickle held the call";
  }
}

TEST_F(http_client, url_is_checked_when_the_client_is_made) {
  const std::string host_1024(1024, 'h');
  const std::string host_1023(1023, 'h');
  const std::string path_1024 = "/ok?" + std::string(1020, 'p');
  const struct {
    std::string url;
    std::string text;
  } cases[] = {
      {"ftp://127.0.0.1/file",
       "Win32 Error(12006) The URL specified a scheme other than 'http:' or 'https:'."},
      {"no scheme at all", "Win32 Error(12006) The URL specified a scheme other than 'http:' or 'https:'."},
      {"http:/missing-slash", "Win32 Error(12005) The URL is not valid."},
      {"http:///path-only", "Win32 Error(12005) The URL is not valid."},
      {"http://127.0.0.1:99999/", "Win32 Error(12005) The URL is not valid."},
      {"http://" + host_1024 + "/", k_too_long},
      {"http://" + host_1024 + ":80/", k_too_long},
      {"http://127.0.0.1" + path_1024, k_too_long},
  };
  for (const auto& c : cases) {
    std::string text = "no error";
    try {
      http::client_t client(widen(c.url), 0);
    } catch (const http::http_error_t& e) {
      text = e.what();
    }
    EXPECT_EQ(text, c.text) << c.url.substr(0, 60);
  }
  // At the limits themselves the client is made, and the full path with its query is sent.
  EXPECT_NO_THROW(http::client_t(widen("http://" + host_1023 + "/"), 0));
  const std::string path_1023 = "/ok?" + std::string(1019, 'p');
  EXPECT_EQ(text_of(get(url(path_1023))), "hello, client");
  EXPECT_EQ(recorded(path_1023).size(), 1u);
}

TEST_F(http_client, follows_at_most_ten_redirects) {
  EXPECT_EQ(text_of(get(url("/redirect/10"))), "arrived");
  EXPECT_EQ(
      error_of([&] { return get(url("/redirect/11")); }),
      "Win32 Error(12156) The redirection failed, because the scheme changed or because more redirects were "
      "met than are followed.");
  EXPECT_EQ(error_of([&] { return get(url("/redirect-to?code=302&url=ftp://127.0.0.1/x")); }).substr(0, 19),
            "Win32 Error(12156) ");

  // A 303 turns a POST into a GET without body; a 307 repeats the POST with its body.
  http::client_t see_other(widen(url("/redirect-to?code=303&url=/echo%3fafter=303")), 1);
  const std::string after_303 = text_of(see_other.request({}, "payload"));
  EXPECT_NE(after_303.find("\"method\": \"GET\""), std::string::npos) << after_303;
  EXPECT_NE(after_303.find("\"body\": \"\""), std::string::npos) << after_303;
  http::client_t temporary(widen(url("/redirect-to?code=307&url=/echo%3fafter=307")), 1);
  const std::string after_307 = text_of(temporary.request({}, "payload"));
  EXPECT_NE(after_307.find("\"method\": \"POST\""), std::string::npos) << after_307;
  EXPECT_NE(after_307.find("\"body\": \"payload\""), std::string::npos) << after_307;
}

class https_client : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = std::make_unique<testbed::temp_dir_t>();
    testbed::run_python("import runpy, sys\nsys.argv = ['make_certs.py', '" + s_dir->path() +
                        "']\nrunpy.run_path('" TOVIK_TESTBED_WEB_DIR
                        "/make_certs.py', run_name='__main__')\n");
    s_secure = std::make_unique<standin_t>(
        "http_cases.py", std::vector<std::string>{"--cert", s_dir->path() + "/server.pem", "--key",
                                                  s_dir->path() + "/server.key"});
    s_plain = std::make_unique<standin_t>("http_cases.py");
  }
  static void TearDownTestSuite() {
    s_secure.reset();
    s_plain.reset();
    s_dir.reset();
  }
  static std::string ca() { return s_dir->path() + "/ca.pem"; }

  static std::unique_ptr<testbed::temp_dir_t> s_dir;
  static std::unique_ptr<standin_t> s_secure;
  static std::unique_ptr<standin_t> s_plain;
};
std::unique_ptr<testbed::temp_dir_t> https_client::s_dir;
std::unique_ptr<standin_t> https_client::s_secure;
std::unique_ptr<standin_t> https_client::s_plain;

TEST_F(https_client, verifies_the_server_against_the_given_authority) {
  EXPECT_EQ(text_of(get(s_secure->base_url(true) + "/ok", 5000, ca())), "hello, client");
  EXPECT_EQ(text_of(get("https://localhost:" + std::to_string(s_secure->port()) + "/ok", 5000, ca())),
            "hello, client");
  // Without the authority the certificate is not trusted.
  EXPECT_EQ(error_of([&] { return get(s_secure->base_url(true) + "/ok"); }).substr(0, 19),
            "Win32 Error(12175) ");
  // Plain http to the TLS port, and TLS to the plain port, both fail.
  EXPECT_NE(error_of([&] { return get(s_secure->base_url(false) + "/ok"); }).substr(0, 12), "no error: he");
  EXPECT_EQ(error_of([&] { return get(s_plain->base_url(true) + "/ok", 5000, ca()); }).substr(0, 19),
            "Win32 Error(12175) ");
}

TEST_F(https_client, never_follows_a_redirect_from_https_to_http) {
  const std::string to_plain = s_plain->base_url() + "/ok";
  EXPECT_EQ(error_of([&] {
              return get(s_secure->base_url(true) + "/redirect-to?code=302&url=" + to_plain, 5000, ca());
            }),
            "302 Found");
  // The other way round is followed.
  const std::string to_secure = s_secure->base_url(true) + "/ok";
  EXPECT_EQ(text_of(get(s_plain->base_url() + "/redirect-to?code=301&url=" + to_secure, 5000, ca())),
            "hello, client");
}

TEST(http_error, texts_of_numbers_and_statuses) {
  EXPECT_STREQ(http::http_error_t(12002u).what(), k_timed_out.c_str());
  EXPECT_STREQ(
      http::http_error_t(12044u).what(),
      "Win32 Error(12044) Returned by WinHttpReceiveResponse when the server requests client authentication");
  EXPECT_STREQ(http::http_error_t(12003u).what(), "Win32 Error(12003) : ");
  EXPECT_STREQ(http::http_error_t(12003u, "some library text").what(),
               "Win32 Error(12003) : some library text");
  EXPECT_EQ(http::http_error_t(12002u).code(), 12002u);
  EXPECT_STREQ(http::http_error_t(http::http_status_t{414}).what(), "414 Request URI Too Large");
  EXPECT_STREQ(http::http_error_t(http::http_status_t{1}).what(),
               "The response's status line was malformed.");
  EXPECT_STREQ(http::http_error_t(http::http_status_t{306}).what(), "");
  // Copies keep text and code.
  const http::http_error_t original(122u);
  const http::http_error_t copy = original;
  EXPECT_STREQ(copy.what(), k_too_long.c_str());
  EXPECT_EQ(copy.code(), 122u);
}

TEST(http_session, time_outs_below_minus_one_are_refused) {
  http::client_t client(L"http://127.0.0.1/", 0);
  EXPECT_FALSE(client.session_handle().set_timeouts(-2, 1, 1, 1));
  EXPECT_EQ(client.session_handle().connect_timeout(), 60000);
  EXPECT_TRUE(client.session_handle().set_timeouts(-1, 0, 3000, 4000));
  EXPECT_EQ(client.session_handle().receive_timeout(), 4000);
}

}  // namespace
