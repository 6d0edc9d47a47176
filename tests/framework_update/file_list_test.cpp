/*
 * Checks how names in an update list become paths in the program folder and how the list's XML
 * becomes entries. The first test covers the name rule by itself; the others run whole documents
 * through parse_file_list. Bad input has three outcomes: a refused name is set aside while the
 * other entries stay, a malformed document gives an empty list with a parse error, and a bad
 * number throws.
 */
#include "framework/update/file_list.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A name must begin with "%root%" in lower case, followed by a slash of either kind; backslashes
// come out as forward slashes. Empty, "." and ".." parts are refused even where the path would end
// up inside the folder, as with "%root%/./x". "UpdateTemp" is refused as the first part but
// allowed deeper down.
TEST(update_names, stay_inside_the_program_directory) {
  struct {
    const char* name;
    const char* relative;  // "" when refused
  } cases[] = {
      {"%root%\\console", "console"},
      {"%root%/skin/lang.json", "skin/lang.json"},
      {"%root%\\skin\\consoleskin.zip", "skin/consoleskin.zip"},
      {"%root%/a/b\\c", "a/b/c"},
      {"%root%/UpdateTemp", ""},  // the download folder of the run
      {"%root%\\UpdateTemp\\0", ""},
      {"%root%/data/UpdateTemp", "data/UpdateTemp"},
      {"%root%/..", ""},
      {"%root%/../outside.txt", ""},
      {"%root%\\..\\outside.txt", ""},
      {"%root%/a/../../outside.txt", ""},
      {"%root%/./x", ""},
      {"%root%//etc/passwd", ""},
      {"%root%/a//b", ""},
      {"%root%/a/", ""},
      {"%root%/", ""},
      {"%root%", ""},
      {"%root%x", ""},
      {"%root%/C:/x", ""},
      {"%ROOT%/x", ""},
      {"%system%\\x.dll", ""},
      {"%program%\\x", ""},
      {"prefix%root%/x", ""},
      {"/etc/passwd", ""},
      {"console", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(update_relative_path(c.name), c.relative) << c.name;
}

TEST(file_list, reads_entries_in_document_order) {
  // The header declares gbk while the last name holds UTF-8 bytes, which must come through
  // unchanged.
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"gbk\"?>\n"
      "<filelist>\n"
      "  <file name=\"%root%\\console\" url=\"console/console\" crc=\"DEADBEEF\" time=\"5f\" del=\"0\" "
      "ver=\"1.0.3.7\"/>\n"
      "  <file name=\"%root%/skin/lang.json\" url=\"console/lang.json\" crc=\"0xdeadbeef\" del=\"1\"/>\n"
      "  <other name=\"%root%/ignored\"/>\n"
      "  <file name=\"%root%/../escape\" url=\"x\" crc=\"1\"/>\n"
      "  <file name=\"%root%/\xE4\xB8\xAD.txt\"/>\n"
      "</filelist>\n";
  file_list_t list = parse_file_list(body, "http://h:1/", "/opt/p/");
  // Of four file elements three become entries and one is refused; the "other" element counts as
  // neither.
  ASSERT_EQ(list.entries.size(), 3u);
  EXPECT_EQ(list.entries[0].name, "%root%\\console");
  EXPECT_EQ(list.entries[0].local_path, "/opt/p/console");
  EXPECT_EQ(list.entries[0].url, "http://h:1/console/console");
  // The number is hexadecimal with or without "0x": this value and the second entry's "0xdeadbeef"
  // are equal.
  EXPECT_EQ(list.entries[0].crc, 0xDEADBEEFu);
  EXPECT_EQ(list.entries[0].time, 0x5fu);
  EXPECT_FALSE(list.entries[0].del);
  EXPECT_EQ(list.entries[0].ver, "1.0.3.7");
  EXPECT_EQ(list.entries[1].local_path, "/opt/p/skin/lang.json");
  EXPECT_EQ(list.entries[1].crc, 0xDEADBEEFu);
  EXPECT_TRUE(list.entries[1].del);
  // Missing attributes read as empty: the base address itself, crc 0.
  EXPECT_EQ(list.entries[2].local_path, "/opt/p/\xE4\xB8\xAD.txt");
  EXPECT_EQ(list.entries[2].url, "http://h:1/");
  EXPECT_EQ(list.entries[2].crc, 0u);
  EXPECT_EQ(list.refused, std::vector<std::string>{"%root%/../escape"});
}

TEST(file_list, malformed_documents_give_an_empty_list) {
  // Three of these bodies hold a complete file element before or beside the fault, and still no
  // entry may come out.
  for (const char* body : {"", "not xml", "<filelist><file name=\"%root%/a\" crc=\"1\">",
                           "<list><file name=\"%root%/a\" crc=\"1\"/></list>",
                           "<filelist><file name=\"%root%/a\" crc=\"1\"/></filelist><filelist/>"}) {
    file_list_t list = parse_file_list(body, "http://h/", "/opt/p/");
    EXPECT_TRUE(list.entries.empty()) << body;
  }
}

TEST(file_list, a_body_that_is_no_xml_says_why) {
  const struct {
    const char* body;
    const char* error;  // "" for a well-formed body (or none at all)
  } cases[] = {
      {"", ""},
      {"not xml", "No document element found"},
      {"<filelist><file name=\"%root%/a\" crc=\"1\">", "Start-end tags mismatch"},
      {"<filelist><file name=\"%root%/a\"/></list>", "Start-end tags mismatch"},
      {"<filelist><file name=\"%root%/a\" crc=\"1\"/></filelist><filelist/>", "more than one root element"},
      {"<list><file name=\"%root%/a\" crc=\"1\"/></list>", ""},
      {"<filelist><file name=\"%root%/a\" crc=\"1\"/></filelist>", ""},
  };
  // A wrong root element is well-formed XML, so it leaves parse_error empty although the list has
  // no entries.
  for (const auto& c : cases)
    EXPECT_EQ(parse_file_list(c.body, "http://h/", "/opt/p/").parse_error, c.error) << c.body;
}

TEST(file_list, a_number_without_hexadecimal_digits_fails_the_whole_list) {
  // Left without its closing tag so that each case can append a second, faulty entry after a valid
  // one.
  const std::string ok = "<filelist><file name=\"%root%/a\" crc=\"1\"/>";
  try {
    parse_file_list(ok + "<file name=\"%root%/b\" crc=\"g1\"/></filelist>", "", "/opt/p/");
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "invalid stoul argument");
  }
  // Nine digits, 0x100000000, is one more than 32 bits can hold.
  EXPECT_THROW(parse_file_list(ok + "<file name=\"%root%/b\" crc=\"100000000\"/></filelist>", "", "/opt/p/"),
               std::out_of_range);
}

}  // namespace
