// extend_http.proto: chat, venue notices, computers, server state, announcements, music
// notices, desktop images and dump uploads.
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include "charge_svr.pb.h"
#include "core.pb.h"
#include "extend_http.pb.h"
#include "schema_check.h"

using schema_check::bytes;
namespace pb = google::protobuf;

namespace {

// Expected default text of the session_type fields. Enum defaults are written by value name, so
// this is the name, not the number 15 that goes on the wire. chat_remove_msg departs from it with
// client_session, and from_session_type has no declared default at all.
const std::string http = "http_session";

// One field list serves both notify_broadcast_music and notify_music_to_playlist, which pins the
// two messages to the same numbers, types and defaults. If one of them gains a field, it needs its
// own list, or the other row will stop matching. The numbers jump from 4 to 10.
std::vector<schema_check::expected_field> music_notice() {
  return {{1, "optional", "string", "mid", ""},
          {2, "optional", "string", "song_name", ""},
          {3, "optional", "string", "singer", ""},
          {4, "optional", "uint32", "song_duration", ""},
          {10, "optional", "remote_session_type", "session_type", http}};
}

}  // namespace

// Pins the whole schema as a literal table, so a changed number, label, type, name or default in
// the .proto needs a matching change here. Gaps in the numbers, such as the absent 3 in
// notify_order, are part of the layout.
TEST(ExtendHttpSchema, MatchesTheSchemaFieldByField) {
  // Full name of the nested enum, used both as the type of six fields and as the key of its value
  // list below. Its declared default, disconnect, is the second value (2), so those rows must
  // spell it out; without a declared default the fields would read normal.
  const std::string state = "extend_http.notify_server_status.state_type";
  // The parts are file name, package, imports, messages and enums. A field row holds number,
  // label, type, name and declared default. An empty last column means that no default is
  // declared, not that the field reads as empty: type_info in computer_info has an empty column,
  // yet reads none, the first value of its enum.
  schema_check::expect_file_matches({
      "extend_http.proto",
      "extend_http",
      {"common.proto", "charge_svr.proto", "core.proto"},
      {
          {"extend_http.chat_login_req",
           {{1, "optional", "string", "id", ""},
            {10, "optional", "remote_session_type", "session_type", http}}},
          {"extend_http.chat_login_ack", {{1, "optional", "bool", "suc", ""}}},
          {"extend_http.chat_msg",
           {{1, "optional", "int64", "time", ""},
            {2, "optional", "string", "from_id", ""},
            {3, "optional", "string", "to_id", ""},
            {4, "optional", "string", "content", ""},
            {5, "optional", "uint64", "id", ""},
            {6, "optional", "string", "ip", ""},
            {7, "optional", "string", "head_img", ""}}},
          {"extend_http.chat_remove_msg",
           {{1, "optional", "uint64", "id", ""},
            {10, "optional", "remote_session_type", "session_type", "client_session"}}},
          {"extend_http.chat_ban_client",
           {{1, "optional", "string", "ip", ""},
            {2, "optional", "uint32", "duration_munites", ""},
            {3, "optional", "string", "to_id", ""}}},
          {"extend_http.chat_out_ban_client",
           {{1, "optional", "string", "ip", ""}, {3, "optional", "string", "to_id", ""}}},
          {"extend_http.chat_is_ban_req",
           {{1, "optional", "string", "ip", ""}, {3, "optional", "string", "to_id", ""}}},
          {"extend_http.chat_is_ban_ack",
           {{1, "optional", "string", "ip", ""},
            {2, "optional", "bool", "is_ban", ""},
            {3, "optional", "uint32", "duration_munites", ""}}},
          {"extend_http.notify_order",
           {{1, "optional", "string", "computer_name", ""},
            {2, "optional", "int64", "time", ""},
            {4, "optional", "bool", "is_popup", ""},
            {5, "optional", "string", "id", ""},
            {6, "optional", "string", "type", ""},
            {7, "optional", "string", "receivable_money", ""},
            {8, "optional", "string", "payment_money", ""},
            {9, "optional", "string", "givecharge_money", ""},
            {10, "repeated", "extend_http.notify_order.info", "infos", ""},
            {11, "optional", "string", "client_ip", ""},
            {12, "optional", "uint32", "status", ""},
            {20, "optional", "remote_session_type", "session_type", http}}},
          {"extend_http.notify_order.info",
           {{1, "optional", "string", "name", ""},
            {2, "optional", "string", "price", ""},
            {3, "optional", "uint32", "number", ""}}},
          {"extend_http.notify_distribute_rewards",
           {{1, "optional", "string", "rewards_name", ""},
            {2, "optional", "string", "center_user_id", ""},
            {3, "optional", "int64", "time", ""},
            {4, "optional", "string", "computer_name", ""},
            {5, "optional", "string", "activily_name", ""},
            {6, "optional", "string", "real_name", ""},
            {7, "optional", "string", "card_id", ""},
            {8, "optional", "string", "id_card", ""},
            {9, "optional", "bool", "is_require_code", ""},
            {10, "optional", "string", "redemption_code", ""},
            {20, "optional", "remote_session_type", "session_type", http}}},
          {"extend_http.notify_evasim_running",
           {{1, "repeated", "extend_http.notify_evasim_running.info", "infos", ""},
            {10, "optional", "remote_session_type", "session_type", http}}},
          {"extend_http.notify_evasim_running.info",
           {{1, "optional", "string", "computer_name", ""},
            {2, "required", "uint32", "ip", ""},
            {3, "required", "uint64", "start_time", ""},
            {4, "required", "uint32", "duration_seconds", ""}}},
          {"extend_http.notify_leave_msg",
           {{1, "optional", "uint64", "id", ""},
            {2, "optional", "string", "computer_name", ""},
            {3, "optional", "int64", "time", ""},
            {4, "optional", "string", "content", ""},
            {5, "optional", "bool", "is_open", ""},
            {10, "optional", "remote_session_type", "session_type", http}}},
          {"extend_http.notify_call_admin",
           {{1, "optional", "string", "type", ""},
            {2, "optional", "string", "computer_name", ""},
            {3, "optional", "string", "content", ""},
            {4, "optional", "int64", "time", ""},
            {10, "optional", "remote_session_type", "session_type", http}}},
          {"extend_http.computer_info",
           {{1, "optional", "string", "computer_name", ""},
            {2, "optional", "string", "ip", ""},
            {3, "optional", "extend_http.computer_info.status", "status_info", ""},
            {4, "optional", "extend_http.computer_info.game_type", "type_info", ""},
            {5, "optional", "string", "center_user_id", ""},
            {6, "optional", "string", "nick_name", ""},
            {7, "optional", "bool", "is_female", ""}}},
          {"extend_http.notify_computer_change",
           {{1, "optional", "extend_http.computer_info", "info", ""},
            {10, "optional", "remote_session_type", "session_type", http}}},
          {"extend_http.notify_online_computer",
           {{1, "optional", "uint32", "total_client_num", ""},
            {2, "optional", "uint32", "online_client_num", ""},
            {3, "optional", "uint32", "loggin_client_num", ""},
            {10, "optional", "remote_session_type", "session_type", http}}},
          {"extend_http.notify_server_status",
           {{1, "optional", state, "main_svr_state", "disconnect"},
            {2, "optional", state, "voice_state", "disconnect"},
            {3, "optional", state, "charge_state", "disconnect"},
            {4, "optional", state, "console_state", "disconnect"},
            {5, "optional", state, "proxy_state", "disconnect"},
            {7, "optional", "remote_session_type", "from_session_type", ""},
            {8, "optional", state, "ranking_list_state", "disconnect"},
            {9, "repeated", "charge_svr.db_connect_state", "charge_states", ""},
            {20, "optional", "remote_session_type", "session_type", http}}},
          {"extend_http.notify_imei_tip",
           {{1, "optional", "string", "ip", ""},
            {2, "optional", "uint64", "time", ""},
            {10, "optional", "remote_session_type", "session_type", http}}},
          {"extend_http.notify_official_announcement",
           {{1, "optional", "core.push_official_announcement", "info", ""},
            {10, "optional", "remote_session_type", "session_type", http}}},
          {"extend_http.notify_console_announcement",
           {{1, "optional", "core.push_console_announcement", "info", ""},
            {10, "optional", "remote_session_type", "session_type", http}}},
          {"extend_http.notify_broadcast_music", music_notice()},
          {"extend_http.notify_music_to_playlist", music_notice()},
          {"extend_http.notify_music_state",
           {{1, "optional", "extend_http.notify_music_state.state_type", "play_state", ""},
            {2, "optional", "bool", "is_radio", ""},
            {3, "optional", "string", "song_name", ""},
            {4, "optional", "string", "singer", ""},
            {10, "optional", "remote_session_type", "session_type", http}}},
          {"extend_http.desktop_img_info",
           {{1, "optional", "string", "file_name", ""}, {2, "optional", "string", "file_size", ""}}},
          {"extend_http.query_desktop_img_req", {}},
          {"extend_http.query_desktop_img_ack",
           {{1, "optional", "string", "relative_path", ""},
            {2, "optional", "string", "thumbnail_path", ""},
            {3, "repeated", "extend_http.desktop_img_info", "file_infos", ""}}},
          {"extend_http.random_desktop_img_req", {{1, "optional", "string", "file_name", ""}}},
          {"extend_http.random_desktop_img_ack", {}},
          {"extend_http.upload_dump_req", {}},
          {"extend_http.upload_dump_ack", {{1, "optional", "string", "error_msg", ""}}},
      },
      {{"extend_http.computer_info.status", {{"offline", 1}, {"online", 2}, {"maintain", 3}, {"game", 4}}},
       {"extend_http.computer_info.game_type", {{"none", 1}, {"lol", 2}, {"pubg", 3}, {"ow", 4}}},
       {state, {{"normal", 1}, {"disconnect", 2}}},
       {"extend_http.notify_music_state.state_type", {{"play", 1}, {"pause", 2}, {"stop", 3}}}},
  });
}

