// plugin.proto: the list of centre plug-ins.
#include <gtest/gtest.h>

#include "plugin.pb.h"
#include "schema_check.h"

using schema_check::bytes;

// The url default contains TOVIK_HOST_VENUE_API, joined in by the preprocessor, so the test and
// the schema must be built with the same value.
TEST(PluginSchema, MatchesTheSchemaFieldByField) {
  schema_check::expect_file_matches({
      "plugin.proto",
      "plugin",
      {"common.proto"},
      {
          {"plugin.center_plugin",
           {{1, "repeated", "plugin.center_plugin.info", "infos", ""},
            {20, "optional", "string", "url", "http://" TOVIK_HOST_VENUE_API "/CenterPlugin/list?"},
            {21, "optional", "uint32", "retry_times", "3"},
            {22, "optional", "remote_session_type", "session_type", "self_session"}}},
          {"plugin.center_plugin.info",
           {{1, "optional", "string", "name", ""},
            {2, "optional", "string", "run_path", ""},
            {3, "optional", "plugin.center_plugin.info.file_type", "file_type_info", ""},
            {4, "optional", "string", "url", ""},
            {5, "optional", "uint32", "crc", ""},
            {6, "optional", "uint32", "delay_munites", ""}}},
      },
      {{"plugin.center_plugin.info.file_type", {{"normal", 1}, {"zip", 2}}}},
  });
}

TEST(PluginSchema, EntryUrlIsIndependentOfTheListUrl) {
  plugin::center_plugin list;
  plugin::center_plugin_info* entry = list.add_infos();
  entry->set_url("u");
  entry->set_file_type_info(plugin::center_plugin_info::zip);
  // The largest uint32 needs five varint bytes, FF FF FF FF 0F.
  entry->set_crc(0xFFFFFFFFu);
  EXPECT_FALSE(list.has_url());
  EXPECT_EQ(list.url(), "http://" TOVIK_HOST_VENUE_API "/CenterPlugin/list?");
  // The entry length 0x0B is 2 bytes for the type, 3 for the url and 6 for the crc. They come out
  // as fields 3, 4 and 5 although the url was set first. The list's own url is only a default and
  // is not written.
  EXPECT_EQ(list.SerializePartialAsString(),
            bytes({0x0A, 0x0B, 0x18, 0x02, 0x22, 0x01, 'u', 0x28, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
}
