// The bridge library on its own (no toolkit, no display): script literals, text made valid for
// the page, the rule of which frames get the bridge, the URL filter, and the messages both
// processes speak.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/origin.h"
#include "bridge/script_text.h"
#include "bridge/url_filter.h"
#include "browser/wire_variant.h"

namespace bridge = tovik::bridge;
namespace wire = tovik::bridge::wire;

namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(ScriptLiteral, EveryLineTerminatorAndQuoteIsEscaped) {
  struct {
    std::string in, out;
  } cases[] = {
      {"plain text", "plain text"},
      {"it's", "it\\'s"},
      {"a\\b", "a\\\\b"},
      {"\\'", "\\\\\\'"},
      {"l1\nl2\r", "l1\\nl2\\r"},
      {"x\xE2\x80\xA8y\xE2\x80\xA9z", "x\\u2028y\\u2029z"},
      {"\xE2\x80\xA2 bullet", "\xE2\x80\xA2 bullet"},  // other characters stay
      {"</script>\"", "</script>\""},
      {std::string("nul\0tab\t", 8), "nul\\x00tab\\x09"},
      {"\xE2\x80", "\xE2\x80"},  // a cut sequence at the end is copied as it is
  };
  for (const auto& c : cases) EXPECT_EQ(bridge::js_escape(c.in), c.out) << c.in;
  EXPECT_EQ(bridge::build_call_script("set_localStorage", {"k'", "v\n"}), "set_localStorage('k\\'','v\\n')");
  EXPECT_EQ(bridge::build_call_script("f", {}), "f()");
}

TEST(ValidUtf8, IllFormedPartsBecomeOneReplacementEachAndZerosStay) {
  struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xE5\xB0\x8F\xF0\x9F\x98\x80", "\xE5\xB0\x8F\xF0\x9F\x98\x80"},  // 小 and an emoji stay
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"\xB4\xF2|", fffd + fffd + "|"},  // GBK bytes of a receipt: a stray continuation, a cut lead
      {"\xE5\xB0", fffd},                // a sequence cut at the end is one part
      {"\xE5\xB0"
       "x",
       fffd + "x"},                                     // the byte that breaks it is read again
      {"\xC0\x80", fffd + fffd},                        // no overlong zero
      {"\xED\xA0\x80", fffd + fffd + fffd},             // no surrogates
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // nothing beyond U+10FFFF
      {"\xF0\x9F\x98", fffd},
  };
  for (const auto& c : cases) EXPECT_EQ(bridge::valid_utf8(c.in), c.out) << c.in;
}

TEST(PageArguments, JsonTextsCarryEveryCharacter) {
  EXPECT_EQ(bridge::json_quote(std::string("a\0\"\\\n\x1F\xE2\x80\xA8\xFF", 10)),
            "\"a\\u0000\\\"\\\\\\u000a\\u001f\xE2\x80\xA8" + fffd + "\"");
  EXPECT_EQ(bridge::page_function_body("app.set", 2), "return app.set(JSON.parse(a0),JSON.parse(a1));");
  EXPECT_EQ(bridge::page_function_body("f", 0), "return f();");
  for (const char* good : {"f", "set_localStorage", "app.on_done", "$x.y1"})
    EXPECT_TRUE(bridge::is_js_path(good)) << good;
  for (const char* bad : {"", "1f", "a..b", ".a", "a.", "alert('x');f", "a b", "a-b"})
    EXPECT_FALSE(bridge::is_js_path(bad)) << bad;
  EXPECT_EQ(bridge::split_js_path("app.on_echo"), (std::vector<std::string>{"app", "on_echo"}));
  EXPECT_EQ(bridge::split_js_path("回调"), (std::vector<std::string>{"回调"}));
  EXPECT_TRUE(bridge::split_js_path("a..b").empty());
  EXPECT_TRUE(bridge::split_js_path("").empty());
  EXPECT_TRUE(bridge::split_js_path(std::string("f\0g", 3)).empty());
}