// The file has no host or key in its defaults, so its descriptor is the same in every
// deployment: 4,458 bytes serialized.
TEST(ExtendHttpSchema, SerializedDescriptorIs4458Bytes) {
  // The generated pool knows the file because the generated code for it is linked into the test.
  // The lookup takes the name exactly as it was given to the protocol compiler and yields null for
  // an unknown one.
  const pb::FileDescriptor* file = pb::DescriptorPool::generated_pool()->FindFileByName("extend_http.proto");
  // Must be an ASSERT, since the next steps dereference the pointer.
  ASSERT_NE(file, nullptr);
  pb::FileDescriptorProto proto;
  // CopyTo turns the descriptor back into its message form but leaves out source positions and
  // comments, so editing a comment in the .proto does not move the size, while a field name that
  // grows by one letter does.
  file->CopyTo(&proto);
  // The size is taken twice, once as computed and once from the bytes really written. A change
  // that keeps the length, such as swapping two letters in a name, passes here and is left to the
  // field-by-field test.
  EXPECT_EQ(proto.ByteSizeLong(), 4458u);
  EXPECT_EQ(proto.SerializePartialAsString().size(), 4458u);
}

// Checks fields whose types come from charge_svr.proto and core.proto: that they refer to the very
// types of those files, that nested data survives a round trip, and that an unset message field
// reads shared defaults without creating anything.
TEST(ExtendHttpSchema, EmbeddedTypesAreTheOtherFilesOwn) {
  extend_http::notify_server_status status;
  // This compares pointers. The generated pool has one descriptor object per type, so equality
  // means the same type, not merely a copy with equal fields.
  EXPECT_EQ(status.GetDescriptor()->FindFieldByName("charge_states")->message_type(),
            charge_svr::db_connect_state::descriptor());
  // The new entry belongs to status, so the pointer must not be deleted and lasts only as long as
  // status keeps the entry.
  charge_svr::db_connect_state* db = status.add_charge_states();
  db->set_state(charge_svr::db_connect_state::disconneted);
  db->set_ip("10.0.0.9");
  extend_http::notify_server_status back;
  // ParseFromString also demands that required fields are set, down into the entries. It can
  // succeed here because a db_connect_state entry needs none.
  ASSERT_TRUE(back.ParseFromString(status.SerializePartialAsString()));
  ASSERT_EQ(back.charge_states_size(), 1);
  EXPECT_EQ(back.charge_states(0).state(), charge_svr::db_connect_state::disconneted);
  EXPECT_EQ(back.charge_states(0).ip(), "10.0.0.9");

  // Unset message fields read the default instance of their type; write access makes their own.
  extend_http::notify_official_announcement official;
  // Addresses are compared on purpose: the getter of an unset message field returns a reference to
  // the one default instance of that type, not to a fresh empty object.
  EXPECT_EQ(&official.info(), &core::push_official_announcement::default_instance());
  // The default is reached through a field that was never set, so a reader gets http_session even
  // when no info arrived.
  EXPECT_EQ(official.info().session_type(), http_session);
  // mutable_info gives official an info of its own before the entry is added. From here on the
  // getter no longer refers to the shared instance.
  official.mutable_info()->add_infos()->set_id(300);
  // Had the write landed in the shared default instance, each message with an unset info would
  // show the entry with id 300.
  EXPECT_EQ(core::push_official_announcement::default_instance().infos_size(), 0);
  extend_http::notify_official_announcement official_back;
  ASSERT_TRUE(official_back.ParseFromString(official.SerializePartialAsString()));
  // The size must be asserted before infos(0) is read, because an index past the end is not a
  // recoverable error.
  ASSERT_EQ(official_back.info().infos_size(), 1);
  EXPECT_EQ(official_back.info().infos(0).id(), 300u);

  // The remaining two messages are only read, so their info stays unset and the addresses still
  // match.
  extend_http::notify_console_announcement console;
  EXPECT_EQ(&console.info(), &core::push_console_announcement::default_instance());
  extend_http::notify_computer_change change;
  EXPECT_EQ(&change.info(), &extend_http::computer_info::default_instance());
  // No default is declared for type_info, so the first value of the enum is read.
  EXPECT_EQ(change.info().type_info(), extend_http::computer_info::none);
}

