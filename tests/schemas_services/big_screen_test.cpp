// big_screen.proto: the big screen's ranking configuration and ranking lists.
#include <gtest/gtest.h>

#include "big_screen.pb.h"
#include "schema_check.h"

using schema_check::bytes;

// Nested messages are rows of their own under their full names, so an entry type such as
// big_screen.lol_rank.info stands next to the list that repeats it.
TEST(BigScreenSchema, MatchesTheSchemaFieldByField) {
  // The host macro has to expand to a string literal, because the compiler joins it to the text in
  // front of it. The paths appended below bring their own leading slash.
  const std::string venue = "http://" TOVIK_HOST_VENUE_API;
  // The enum is declared inside rank_config.info but is also the type of field 1 in the lol, ow
  // and pubg ranking entries. One constant keeps those references and the enum's own row at the
  // end of the table in step.
  const std::string rank_type = "big_screen.rank_config.info.type";
  // A field row gives number, label, type, name and default, with an empty string where none is
  // expected. The message rows are followed by the enum types with their numbers, which are not
  // contiguous: custom is 20, right after online with 9.
  schema_check::expect_file_matches({
      "big_screen.proto",
      "big_screen",
      {"common.proto"},
      {
          {"big_screen.rank_config",
           {{1, "optional", "uint32", "duration", ""},
            {2, "repeated", "big_screen.rank_config.info", "infos", ""},
            {10, "optional", "string", "url", venue + "/screen/index?"},
            {11, "optional", "uint32", "retry_times", "3"},
            {12, "optional", "remote_session_type", "session_type", "self_session"}}},
          {"big_screen.rank_config.info",
           {{1, "optional", rank_type, "type_info", ""},
            {2, "optional", "big_screen.rank_config.info.per_range", "per_range_info", ""},
            {3, "optional", "bool", "is_show", ""},
            {4, "optional", "string", "url", ""}}},
          {"big_screen.user_online_rank",
           {{1, "repeated", "big_screen.user_online_rank.info", "infos", ""},
            {10, "optional", "string", "url", venue + "/netbar/timelist?"},
            {11, "optional", "uint32", "retry_times", "3"},
            {12, "optional", "remote_session_type", "session_type", "self_session"}}},
          {"big_screen.user_online_rank.info",
           {{1, "optional", "string", "account", ""}, {2, "optional", "uint32", "online_hours", ""}}},
          {"big_screen.recharge_rewards_rank",
           {{1, "repeated", "big_screen.recharge_rewards_rank.info", "infos", ""}}},
          {"big_screen.recharge_rewards_rank.info",
           {{1, "optional", "string", "center_user_id", ""},
            {2, "optional", "string", "nick_name", ""},
            {3, "optional", "double", "money", ""}}},
          {"big_screen.lol_rank", {{1, "repeated", "big_screen.lol_rank.info", "infos", ""}}},
          {"big_screen.lol_rank.info",
           {{1, "optional", rank_type, "type", ""},
            {2, "optional", "string", "name", ""},
            {3, "optional", "string", "area", ""},
            {4, "optional", "uint32", "img_id", ""},
            {5, "optional", "uint32", "count", ""},
            {6, "optional", "bool", "is_online", ""}}},
          {"big_screen.ow_rank", {{1, "repeated", "big_screen.ow_rank.info", "infos", ""}}},
          {"big_screen.ow_rank.info",
           {{1, "optional", rank_type, "type", ""},
            {2, "optional", "string", "name", ""},
            {3, "optional", "uint32", "img_id", ""},
            {4, "optional", "uint32", "count", ""},
            {5, "optional", "bool", "is_online", ""}}},
          {"big_screen.pubg_rank", {{1, "repeated", "big_screen.pubg_rank.info", "infos", ""}}},
          {"big_screen.pubg_rank.info",
           {{1, "optional", rank_type, "type", ""},
            {2, "optional", "string", "name", ""},
            {3, "optional", "uint32", "count", ""},
            {4, "optional", "bool", "is_online", ""}}},
      },
      {{rank_type,
        {{"lol_god", 1},
         {"lol_kill", 2},
         {"lol_pentalkill", 3},
         {"lol_winning", 4},
         {"pubg_kill", 5},
         {"pubg_eat", 6},
         {"ow_winning", 7},
         {"recharge", 8},
         {"online", 9},
         {"custom", 20}}},
       {"big_screen.rank_config.info.per_range", {{"day", 1}, {"week", 2}, {"month", 3}}}},
  });
}

TEST(BigScreenSchema, RankingEntriesKeepTheirOrderAndEnumsAcrossAParse) {
  big_screen::rank_config cfg;
  cfg.set_duration(30);
  // The numbers are 20, 1 and 9, neither rising nor falling, so a list that came back sorted
  // either way would not match.
  const big_screen::rank_config_info_type kinds[] = {big_screen::rank_config_info::custom,
                                                     big_screen::rank_config_info::lol_god,
                                                     big_screen::rank_config_info::online};
  for (auto kind : kinds) {
    // add_infos() appends an entry that cfg owns and returns a pointer for filling it in, so
    // nothing has to be freed here.
    auto* info = cfg.add_infos();
    info->set_type_info(kind);
    // month is 3. The last entry, of kind online, therefore starts with 08 09 10 03, which the
    // byte comparison at the end expects.
    info->set_per_range_info(big_screen::rank_config_info::month);
    info->set_url("/r");
  }
  big_screen::rank_config back;
  // The checking parse can succeed because this schema has no required fields; rank_config and its
  // entries consist of optional and repeated ones.
  ASSERT_TRUE(back.ParseFromString(cfg.SerializePartialAsString()));
  // Fatal, since the loop and the reads below index entries 0 to 2 and must not run on a shorter
  // list.
  ASSERT_EQ(back.infos_size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(back.infos(i).type_info(), kinds[i]) << i;
  EXPECT_EQ(back.infos(0).url(), "/r");
  // Both the entry and the list have a field called url, number 4 in the entry and 10 in the list.
  // Setting it on the entries must leave the list's own unset and reading its default.
  EXPECT_FALSE(back.has_url());
  EXPECT_EQ(back.url(), "http://" TOVIK_HOST_VENUE_API "/screen/index?");
  // The entry's own url is not the list's: one entry's url bytes are 22 02 '/' 'r'.
  EXPECT_EQ(back.infos(2).SerializePartialAsString(), bytes({0x08, 0x09, 0x10, 0x03, 0x22, 0x02, '/', 'r'}));
}