TEST(UrlOrigin, SchemeHostAndExplicitPortOnly) {
  struct {
    const char* url;
    const char* origin;
  } cases[] = {
      {"http://127.0.0.1:8080/html/console/dist/index.html#/", "http://127.0.0.1:8080"},
      {"HTTP://Example.COM/x", "http://example.com"},
      {"http://example.com:80/", "http://example.com"},
      {"https://example.com:443?q", "https://example.com"},
      {"https://example.com:8443", "https://example.com:8443"},
      {"http://user:pw@host:81/", "http://host:81"},
      {"http://127.0.0.1:8080@evil.example:81/", "http://evil.example:81"},
      {"http://evil.example\\@127.0.0.1:8080/", "http://evil.example"},
      {"http://[::1]:9000/a", "http://[::1]:9000"},
      {"http://host:8x/", ""},
      {"http://ho st/", ""},
      {"http://a:b:80/", ""},
      {"http://h\xC3\xA9st/", ""},  // browsers give such names in their ASCII form
      {"http://[::1/", ""},
      {"http://h%41/", ""},
      {"about:blank", ""},
      {"about:srcdoc", ""},
      {"data:text/html,<b>x</b>", ""},
      {"file:///etc/passwd", ""},
      {"http:///nohost", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(bridge::url_origin(c.url), c.origin) << c.url;
}

TEST(BridgeOrigin, OnlyFramesOfTheOriginWhoseTopIsOfItToo) {
  const std::string origin = "http://127.0.0.1:8080";
  const std::string page = origin + "/html/console/dist/index.html";
  struct {
    std::string frame, top;
    bool binds;
  } cases[] = {
      {page, page, true},
      {origin, origin, true},  // security origins as documents give them
      {origin + "/frame.html", page, true},
      {"null", origin, false},  // an opaque origin: a sandboxed frame
      {origin, "null", false},  // a frame under a sandboxed top page
      {"null", "null", false},
      {"HTTP://127.0.0.1:8080/x", page, true},
      {origin + "/frame.html", "http://127.0.0.2:8080/", false},  // a bridge frame in another page
      {"http://127.0.0.2:8080/", page, false},                    // another frame in a bridge page
      {"data:text/html,x", page, false},
      {"about:blank", page, false},
      {"http://localhost:8080/", "http://localhost:8080/", false},  // another name of the server
      {"http://127.0.0.1:8081/", "http://127.0.0.1:8081/", false},
      {"https://127.0.0.1:8080/", "https://127.0.0.1:8080/", false},
      {"http://127.0.0.1:8080@127.0.0.2:8080/", "http://127.0.0.1:8080@127.0.0.2:8080/", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bridge::may_bind(c.frame, c.top, origin), c.binds) << c.frame << " in " << c.top;
  EXPECT_FALSE(bridge::may_bind(page, page, ""));
}

TEST(UrlFilter, TheFirstRuleThatTakesAnAddressDecides) {
  const bridge::url_filter_t filter(
      {
          {true, "http://venue:8080/open"},  // an allowed path inside a refused origin
          {false, "http://venue:8080"},
          {false, "https://cdn.example/lib/"},
          {false, "data:"},
          {true, "nonsense"},  // no pattern: left out
      },
      true);
  EXPECT_EQ(filter.rules().size(), 4u);
  struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"http://venue:8080/open", true},
      {"http://venue:8080/open/a.png?x=1", true},
      {"http://venue:8080/open?x", true},
      {"http://venue:8080/opener", false},  // a path is taken whole, not as a text prefix
      {"http://venue:8080/", false},
      {"HTTP://VENUE:8080/x", false},              // scheme and host in any case
      {"http://venue:8080@evil.example/x", true},  // the user part names no host
      {"http://venue:8080.evil.example/x", true},  // nor does a longer host
      {"http://venue:8081/x", true},               // another port is another origin
      {"http://venue/x", true},
      {"https://cdn.example/lib", false},
      {"https://cdn.example/lib/x.js", false},
      {"https://cdn.example/library.js", true},
      {"https://cdn.example:443/lib/x.js", false},  // the default port is the origin's
      {"data:text/html,<p>", false},
      {"DATA:image/png;base64,", false},
      {"blob:http://venue:8080/1", true},
      {"about:blank", true},
  };
  for (const auto& c : cases) EXPECT_EQ(filter.allows(c.url), c.allowed) << c.url;

  // Refusing everything but one server.
  const bridge::url_filter_t only({{true, "http://venue:8080"}}, false);
  EXPECT_TRUE(only.allows("http://venue:8080/a"));
  EXPECT_FALSE(only.allows("http://venue:80/a"));
  EXPECT_FALSE(only.allows("about:blank"));
  EXPECT_TRUE(only);

  // No filter allows everything.
  EXPECT_FALSE(bridge::url_filter_t());
  EXPECT_FALSE(bridge::url_filter_t(nullptr));
  EXPECT_TRUE(bridge::url_filter_t().allows("anything"));

  for (const char* bad :
       {"", ":", "1x:", "http://", "http://h/a?q", "http://h/a#f", "http://h\\a", "ftp://h"})
    EXPECT_FALSE(bridge::url_filter_t::valid_pattern(bad)) << bad;
}

TEST(Wire, MessagesCarryEveryByteAndHaveTheirDeclaredTypes) {
  wire::page_call_t call;
  call.page_id = 0xFFFFFFFF00000001ull;
  call.frame_id = 0x8000000000000002ull;  // all 64 bits of the frame id
  call.kind = "echo";
  call.param = std::string("a\0b\xFF\xD0\xA1", 6);
  call.callback = "app.on_echo";
  GVariant* encoded = g_variant_ref_sink(wire::encode_page_call(call));
  EXPECT_STREQ(g_variant_get_type_string(encoded), wire::page_call_type);
  auto decoded = wire::decode_page_call(encoded);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->page_id, call.page_id);
  EXPECT_EQ(decoded->frame_id, call.frame_id);
  EXPECT_EQ(decoded->kind, call.kind);
  EXPECT_EQ(decoded->param, call.param);
  EXPECT_EQ(decoded->callback, call.callback);
  EXPECT_FALSE(wire::decode_page_call_reply(encoded));  // another shape is no reply
  g_variant_unref(encoded);

  GVariant* reply = g_variant_ref_sink(wire::encode_page_call_reply({true, std::string("r\0s", 3)}));
  EXPECT_STREQ(g_variant_get_type_string(reply), wire::page_call_reply_type);
  auto back = wire::decode_page_call_reply(reply);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->answered);
  EXPECT_EQ(back->result, std::string("r\0s", 3));
  g_variant_unref(reply);

  GVariant* text = g_variant_ref_sink(wire::encode_text(std::string("v\0\xFF", 3)));
  for (const char* type : {wire::visit_dom_type, wire::visit_dom_reply_type, wire::bridge_origin_type}) {
    EXPECT_STREQ(g_variant_get_type_string(text), type);
    EXPECT_EQ(wire::decode_text(text, type).value_or("none"), std::string("v\0\xFF", 3));
  }
  g_variant_unref(text);

  // The shapes the earlier layout used are refused, never misread.
  GVariant* old = g_variant_ref_sink(g_variant_new("(ttsss)", guint64{1}, guint64{2}, "f", "p", "c"));
  EXPECT_FALSE(wire::decode_page_call(old));
  g_variant_unref(old);
  EXPECT_FALSE(wire::decode_page_call(nullptr));
  EXPECT_FALSE(wire::decode_text(nullptr, wire::visit_dom_type));

  // The URL filter and the start data arrive as they were set.
  const bridge::url_filter_t filter({{false, "http://a:1/p"}, {true, "data:"}}, false);
  GVariant* start = g_variant_ref_sink(wire::encode_start({std::string("o\0", 2), filter}));
  EXPECT_STREQ(g_variant_get_type_string(start), wire::start_type);
  auto started = wire::decode_start(start);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->bridge_origin, std::string("o\0", 2));
  EXPECT_FALSE(started->filter.otherwise());
  ASSERT_EQ(started->filter.rules().size(), 2u);
  EXPECT_FALSE(started->filter.rules()[0].allow);
  EXPECT_EQ(started->filter.rules()[0].pattern, "http://a:1/p");
  EXPECT_TRUE(started->filter.rules()[1].allow);
  EXPECT_FALSE(wire::decode_url_filter(start));
  g_variant_unref(start);
  GVariant* sent = g_variant_ref_sink(wire::encode_url_filter(filter));
  EXPECT_STREQ(g_variant_get_type_string(sent), wire::url_filter_type);
  EXPECT_FALSE(wire::decode_url_filter(sent)->allows("http://other/"));
  g_variant_unref(sent);
  // The start data of the earlier layout (the origin alone) is refused.
  GVariant* earlier = g_variant_ref_sink(wire::encode_text("http://o"));
  EXPECT_FALSE(wire::decode_start(earlier));
  g_variant_unref(earlier);
}

}  // namespace