// The wire carries field numbers and values but no message name, so two messages with equal
// layouts give equal bytes. A receiver therefore can't tell the two notices apart from the payload
// alone.
TEST(ExtendHttpSchema, BothMusicNoticesWriteTheSameBytes) {
  extend_http::notify_broadcast_music broadcast;
  extend_http::notify_music_to_playlist playlist;
  broadcast.set_mid("m1");
  playlist.set_mid("m1");
  broadcast.set_singer("s");
  playlist.set_singer("s");
  // 245 does not fit in seven bits, which makes the varint two bytes long: 245 = 128 + 117, so the
  // low part is 0x75 with the continuation bit, 0xF5, followed by 0x01.
  broadcast.set_song_duration(245);
  playlist.set_song_duration(245);
  broadcast.set_session_type(http_session);
  playlist.set_session_type(http_session);
  // Read as tag and value: 0x0A is field 1 with length 2 and "m1", 0x1A is field 3 with length 1
  // and "s", 0x20 is field 4 with 245, and 0x50 is field 10 with 15 for http_session. Field 2,
  // song_name, was not set and leaves no trace. Singer precedes the duration because of its
  // number, not the order of the setters.
  const std::string wire = bytes({0x0A, 0x02, 'm', '1', 0x1A, 0x01, 's', 0x20, 0xF5, 0x01, 0x50, 0x0F});
  EXPECT_EQ(broadcast.SerializePartialAsString(), wire);
  EXPECT_EQ(playlist.SerializePartialAsString(), wire);
}
