// voice.proto: voice broadcasts and the voice and music configuration.
#include <gtest/gtest.h>

#include "schema_check.h"
#include "voice.pb.h"

using schema_check::bytes;

// Compares the generated schema with a hand-kept table, so a change to a field, default or enum
// value in the schema has to be repeated here.
TEST(VoiceSchema, MatchesTheSchemaFieldByField) {
  const std::string venue = "http://" TOVIK_HOST_VENUE_API;
  // Numbers are part of the wire format, so gaps stay as they are: basic_config goes from 17 to
  // 20. The object field is a plain uint32 although the call_object enum is listed, so the
  // generated setter takes a number and not an enum value.
  schema_check::expect_file_matches({
      "voice.proto",
      "voice",
      {"common.proto"},
      {
          {"voice.basic_config",
           {{1, "optional", "uint64", "start_time", ""},
            {2, "optional", "uint64", "stop_time", ""},
            {3, "optional", "bool", "enable_allnight", ""},
            {4, "optional", "uint32", "volume", ""},
            {5, "optional", "bool", "enable_timing", ""},
            {6, "optional", "voice.basic_config.offline_voice_state", "offline_voice", ""},
            {7, "optional", "string", "voice_dub", ""},
            {8, "optional", "voice.basic_config.computer_num_state", "computer_num", ""},
            {9, "optional", "uint32", "duration_seconds", ""},
            {10, "optional", "uint32", "once_call_times", ""},
            {11, "optional", "string", "hot_key", ""},
            {12, "optional", "bool", "call_admin_enable", ""},
            {13, "optional", "uint32", "beep_tone", ""},
            {14, "optional", "uint32", "object", ""},
            {15, "optional", "uint32", "offline_broadcast_times", ""},
            {16, "optional", "uint32", "offline_duration", ""},
            {17, "optional", "string", "other_process_name", ""},
            {20, "optional", "string", "url", venue + "/voice/config?"},
            {21, "optional", "remote_session_type", "session_type", "voice_session"},
            {22, "optional", "uint32", "retry_times", "3"}}},
          {"voice.info",
           {{1, "required", "uint32", "id", ""},
            {2, "required", "string", "name", ""},
            {3, "required", "bool", "is_normal", ""},
            {4, "repeated", "string", "times", ""},
            {5, "optional", "string", "bgm", ""},
            {6, "optional", "string", "pre_bgm", ""},
            {7, "optional", "voice.info.announcer_type", "announcer", ""},
            {8, "optional", "string", "content", ""},
            {9, "optional", "bool", "is_system", ""},
            {10, "optional", "voice.info.broadcast_time_type", "time_type", ""},
            {11, "repeated", "voice.info.frequence_info_type", "frequence_info", ""}}},
          {"voice.info.frequence_info_type",
           {{1, "optional", "int64", "start_time", ""},
            {2, "optional", "int64", "stop_time", ""},
            {3, "optional", "uint32", "interval_munites", ""}}},
          {"voice.broadcasts",
           {{1, "repeated", "voice.info", "infos", ""},
            {2, "optional", "string", "url", venue + "/voice/list?"},
            {3, "optional", "remote_session_type", "session_type", "voice_session"},
            {4, "optional", "uint32", "retry_times", "3"}}},
          {"voice.broadcast_voice",
           {{1, "optional", "string", "content", ""},
            {2, "optional", "remote_session_type", "session_type", "voice_session"}}},
          {"voice.music_basic_config",
           {{1, "optional", "bool", "enable", ""},
            {2, "optional", "int64", "start_time", ""},
            {3, "optional", "int64", "end_time", ""},
            {4, "optional", "uint32", "single_limit", ""},
            {5, "optional", "bool", "is_broadcast", ""},
            {6, "optional", "uint32", "volume", ""},
            {7, "optional", "uint32", "integral", ""},
            {8, "optional", "int64", "radio_start_time", ""},
            {9, "optional", "int64", "radio_end_time", ""},
            {10, "optional", "string", "url", venue + "/onlinevod/config?"},
            {11, "optional", "remote_session_type", "session_type", "voice_session"},
            {12, "optional", "uint32", "retry_times", "3"}}},
      },
      {{"voice.basic_config.offline_voice_state", {{"clean", 1}, {"farewell", 2}, {"none", 3}}},
       {"voice.basic_config.computer_num_state", {{"only_computer_num", 1}, {"area_computer_num", 2}}},
       {"voice.basic_config.call_object", {{"admin", 1}, {"cleaner", 2}, {"waiter", 4}}},
       {"voice.info.announcer_type", {{"xiaoyu", 0}, {"xiaoyan", 1}}},
       {"voice.info.broadcast_time_type", {{"set", 1}, {"frequence", 2}}}},
  });
}

// Sends one entry through serialize and parse, checks both repeated fields by position, then
// compares the bytes of the two lists.
TEST(VoiceSchema, BroadcastEntriesKeepTimesAndFrequenciesInOrder) {
  voice::broadcasts list;
  // The list owns the entry, so the pointer is only for filling it in and must not be deleted.
  voice::info* entry = list.add_infos();
  // id, name and is_normal are the required fields of voice.info. Leaving one out would still
  // serialize, since the partial call skips that check, but ParseFromString below would return
  // false.
  entry->set_id(9);
  entry->set_name("closing");
  entry->set_is_normal(true);
  entry->add_times("08:00");
  entry->add_times("20:00");
  entry->set_time_type(voice::info::frequence);
  // The negative start proves the sign survives: an int64 field writes -5 as a ten-byte varint,
  // while 600 takes two bytes. Placing -5 first also fixes an order that can be checked by index.
  for (int64_t start : {-5, 600}) {
    auto* f = entry->add_frequence_info();
    // stop_time stays unset, so it is left out of the bytes and is still unset after parsing.
    f->set_start_time(start);
    f->set_interval_munites(15);
  }
  voice::broadcasts back;
  // A failed parse ends the test here, before anything is read from a partly filled list.
  ASSERT_TRUE(back.ParseFromString(list.SerializePartialAsString()));
  ASSERT_EQ(back.infos_size(), 1);
  // Refers into back, so back must stay alive and unchanged while got is in use.
  const voice::info& got = back.infos(0);
  // The size is asserted before indexing, because reading times(1) from a shorter list would be
  // out of range.
  ASSERT_EQ(got.times_size(), 2);
  EXPECT_EQ(got.times(1), "20:00");
  ASSERT_EQ(got.frequence_info_size(), 2);
  EXPECT_EQ(got.frequence_info(0).start_time(), -5);
  EXPECT_EQ(got.frequence_info(1).start_time(), 600);
  EXPECT_EQ(got.time_type(), voice::info::frequence);
  // Covers what the checks above leave out, such as the id, the name, the first time and the
  // interval of 15. The bytes can be compared directly because fields are written in number order
  // and the schema has no map fields, whose order could vary.
  EXPECT_EQ(back.SerializePartialAsString(), list.SerializePartialAsString());
}
