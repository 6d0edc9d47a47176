#include "framework/logger/write_log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

template <typename... Args>
std::string fmt(const char* f, const Args&... args) {
  std::ostringstream out;
  format_log(out, f, args...);
  return out.str();
}

TEST(FormatLog, Placeholders) {
  EXPECT_EQ(fmt("last_netbarid=%d,cur_netbarid=%d", 12, 15), "last_netbarid=12,cur_netbarid=15");
  EXPECT_EQ(fmt("[interface=%s][params=%s]", "pop_wnd", std::string()), "[interface=pop_wnd][params=]");
  EXPECT_EQ(fmt("100%% of %s", "x"), "100% of x");
  EXPECT_EQ(fmt("%%", 1), "%");            // takes no argument even when one is left
  EXPECT_EQ(fmt("%04d|", 7), "74d|");      // widths and flags are text
  EXPECT_EQ(fmt("end %", 3, 4), "end 3");  // a final '%' takes one argument and ends
  EXPECT_EQ(fmt("%s", "a", "b"), "a");     // unused arguments are ignored
  EXPECT_EQ(fmt("%x", 255), "255");        // every placeholder writes with operator<<
  EXPECT_EQ(fmt("no placeholder"), "no placeholder");
}

TEST(FormatLog, UTF8TextIsWrittenInGbkAndOtherTextAsItIs) {
  const std::string gbk_title = "\xb2\xe2\xca\xd4\xb4\xb0\xbf\xda";  // 测试窗口 in GBK
  const struct {
    std::string utf8;
    std::string written;
  } cases[] = {
      {"测试窗口", gbk_title},
      {"ascii|key=value", "ascii|key=value"},
      {"", ""},
      {"a\xff b", "a? b"},             // a byte that starts no UTF-8 sequence
      {"拒绝😀", "\xbe\xdc\xbe\xf8?"},  // a character GBK has no form for
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmt("title[%s]", logger::utf8_text(c.utf8)), "title[" + c.written + "]") << c.utf8;
  }
  // GBK text (what the core server sends, or a text converted already) is written byte for
  // byte: never converted a second time.
  EXPECT_EQ(fmt("%s|%s", gbk_title, logger::utf8_text("测试窗口")), gbk_title + "|" + gbk_title);
}

TEST(FormatLog, MissingArgumentThrowsAfterWritingWhatCameBefore) {
  for (const char* f : {"[interface=%s][params=%s]", "x %"}) {
    std::ostringstream out;
    try {
      if (std::string(f) == "x %")
        format_log(out, f);
      else
        format_log(out, f, "pop_wnd");
      ADD_FAILURE() << f;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "invalid format string: missing arguments");
    }
    if (std::string(f) != "x %") {
      EXPECT_EQ(out.str(), "[interface=pop_wnd][params=");
    }
  }
}

TEST(WriteLog, CallsTheLogFunctionOnceOrNotAtAll) {
  std::vector<std::pair<logger::level_t, std::string>> got;
  logger::log_fn_t log = [&](logger::level_t l, const std::string& t) { got.emplace_back(l, t); };
  write_log(log, logger::error, "connector[%s] error[%s]", "console connector", "refused");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, logger::error);
  EXPECT_EQ(got[0].second, "connector[console connector] error[refused]");
  EXPECT_THROW(write_log(log, logger::info, "%s %s", "one"), std::runtime_error);
  EXPECT_EQ(got.size(), 1u);
}

TEST(WriteLog, LogFunctionFiltersLowLevelsUnlessDebug) {
  for (bool debug : {false, true}) {
    logger::logger lg(debug);
    std::vector<std::string> lines;
    lg.add_sink([&](const std::string& l) { lines.push_back(l); });
    auto log = logger::make_log_function(lg);
    for (auto level : {logger::trace, logger::debug, logger::info, logger::error}) write_log(log, level, "x");
    EXPECT_EQ(lines.size(), debug ? 4u : 2u);
  }
}

TEST(WriteLog, LogsLevelTellsWhetherALineWouldGoAnywhere) {
  EXPECT_FALSE(logger::logs_level(logger::log_fn_t(), logger::error));
  // Any function but the level filter decides for itself, so every level may go somewhere.
  const logger::log_fn_t own = [](logger::level_t, const std::string&) {};
  EXPECT_TRUE(logger::logs_level(own, logger::trace));
  for (bool debug : {false, true}) {
    logger::logger lg(debug);
    const auto log = logger::make_log_function(lg);
    EXPECT_EQ(logger::logs_level(log, logger::trace), debug);
    EXPECT_EQ(logger::logs_level(log, logger::debug), debug);
    EXPECT_TRUE(logger::logs_level(log, logger::info));
    EXPECT_TRUE(logger::logs_level(log, logger::error));
  }
}

}  // namespace
