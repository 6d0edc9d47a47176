// What the receipt page's script receives and how its calls are read.
#include <gtest/gtest.h>

#include "print/page_script.h"

using namespace tovik::print;

// A byte that is not GBK is replaced; the rest of the receipt is kept.
TEST(PrintPageScript, ContentReachesThePageAsTextUpToTheFirstZeroByte) {
  const struct {
    std::string gbk;
    std::string utf8;
  } cases[] = {
      {"abc", "abc"}, {std::string("abc\0def", 7), "abc"}, {std::string("\0abc", 4), ""},
      {"", ""},       {"\xD0\xA1\xC6\xB1 1", "小票 1"},    {"\xD0\xA1\xC6\xB1\xFF 1", "小票\uFFFD 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_for_page(c.gbk), c.utf8) << c.gbk;
}

TEST(PrintPageScript, ContentIsAStringLiteralOrNull) {
  const std::string with_text = external_script("a'b\\c\n</script>", "http://127.0.0.1:14401");
  EXPECT_NE(with_text.find("var content = 'a\\'b\\\\c\\n</script>';"), std::string::npos) << with_text;
  EXPECT_NE(external_script("", "http://127.0.0.1:14401").find("var content = null;"), std::string::npos);
}

TEST(PrintPageScript, OnlyTheTopFrameOfTheReceiptPagesOriginGetsTheInterface) {
  EXPECT_EQ(page_origin("http://192.168.1.10:14401/html/console/html/print.html"),
            "http://192.168.1.10:14401");
  EXPECT_EQ(page_origin("HTTP://Host:80/x"), "http://host");
  EXPECT_EQ(page_origin(""), "");
  EXPECT_EQ(page_origin("file:///tmp/print.html"), "");
  // Both scripts stop at once in any other frame, and in a frame of another security origin
  // (an opaque one is "null"); the origin is a literal of its own.
  const std::string origin_check = "if (self.origin !== 'http://h:1\\'x' || window.top !== window) return;";
  for (const auto& script : {external_script("c", "http://h:1'x"), relay_script("http://h:1'x")})
    EXPECT_NE(script.find(origin_check), std::string::npos) << script;
  // Calls travel as DOM events to the relay, which alone sees the message handler.
  EXPECT_NE(relay_script("http://h").find("window.webkit.messageHandlers.tovik_print"), std::string::npos);
  EXPECT_EQ(external_script("c", "http://h").find("messageHandlers"), std::string::npos);
}

TEST(PrintPageScript, PageCallsAndEvents) {
  EXPECT_EQ(parse_page_call("get_print_content").kind, page_call_t::get_print_content);
  const page_call_t process = parse_page_call("process_http_data:7");
  EXPECT_EQ(process.kind, page_call_t::process_http_data);
  EXPECT_EQ(process.event, "7");
  EXPECT_EQ(parse_page_call("process_http_data:").event, "");
  EXPECT_EQ(parse_page_call("get_print_content ").kind, page_call_t::unknown);
  EXPECT_EQ(parse_page_call("").kind, page_call_t::unknown);

  const struct {
    const char* event;
    int code;
  } events[] = {{"1", 1},  {"6", 6}, {"7", k_close_event_code}, {"8", 0}, {"0", 0}, {"", 0},
                {"07", 0}, {" 7", 0}};
  for (const auto& e : events) EXPECT_EQ(event_code(e.event), e.code) << e.event;
}
