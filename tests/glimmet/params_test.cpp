// glimmet's command line: items and values, the window size, which addresses are shown, and
// what of the command line may reach the log.
#include <gtest/gtest.h>

#include <sstream>

#include "framework/logger/write_log.h"
#include "framework/util/util.h"
#include "glimmet/params.h"

namespace gm = tovik::glimmet;

TEST(GlimmetParams, ItemsKeysAndValues) {
  const struct {
    const char* argument;
    const char* url;
    const char* app_name;
    const char* svr_info;
    bool self_adaption;
  } cases[] = {
      {"title=T|url=http://10.0.0.1:8080/a.html|app_name=N|svr_info=10.0.0.1:8080|self_adaption=true",
       "http://10.0.0.1:8080/a.html", "N", "10.0.0.1:8080", true},
      {"", "", "", "", false},
      // A value keeps every '=' after its key: addresses with a query survive whole.
      {"url=http://h/p.html?a=1&b=2&c==3|app_name=x=y", "http://h/p.html?a=1&b=2&c==3", "x=y", "", false},
      {"url=http://h/p.html?token=", "http://h/p.html?token=", "", "", false},
      // Items without '=' or without a value are ignored; an earlier value stays.
      {"url=A|url=|url", "A", "", "", false},
      {"url", "", "", "", false},
      {"=A|url==B", "=B", "", "", false},
      // The last of repeated keys wins; keys are exact.
      {"url=A|url=B", "B", "", "", false},
      {"URL=A| url=B|url =C|Url=D", "", "", "", false},
      // Empty items and a trailing '|' change nothing.
      {"||app_name=N||svr_info=S|", "", "N", "S", false},
      {"self_adaption=TRUE", "", "", "", false},
      {"self_adaption=true ", "", "", "", false},
      // '|' always ends an item, even inside an address.
      {"url=http://h/p?a=1|b=2", "http://h/p?a=1", "", "", false},
  };
  for (const auto& c : cases) {
    const gm::ovla_params_t p = gm::parse_ovla_params(c.argument);
    EXPECT_EQ(p.url, c.url) << c.argument;
    EXPECT_EQ(p.app_name, c.app_name) << c.argument;
    EXPECT_EQ(p.svr_info, c.svr_info) << c.argument;
    EXPECT_EQ(p.self_adaption, c.self_adaption) << c.argument;
  }
  EXPECT_EQ(gm::parse_ovla_params("title=中文 标题|url=x").title, "中文 标题");
}

TEST(GlimmetParams, WidthAndHeightAreReadEachOnItsOwnAndHeldToTheBounds) {
  const struct {
    const char* argument;
    int width, height;
  } cases[] = {
      {"", 522, 364},
      {"width=800|height=600", 800, 600},
      {"height=600|width=800", 800, 600},  // by key, not by position
      {"width=  +640px|height=480.9", 640, 480},
      // One that cannot be read keeps its default; the other is still read.
      {"width=abc|height=600", 522, 600},
      {"width=800|height=abc", 800, 364},
      {"width=|height= ", 522, 364},
      // Numbers are held to 100 .. 4096.
      {"width=99|height=100", 100, 100},
      {"width=0|height=-600", 100, 100},
      {"width=4096|height=4097", 4096, 4096},
      {"width=2147483647|height=-2147483648", 4096, 100},
      // Beyond what an int holds: the bound on that side.
      {"width=99999999999|height=-99999999999", 4096, 100},
      {"width= -99999999999|height=99999999999x", 100, 4096},
  };
  for (const auto& c : cases) {
    const gm::ovla_params_t p = gm::parse_ovla_params(c.argument);
    EXPECT_EQ(p.width, c.width) << c.argument;
    EXPECT_EQ(p.height, c.height) << c.argument;
  }
}

TEST(GlimmetParams, OnlyWebAddressesAreShownOrOpened) {
  const struct {
    const char* url;
    bool web;
  } cases[] = {
      {"http://10.0.0.1:8080/html/x.html?a=1", true},
      {"https://example.test/", true},
      {"HTTP://Example.Test", true},
      {"http://user:pw@example.test/", true},
      {"", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"about:blank", false},
      {"ftp://example.test/", false},
      {"http:/example.test", false},
      {"http://", false},
      {" http://example.test/", false},
      {"-http://example.test/", false},
      {"--help", false},
      {"http://exa mple.test/", false},
      {"/usr/bin/xterm", false},
  };
  for (const auto& c : cases) EXPECT_EQ(gm::is_web_address(c.url), c.web) << c.url;
}

TEST(GlimmetParams, TheLoggedCommandLineHoldsNoCredentials) {
  const struct {
    const char* argument;
    const char* logged;
  } cases[] = {
      {"title=T|url=http://h:80/p.html?a=1|svr_info=h:80|width=800",
       "title=T|url=http://h:80/p.html?a=1|svr_info=h:80|width=800"},
      {"url=http://h/p.html?netbar_id=7&netbar_token=s3cret&x=1|app_name=N",
       "url=http://h/p.html?netbar_id=7&netbar_token=***&x=1|app_name=N"},
      // The query's last value ends at the item's end, not at the next blank.
      {"url=http://h/p?token=s3cret|svr_info=10.0.0.1:80", "url=http://h/p?token=***|svr_info=10.0.0.1:80"},
      {"password=s3cret|pwd=s3cret|url=x", "password=***|pwd=***|url=x"},
      {"url=https://admin:s3cret@h/p|title=user:name@x", "url=https://admin:***@h/p|title=user:name@x"},
      {"url=http://user@h/p?Token=s3cret", "url=http://user@h/p?Token=***"},
      {"title=the password=s3cret here", "title=the password=*** here"},
  };
  for (const auto& c : cases) EXPECT_EQ(gm::masked_argument(c.argument).utf8(), c.logged) << c.argument;
  // A log line shows the masked argument in GBK, the code page of every line.
  std::ostringstream line;
  format_log(line, "app input params[%s]", gm::masked_argument("title=测试窗口|url=http://h/?token=秘密"));
  EXPECT_EQ(line.str(), to_gbk_text("app input params[title=测试窗口|url=http://h/?token=***]"));
}

TEST(GlimmetParams, TheWindowIsCentredOnTheScreen) {
  using tovik::platform::rect_t;
  EXPECT_EQ(gm::centred_rect(rect_t{0, 0, 1280, 1024}, 800, 600), (rect_t{240, 212, 800, 600}));
  EXPECT_EQ(gm::centred_rect(rect_t{0, 0, 1280, 1024}, 521, 363), (rect_t{379, 330, 521, 363}));
  EXPECT_EQ(gm::centred_rect(rect_t{0, 30, 1920, 1050}, 522, 364), (rect_t{699, 373, 522, 364}));
  // Larger than the screen: the same rule, toward zero.
  EXPECT_EQ(gm::centred_rect(rect_t{0, 0, 1280, 1024}, 4096, 1025), (rect_t{-1408, 0, 4096, 1025}));
}
