// The console's page windows under the test run's X display, against the stand-ins, driven
// by the stand-in venue's pages (testbed/web/site/html/console/dist).
#include <gtk/gtk.h>
#include <json/json.h>

#include <algorithm>

#include "bridge/script_text.h"
#include "console/constants.h"
#include "console/data.h"
#include "pages_fixture.h"

using namespace console_pages_test;
using namespace std::chrono_literals;
namespace pf = tovik::platform;

namespace {

const char* const k_session_keys[] = {"bar_http", "machine_name", "ip",
                                      "app_ver",  "netbar_info",  "login_http_bar_info"};

}  // namespace

TEST_F(console_pages, TheCachePageGetsTheSixValuesInOrderThenTheHomePageLoads) {
  // The hidden cache view holds the blank page, the main window the home page.
  auto cache = m_bridge->web().client().find_browser(tovik::k_hide_view);
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->url(), page_url("blank.html"));
  EXPECT_FALSE(pf::is_visible(m_main->cache_view()->window()));
  EXPECT_EQ(m_bridge->bridge_origin(), web_base());

  EXPECT_EQ(page_value(tovik::k_main_view, "localStorage.getItem('console_arrivals')"),
            "bar_http,machine_name,ip,app_ver,netbar_info,login_http_bar_info");
  for (const char* key : k_session_keys) {
    std::string expected = m_context->data()->page_value(key).second;
    expected.erase(std::remove(expected.begin(), expected.end(), '\n'), expected.end());
    const std::string stored =
        page_value(tovik::k_main_view, std::string("JSON.stringify(localStorage.getItem('") + key + "'))");
    Json::Value value;
    ASSERT_TRUE(Json::Reader().parse(stored, value)) << stored;
    EXPECT_EQ(value.asString(), tovik::bridge::valid_utf8(expected)) << key;
  }
  // The hostile texts arrived whole.
  const std::string venue =
      page_value(tovik::k_main_view, "JSON.parse(localStorage.getItem('netbar_info')).netbar_name");
  EXPECT_EQ(venue, k_venue_name);
  EXPECT_EQ(page_value(tovik::k_main_view, "JSON.parse(localStorage.getItem('login_http_bar_info')).opt_pwd"),
            k_password);
  // A value written with line feeds arrives without them, every other character kept.
  m_bridge->set_local_storage("probe'\\", "a\nb'c\\\r\u2028</script>");
  EXPECT_EQ(page_value(tovik::k_hide_view, "JSON.stringify(localStorage.getItem('probe\\'\\\\'))"),
            "\"ab'c\\\\\\r\u2028</script>\"");
}
