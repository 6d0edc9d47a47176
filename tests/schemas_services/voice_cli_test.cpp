// voice_cli.proto: the voice client's commands, music items, volume and local configuration.
#include <gtest/gtest.h>

#include "schema_check.h"
#include "voice_cli.pb.h"

using schema_check::bytes;

namespace {

// Builds the two-field layout shared by seven command messages in the table below. A field added
// to just one of them needs its rows written out in the table, since extending this list would
// change what is expected of the other six.
std::vector<schema_check::expected_field> music_command() {
  // A row reads number, label, type, name and default; message and enum types are given by full
  // name.
  return {{1, "optional", "voice_cli.music_info", "info", ""},
          {10, "optional", "remote_session_type", "session_type", "voice_session"}};
}

}  // namespace

TEST(VoiceCliSchema, MatchesTheSchemaFieldByField) {
  // The state default matters to readers: an unset voice_svr_state reads as disconnect (2), where
  // proto2 without a declared default would give the first value, normal (1).
  schema_check::expect_file_matches({
      "voice_cli.proto",
      "voice_cli",
      {"common.proto"},
      {
          {"voice_cli.voice_cmd",
           {{1, "optional", "voice_cli.voice_cmd.cmd_type", "cmd", ""},
            {2, "optional", "string", "voice_json", ""},
            {10, "optional", "remote_session_type", "session_type", "voice_session"},
            {11, "optional", "voice_cli.voice_cmd.voice_broadcast_type", "broadcast_type", ""}}},
          {"voice_cli.server_conn_status",
           {{1, "optional", "voice_cli.server_conn_status.state_type", "voice_svr_state", "disconnect"}}},
          {"voice_cli.music_info",
           {{1, "optional", "string", "mid", ""},
            {2, "optional", "int64", "time", ""},
            {3, "optional", "string", "machine_num", ""},
            {4, "optional", "string", "song_name", ""},
            {5, "optional", "string", "singer", ""},
            {6, "optional", "string", "song_link", ""},
            {7, "optional", "uint32", "song_duration", ""},
            {8, "optional", "string", "center_user_id", ""},
            {9, "optional", "string", "center_user_token", ""},
            {10, "optional", "string", "ip", ""}}},
          {"voice_cli.add_music_to_playlist", music_command()},
          {"voice_cli.del_music_from_playlist", music_command()},
          {"voice_cli.pause_music", music_command()},
          {"voice_cli.resume_music", music_command()},
          {"voice_cli.play_music", music_command()},
          {"voice_cli.stop_music", music_command()},
          {"voice_cli.play_music_complete", music_command()},
          {"voice_cli.music_volume",
           {{1, "optional", "uint32", "volume", ""},
            {10, "optional", "remote_session_type", "session_type", "voice_session"}}},
          {"voice_cli.soundcard",
           {{1, "optional", "uint32", "id", ""},
            {2, "optional", "bytes", "name", ""},
            {3, "optional", "bytes", "remark", ""},
            {4, "optional", "uint32", "map_index", ""}}},
          {"voice_cli.local_cfg",
           {{1, "optional", "uint32", "select_id", ""},
            {2, "repeated", "voice_cli.soundcard", "sound_card", ""},
            {3, "optional", "uint32", "call_net_amdin", ""},
            {4, "optional", "uint32", "system_broadcast", ""},
            {5, "optional", "uint32", "goods", ""},
            {6, "optional", "uint32", "music", ""},
            {7, "optional", "uint32", "allnight_vol", ""}}},
          {"voice_cli.third_player_info",
           {{1, "optional", "string", "pro_name", ""},
            {2, "optional", "string", "pro_desc", ""},
            {3, "optional", "uint32", "pro_id", ""},
            {4, "optional", "float", "vol", ""}}},
      },
      {{"voice_cli.voice_cmd.cmd_type", {{"timning", 0}, {"common", 1}, {"calladmin", 2}}},
       {"voice_cli.voice_cmd.voice_broadcast_type",
        {{"call_netadmin", 1}, {"sys_broadcast", 2}, {"goods", 3}}},
       {"voice_cli.server_conn_status.state_type", {{"normal", 1}, {"disconnect", 2}}}},
  });
}

TEST(VoiceCliSchema, UnsetMusicItemReadsTheSharedDefaultAndWriteAccessMakesItsOwn) {
  voice_cli::play_music msg;
  // Compares addresses, not contents, because a separate empty item would have the same field
  // values.
  EXPECT_EQ(&msg.info(), &voice_cli::music_info::default_instance());
  msg.mutable_info()->set_song_name("song");
  EXPECT_NE(&msg.info(), &voice_cli::music_info::default_instance());
  // Had the write landed in the shared instance, other messages with an unset item would read
  // "song" too.
  EXPECT_EQ(voice_cli::music_info::default_instance().song_name(), "");
  // 0x0A is field 1, length-delimited (1 << 3 | 2), holding 6 bytes; inside, 0x22 is field 4 (4 <<
  // 3 | 2) with 4 bytes of text. The session type is absent because a default that was not set is
  // not written.
  EXPECT_EQ(msg.SerializePartialAsString(), bytes({0x0A, 0x06, 0x22, 0x04, 's', 'o', 'n', 'g'}));
  msg.Clear();
  EXPECT_FALSE(msg.has_info());
  EXPECT_EQ(msg.SerializePartialAsString(), "");
}

TEST(VoiceCliSchema, SoundCardsKeepTheirOrderAndRawNameBytes) {
  // 0xFF cannot occur in UTF-8, and the 0x00 at index 5 would cut the value short if it were
  // handled as a C string.
  const std::string not_utf8 = bytes({0xC9, 0xF9, 0xBF, 0xA8, 0xFF, 0x00, 0x80});
  voice_cli::local_cfg cfg;
  cfg.set_call_net_amdin(4);
  // The ids are deliberately unsorted: if the cards came back sorted, index 0 would hold 1 instead
  // of 3.
  for (unsigned id : {3u, 1u, 2u}) {
    voice_cli::soundcard* card = cfg.add_sound_card();
    card->set_id(id);
    // The id suffix makes each name distinct, so a name attached to the wrong card shows up.
    card->set_name(not_utf8 + std::to_string(id));
  }
  voice_cli::local_cfg back;
  // Stops the test on failure, as does the size check, because the indexed reads below need three
  // cards.
  ASSERT_TRUE(back.ParseFromString(cfg.SerializePartialAsString()));
  ASSERT_EQ(back.sound_card_size(), 3);
  EXPECT_EQ(back.sound_card(0).id(), 3u);
  EXPECT_EQ(back.sound_card(2).id(), 2u);
  EXPECT_EQ(back.sound_card(1).name(), not_utf8 + "1");
  EXPECT_EQ(back.call_net_amdin(), 4u);
}
