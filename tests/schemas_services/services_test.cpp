// Behaviour shared by the service schemas, as tables across the files: what the pool holds,
// defaults read while unset, enum numbers and field numbers the schemas do not declare,
// required fields, and wire bytes.
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <functional>

#include "big_screen.pb.h"
#include "charge_svr.pb.h"
#include "extend_http.pb.h"
#include "plugin.pb.h"
#include "schema_check.h"
#include "services_check.h"
#include "voice.pb.h"
#include "voice_cli.pb.h"

using schema_check::bytes;
using services_check::add_entry;
using services_check::make;
using services_check::read_as_text;
using services_check::set_zero;
using services_check::unknown_count;
namespace pb = google::protobuf;

namespace {

// Adds to the caller's totals instead of returning them, so one pair of counters can run over a
// whole file. Enums declared outside messages are not seen here, and the caller has to start enums
// with them. For plugin.proto, center_plugin counts 1 message and 0 enums, then its nested info
// adds 1 and 1, giving 2 and 1.
void count_types(const pb::Descriptor* d, int& messages, int& enums) {
  ++messages;
  enums += d->enum_type_count();
  for (int i = 0; i < d->nested_type_count(); ++i) count_types(d->nested_type(i), messages, enums);
}

}  // namespace

// Walks each file twice: first to count its types against the table, then to create one message of
// each type by name.
TEST(ServiceSchemas, PoolHoldsEachFileWithItsImportsTypesAndFactoryPrototypes) {
  const struct {
    const char* file;
    // Compared as a vector, so the order of the import statements matters as well as the names.
    std::vector<std::string> imports;
    // Differs from messages where types are nested: extend_http.proto has 30 at the top level and
    // 32 in all, the extra two being the info entries of notify_order and notify_evasim_running.
    int top_level;
    int messages;  // nested included
    // Covers enums at file level and inside messages at any depth.
    int enums;
  } cases[] = {
      {"voice_cli.proto", {"common.proto"}, 14, 14, 3},
      {"big_screen.proto", {"common.proto"}, 6, 12, 2},
      {"voice.proto", {"common.proto"}, 5, 6, 5},
      {"plugin.proto", {"common.proto"}, 1, 2, 1},
      {"charge_svr.proto", {"common.proto"}, 18, 18, 1},
      {"extend_http.proto", {"common.proto", "charge_svr.proto", "core.proto"}, 30, 32, 4},
  };
  for (const auto& c : cases) {
    // Names the schema file in any failure below, which the bare numbers would not do.
    SCOPED_TRACE(c.file);
    const pb::FileDescriptor* file = pb::DescriptorPool::generated_pool()->FindFileByName(c.file);
    ASSERT_NE(file, nullptr);
    std::vector<std::string> imports;
    for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
    EXPECT_EQ(imports, c.imports);
    EXPECT_EQ(file->message_type_count(), c.top_level);
    int messages = 0;
    // Starts from the file-level enums because count_types adds only those that sit inside
    // messages.
    int enums = file->enum_type_count();
    for (int i = 0; i < file->message_type_count(); ++i) count_types(file->message_type(i), messages, enums);
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(enums, c.enums);

    // Every type, nested ones included, comes from the factory by its full name, and a new
    // one writes nothing although many read defaults.
    std::vector<const pb::Descriptor*> pending;
    // A work list replaces recursion here. It begins with the top-level types, and each type taken
    // off puts its nested types on, so the loop ends once the deepest ones are done. The order of
    // the visits has no effect on the checks.
    for (int i = 0; i < file->message_type_count(); ++i) pending.push_back(file->message_type(i));
    while (!pending.empty()) {
      const pb::Descriptor* d = pending.back();
      pending.pop_back();
      for (int i = 0; i < d->nested_type_count(); ++i) pending.push_back(d->nested_type(i));
      // The lookup uses the full name with dots, such as plugin.center_plugin.info, not the C++
      // class name center_plugin_info.
      auto msg = schema_check::create_by_name(d->full_name());
      ASSERT_NE(msg, nullptr) << d->full_name();
      // Same pointer, hence the same type from the generated pool rather than a namesake built
      // elsewhere.
      EXPECT_EQ(msg->GetDescriptor(), d);
      // The partial form is needed because types with required fields, such as voice.info, are not
      // initialised when new.
      EXPECT_EQ(msg->SerializePartialAsString(), "") << d->full_name();
    }
  }
}

// Takes each listed field through new, set to zero and cleared. A default must be readable in the
// first and last state without counting as present or being written.
TEST(ServiceSchemas, NewAndClearedMessagesReadTheirDefaultsUnset) {
  // Shared start of the default addresses. The host is fixed when the test is built, so the
  // schemas must be built with the same macro.
  const std::string venue = "http://" TOVIK_HOST_VENUE_API;
  // Fields without a declared default are listed too: vol reads "0.000000" and status_info reads
  // offline, the first value of its enum. Equal names do not imply equal defaults, as sNetBarId is
  // "Netbar01" in operator_data but empty in all_game_runtime_data.
  const struct {
    const char* message;
    const char* field;
    // Held as the text that read_as_text gives, whatever the field type. It is a std::string
    // because some rows are put together from venue at run time.
    std::string value;
  } cases[] = {
      {"voice_cli.voice_cmd", "cmd", "timning"},
      {"voice_cli.voice_cmd", "broadcast_type", "call_netadmin"},
      {"voice_cli.voice_cmd", "session_type", "voice_session"},
      {"voice_cli.server_conn_status", "voice_svr_state", "disconnect"},
      {"voice_cli.play_music_complete", "session_type", "voice_session"},
      {"voice_cli.third_player_info", "vol", "0.000000"},
      {"big_screen.rank_config", "url", venue + "/screen/index?"},
      {"big_screen.rank_config", "retry_times", "3"},
      {"big_screen.rank_config", "session_type", "self_session"},
      {"big_screen.rank_config.info", "type_info", "lol_god"},
      {"big_screen.rank_config.info", "per_range_info", "day"},
      {"big_screen.user_online_rank", "url", venue + "/netbar/timelist?"},
      {"big_screen.user_online_rank", "retry_times", "3"},
      {"big_screen.user_online_rank", "session_type", "self_session"},
      {"big_screen.pubg_rank.info", "type", "lol_god"},
      {"voice.basic_config", "url", venue + "/voice/config?"},
      {"voice.basic_config", "session_type", "voice_session"},
      {"voice.basic_config", "retry_times", "3"},
      {"voice.basic_config", "offline_voice", "clean"},
      {"voice.basic_config", "computer_num", "only_computer_num"},
      {"voice.info", "announcer", "xiaoyu"},
      {"voice.info", "time_type", "set"},
      {"voice.broadcasts", "url", venue + "/voice/list?"},
      {"voice.broadcasts", "session_type", "voice_session"},
      {"voice.broadcasts", "retry_times", "3"},
      {"voice.broadcast_voice", "session_type", "voice_session"},
      {"voice.music_basic_config", "url", venue + "/onlinevod/config?"},
      {"voice.music_basic_config", "session_type", "voice_session"},
      {"voice.music_basic_config", "retry_times", "3"},
      {"plugin.center_plugin", "url", venue + "/CenterPlugin/list?"},
      {"plugin.center_plugin", "retry_times", "3"},
      {"plugin.center_plugin", "session_type", "self_session"},
      {"plugin.center_plugin.info", "file_type_info", "normal"},
      {"charge_svr.operator_data", "appKey", TOVIK_CHARGE_APP_KEY},
      {"charge_svr.operator_data", "id", "1280"},
      {"charge_svr.operator_data", "sNetBarId", "Netbar01"},
      {"charge_svr.all_game_runtime_data", "sNetBarId", ""},
      {"charge_svr.all_game_runtime_data", "appKey", TOVIK_CHARGE_APP_KEY},
      {"charge_svr.all_game_runtime_data", "id", "1281"},
      {"charge_svr.all_game_runtime_data", "session_type", "recharge_session"},
      {"charge_svr.shift_data", "NetBarId", ""},
      {"charge_svr.shift_data", "appKey", TOVIK_CHARGE_APP_KEY},
      {"charge_svr.shift_data", "id", "1282"},
      {"charge_svr.close_balance_computer", "session_type", "voice_session"},
      {"charge_svr.member_online", "session_type", "main_svr_session"},
      {"charge_svr.member_offline", "session_type", "main_svr_session"},
      {"charge_svr.recharge_money_record", "session_type", "lottery_session"},
      {"charge_svr.less_money_records", "appKey", TOVIK_CHARGE_APP_KEY},
      {"charge_svr.less_money_records", "id", "1283"},
      {"charge_svr.theft_charges_records", "appKey", TOVIK_CHARGE_APP_KEY},
      {"charge_svr.theft_charges_records", "id", "1283"},
      {"charge_svr.db_connect_state", "state", "conneted"},
      {"charge_svr.url", "report_vaskor_url", "http://" TOVIK_HOST_MUSIC_CHART "/bfrd/json"},
      {"charge_svr.url", "notify_msg_url", "http://" TOVIK_HOST_NOTIFY "/sends/sendsuccession?"},
      {"charge_svr.url", "game_upload_url", venue + "/DailyUpload/gameUpload?"},
      {"extend_http.chat_remove_msg", "session_type", "client_session"},
      {"extend_http.chat_login_req", "session_type", "http_session"},
      {"extend_http.notify_order", "session_type", "http_session"},
      {"extend_http.notify_distribute_rewards", "session_type", "http_session"},
      {"extend_http.notify_evasim_running", "session_type", "http_session"},
      {"extend_http.notify_leave_msg", "session_type", "http_session"},
      {"extend_http.notify_call_admin", "session_type", "http_session"},
      {"extend_http.computer_info", "status_info", "offline"},
      {"extend_http.computer_info", "type_info", "none"},
      {"extend_http.notify_computer_change", "session_type", "http_session"},
      {"extend_http.notify_server_status", "main_svr_state", "disconnect"},
      {"extend_http.notify_server_status", "voice_state", "disconnect"},
      {"extend_http.notify_server_status", "charge_state", "disconnect"},
      {"extend_http.notify_server_status", "console_state", "disconnect"},
      {"extend_http.notify_server_status", "proxy_state", "disconnect"},
      {"extend_http.notify_server_status", "from_session_type", "console_session"},
      {"extend_http.notify_server_status", "ranking_list_state", "disconnect"},
      {"extend_http.notify_server_status", "session_type", "http_session"},
      {"extend_http.notify_music_state", "play_state", "play"},
      {"extend_http.notify_music_to_playlist", "session_type", "http_session"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.message) + "." + c.field);
    // A new message for each row keeps presence set by one row out of the next.
    auto msg = make(c.message);
    const pb::FieldDescriptor* f = msg->GetDescriptor()->FindFieldByName(c.field);
    ASSERT_NE(f, nullptr);
    // Reading comes before the presence check, so the pair also shows that a read does not mark
    // the field as set.
    EXPECT_EQ(read_as_text(*msg, c.field), c.value);
    EXPECT_FALSE(msg->GetReflection()->HasField(*msg, f));

    // Set to the zero value (which for most of them differs from the default), then cleared.
    set_zero(msg.get(), {c.field});
    // Being set is separate from the value. retry_times in center_plugin goes from an unset 3 to a
    // set 0.
    EXPECT_TRUE(msg->GetReflection()->HasField(*msg, f));
    // A set field is written even when it holds zero: retry_times at 0 in center_plugin gives A8
    // 01 00.
    EXPECT_NE(msg->SerializePartialAsString(), "");
    // Clear brings back the declared default, not zero, so retry_times reads 3 again and its
    // presence is gone.
    msg->Clear();
    EXPECT_EQ(read_as_text(*msg, c.field), c.value);
    EXPECT_FALSE(msg->GetReflection()->HasField(*msg, f));
    EXPECT_EQ(msg->SerializePartialAsString(), "");
  }
}

// An enum field stores only the numbers its enum declares. Any other goes to the unknown fields
// under the field's number; the field keeps its value and presence, and the number is written
// back after the known fields.
TEST(ServiceSchemas, UndeclaredEnumNumbersGoToUnknownFieldsAndAreWrittenBack) {
  // Each row feeds raw bytes to one message and states what its enum field shows afterwards. The
  // bytes 58 00, for example, are field 11 (broadcast_type) with number 0, which the enum lacks.
  const struct {
    const char* message;
    std::string wire;
    const char* field;
    // Whether the field counts as present after the parse. It is false when the only number
    // received was an undeclared one, so a reader can't tell that case from an absent field by
    // presence alone.
    bool set;
    // Value name read afterwards: the default when nothing valid arrived, otherwise the last
    // declared number. For 50 0C 50 16, music_volume stores 12 as tallyra_session, then 22 goes to
    // the unknown fields and leaves the 12 in place.
    const char* reads;
    // For session_type the rows test both edges of the enum: 21 (0x15) is stored as
    // leading_in_session, while 0 and 22 (0x16) each become an unknown entry.
    int unknown;
  } cases[] = {
      {"voice_cli.voice_cmd", bytes({0x58, 0x00}), "broadcast_type", false, "call_netadmin", 1},
      {"voice_cli.voice_cmd", bytes({0x08, 0x00}), "cmd", true, "timning", 0},
      {"voice_cli.voice_cmd", bytes({0x08, 0x03}), "cmd", false, "timning", 1},
      {"voice_cli.server_conn_status", bytes({0x08, 0x03}), "voice_svr_state", false, "disconnect", 1},
      {"voice_cli.server_conn_status", "", "voice_svr_state", false, "disconnect", 0},
      {"voice_cli.music_volume", bytes({0x50, 0x15}), "session_type", true, "leading_in_session", 0},
      {"voice_cli.music_volume", bytes({0x50, 0x00}), "session_type", false, "voice_session", 1},
      {"voice_cli.music_volume", bytes({0x50, 0x16}), "session_type", false, "voice_session", 1},
      {"voice_cli.music_volume", bytes({0x50, 0x0C, 0x50, 0x16}), "session_type", true, "tallyra_session", 1},
      {"big_screen.rank_config.info", bytes({0x08, 0x0F}), "type_info", false, "lol_god", 1},
      {"big_screen.rank_config.info", bytes({0x08, 0x14}), "type_info", true, "custom", 0},
      {"big_screen.rank_config.info", bytes({0x10, 0x04}), "per_range_info", false, "day", 1},
      {"big_screen.user_online_rank", bytes({0x60, 0x00}), "session_type", false, "self_session", 1},
      {"big_screen.user_online_rank", bytes({0x60, 0x16}), "session_type", false, "self_session", 1},
      {"big_screen.ow_rank.info", bytes({0x08, 0x0A}), "type", false, "lol_god", 1},
      {"voice.info", bytes({0x38, 0x02}), "announcer", false, "xiaoyu", 1},
      {"voice.info", bytes({0x38, 0x01}), "announcer", true, "xiaoyan", 0},
      {"voice.basic_config", bytes({0x30, 0x04}), "offline_voice", false, "clean", 1},
      {"voice.basic_config", bytes({0x40, 0x03}), "computer_num", false, "only_computer_num", 1},
      {"plugin.center_plugin.info", bytes({0x18, 0x03}), "file_type_info", false, "normal", 1},
      {"plugin.center_plugin", bytes({0xB0, 0x01, 0x00}), "session_type", false, "self_session", 1},
      {"plugin.center_plugin", bytes({0xB0, 0x01, 0x16}), "session_type", false, "self_session", 1},
      {"charge_svr.db_connect_state", bytes({0x08, 0x03}), "state", false, "conneted", 1},
      {"charge_svr.db_connect_state", bytes({0x08, 0x02}), "state", true, "disconneted", 0},
      {"charge_svr.member_online", bytes({0x50, 0x16}), "session_type", false, "main_svr_session", 1},
      {"charge_svr.member_online", bytes({0x50, 0x15}), "session_type", true, "leading_in_session", 0},
      {"charge_svr.member_offline", bytes({0x18, 0x00}), "session_type", false, "main_svr_session", 1},
      {"extend_http.chat_login_req", bytes({0x50, 0x16}), "session_type", false, "http_session", 1},
      {"extend_http.chat_remove_msg", bytes({0x50, 0x00}), "session_type", false, "client_session", 1},
      {"extend_http.notify_order", bytes({0xA0, 0x01, 0x16}), "session_type", false, "http_session", 1},
      {"extend_http.notify_distribute_rewards", bytes({0xA0, 0x01, 0x00}), "session_type", false,
       "http_session", 1},
      {"extend_http.notify_server_status", bytes({0x08, 0x03}), "main_svr_state", false, "disconnect", 1},
      {"extend_http.notify_server_status", bytes({0x08, 0x01}), "main_svr_state", true, "normal", 0},
      {"extend_http.notify_server_status", bytes({0x40, 0x00}), "ranking_list_state", false, "disconnect", 1},
      {"extend_http.notify_server_status", bytes({0x38, 0x16}), "from_session_type", false, "console_session",
       1},
      {"extend_http.notify_server_status", bytes({0x38, 0x15}), "from_session_type", true,
       "leading_in_session", 0},
      {"extend_http.computer_info", bytes({0x20, 0x05}), "type_info", false, "none", 1},
      {"extend_http.computer_info", bytes({0x18, 0x00}), "status_info", false, "offline", 1},
      {"extend_http.notify_music_state", bytes({0x08, 0x04}), "play_state", false, "play", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.message) + "." + c.field);
    auto msg = make(c.message);
    // A partial parse is needed since some rows, such as those for voice.info, leave out required
    // fields and a full parse would return false.
    ASSERT_TRUE(msg->ParsePartialFromString(c.wire));
    const pb::FieldDescriptor* f = msg->GetDescriptor()->FindFieldByName(c.field);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(msg->GetReflection()->HasField(*msg, f), c.set);
    EXPECT_EQ(read_as_text(*msg, c.field), c.reads);
    // This is what separates an undeclared number from no input: the empty server_conn_status row
    // has the same value and presence as the 08 03 row, but an unknown count of 0.
    EXPECT_EQ(unknown_count(*msg), c.unknown);
    // Holds because the rows already put a known value ahead of the unknown one. A row in the
    // opposite order would be written back rearranged.
    EXPECT_EQ(msg->SerializePartialAsString(), c.wire);
  }
}

// Field numbers a message does not declare (gaps, or any number for a message without
// fields) are kept and written back after the known fields.
TEST(ServiceSchemas, UndeclaredFieldNumbersAreKeptAfterTheKnownFields) {
  // Input and output are given apart because they may differ in order. For member_online, 48 01 is
  // the undeclared field 9 and arrives first, but is written after field 1, the "a".
  const struct {
    const char* message;
    std::string wire;
    // Counts fields, not bytes. query_desktop_img_req declares nothing, so both the string in
    // field 1 and the varint in field 2 count.
    int unknown;
    std::string written;
  } cases[] = {
      {"charge_svr.member_online", bytes({0x48, 0x01, 0x0A, 0x01, 'a'}), 1,
       bytes({0x0A, 0x01, 'a', 0x48, 0x01})},
      {"big_screen.pubg_rank.info", bytes({0x28, 0x07}), 1, bytes({0x28, 0x07})},
      {"voice_cli.soundcard", bytes({0x2A, 0x00, 0x08, 0x01}), 1, bytes({0x08, 0x01, 0x2A, 0x00})},
      {"voice.broadcast_voice", bytes({0x1D, 0x00, 0x00, 0x80, 0x3F}), 1,
       bytes({0x1D, 0x00, 0x00, 0x80, 0x3F})},
      {"extend_http.chat_out_ban_client", bytes({0x10, 0x05, 0x0A, 0x01, 'a'}), 1,
       bytes({0x0A, 0x01, 'a', 0x10, 0x05})},
      {"extend_http.chat_is_ban_req", bytes({0x10, 0x05}), 1, bytes({0x10, 0x05})},
      {"extend_http.notify_order", bytes({0x18, 0x01, 0x0A, 0x00}), 1, bytes({0x0A, 0x00, 0x18, 0x01})},
      {"extend_http.query_desktop_img_req", bytes({0x0A, 0x01, 'x', 0x10, 0x02}), 2,
       bytes({0x0A, 0x01, 'x', 0x10, 0x02})},
      {"extend_http.random_desktop_img_ack", bytes({0x08, 0x01}), 1, bytes({0x08, 0x01})},
      {"extend_http.upload_dump_req", bytes({0x0D, 0x01, 0x02, 0x03, 0x04}), 1,
       bytes({0x0D, 0x01, 0x02, 0x03, 0x04})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto msg = make(c.message);
    // The full parse succeeds because unknown fields play no part in initialisation and the
    // messages in these rows require nothing.
    ASSERT_TRUE(msg->ParseFromString(c.wire));
    EXPECT_EQ(unknown_count(*msg), c.unknown);
    // The unknown value keeps its wire type as well: 1D 00 00 80 3F, field 3 as 32-bit fixed,
    // comes back as the same five bytes.
    EXPECT_EQ(msg->SerializePartialAsString(), c.written);
  }
}

// Initialisation counts set marks only (zero values satisfy it) and reaches into list entries.
// A full parse of an uninitialised message fails; a partial parse keeps every byte.
TEST(ServiceSchemas, RequiredFieldsDecideInitialisationDownThroughLists) {
  using fill_fn = std::function<void(pb::Message*)>;
  // For rows that test the message just as it was created.
  const fill_fn nothing = [](pb::Message*) {};
  // Sets the first twelve figures of operator_data, and the thirteenth, PersonTime, only on
  // request. The two rows that use it thus differ in a single field, which alone decides the
  // result.
  const auto operator_figures = [](pb::Message* m, bool with_person_time) {
    set_zero(m, {"gid", "UploadTime", "Recharge", "MemConsume", "Consume", "Stock", "MemOnlineLong",
                 "OnlineLong", "MemOnlineCount", "OnlineCount", "MemCount", "NewMemCount"});
    if (with_person_time) set_zero(m, {"PersonTime"});
  };
  // Sets seventeen fields of shift_data and leaves out gid, which is required too. One row uses it
  // as it is and expects failure; the next adds gid.
  const auto shift_figures = [](pb::Message* m) {
    set_zero(m,
             {"shift", "shift_time", "effect", "stock", "card", "tmp", "last_remain", "remain", "receieved",
              "dect", "ret", "other", "subtract", "dispo", "subtractcnt", "memo", "starttime"});
  };
  const struct {
    const char* what;
    const char* message;
    // Works on a message owned by the loop below and must not keep the pointer.
    fill_fn fill;
    // Serves as the expected answer three times: for the filled message, for the full parse of its
    // bytes, and for the message read by the partial parse.
    bool initialized;
  } cases[] = {
      {"new broadcast", "voice.info", nothing, false},
      {"broadcast without is_normal", "voice.info",
       [](pb::Message* m) {
         // Two of the three required fields are not enough; is_normal is still unset.
         set_zero(m, {"id", "name"});
       },
       false},
      {"broadcast with its three", "voice.info",
       [](pb::Message* m) {
         // All three hold zero values, yet they count, because initialisation asks whether a field
         // was set and not what it holds.
         set_zero(m, {"id", "name", "is_normal"});
       },
       true},
      {"empty broadcast list", "voice.broadcasts", nothing, true},
      {"broadcast list, entry without is_normal", "voice.broadcasts",
       [](pb::Message* m) {
         // An empty list is complete, but this one entry without is_normal makes the whole list
         // incomplete.
         set_zero(add_entry(m, "infos"), {"id", "name"});
       },
       false},
      {"broadcast list, complete entry", "voice.broadcasts",
       [](pb::Message* m) {
         set_zero(add_entry(m, "infos"), {"id", "name", "is_normal"});
       },
       true},
      {"charge computer", "charge_svr.charge_computer",
       [](pb::Message* m) {
         // Setting other fields does not help, as certificate_id is the one this message requires.
         // The next row sets it alone and passes.
         set_zero(m, {"ip_addr", "is_mem"});
       },
       false},
      {"charge computer with certificate", "charge_svr.charge_computer",
       [](pb::Message* m) { set_zero(m, {"certificate_id"}); }, true},
      {"empty computer list", "charge_svr.all_charge_computer", nothing, true},
      {"computer list, entry without certificate", "charge_svr.all_charge_computer",
       [](pb::Message* m) {
         set_zero(add_entry(m, "infos"), {"certificate_id"});
         // A complete first entry does not make up for an empty second one.
         add_entry(m, "infos");
       },
       false},
      {"computer list, entries with certificates", "charge_svr.all_charge_computer",
       [](pb::Message* m) {
         set_zero(add_entry(m, "infos"), {"certificate_id"});
         set_zero(add_entry(m, "infos"), {"certificate_id"});
       },
       true},
      {"db-closed computers, entry without certificate", "charge_svr.computers_with_dbclose",
       [](pb::Message* m) { add_entry(m, "infos"); }, false},
      {"db-closed computers, entry with certificate", "charge_svr.computers_with_dbclose",
       [](pb::Message* m) { set_zero(add_entry(m, "infos"), {"certificate_id"}); }, true},
      {"operator figures 1..12", "charge_svr.operator_data",
       [&](pb::Message* m) { operator_figures(m, false); }, false},
      {"operator figures 1..13", "charge_svr.operator_data",
       [&](pb::Message* m) { operator_figures(m, true); }, true},
      {"game run time without name", "charge_svr.game_runtime_data",
       [](pb::Message* m) {
         // sGameName is the missing one here; the list row below leaves out CliId instead, so the
         // check does not hang on one particular field.
         set_zero(m, {"CliId", "Gid", "RunTime"});
       },
       false},
      {"game run time list, incomplete entry", "charge_svr.all_game_runtime_data",
       [](pb::Message* m) {
         set_zero(add_entry(m, "infos"), {"Gid", "RunTime", "sGameName"});
       },
       false},
      {"game run time list, complete entry", "charge_svr.all_game_runtime_data",
       [](pb::Message* m) {
         set_zero(add_entry(m, "infos"), {"CliId", "Gid", "RunTime", "sGameName"});
       },
       true},
      {"shift 1..17 without gid", "charge_svr.shift_data", shift_figures, false},
      {"shift 1..17 and gid", "charge_svr.shift_data",
       [&](pb::Message* m) {
         // Builds on the incomplete row above, so the change in the result can come only from gid.
         shift_figures(m);
         set_zero(m, {"gid"});
       },
       true},
      {"lock without state", "charge_svr.charge_lock", [](pb::Message* m) { set_zero(m, {"ip"}); }, false},
      {"lock with address and state", "charge_svr.charge_lock",
       [](pb::Message* m) {
         set_zero(m, {"ip", "is_lock"});
       },
       true},
      {"money records", "charge_svr.less_money_records", [](pb::Message* m) { add_entry(m, "infos"); }, true},
      {"voice command", "voice_cli.voice_cmd", nothing, true},
      {"ranking list entry", "big_screen.lol_rank", [](pb::Message* m) { add_entry(m, "infos"); }, true},
      {"plug-in list entry", "plugin.center_plugin", [](pb::Message* m) { add_entry(m, "infos"); }, true},
      {"empty evasim list", "extend_http.notify_evasim_running", nothing, true},
      {"evasim entry without duration", "extend_http.notify_evasim_running",
       [](pb::Message* m) {
         // computer_name is optional and can't stand in for the missing duration_seconds, although
         // three fields are set.
         set_zero(add_entry(m, "infos"), {"ip", "start_time", "computer_name"});
       },
       false},
      {"evasim entry with its three", "extend_http.notify_evasim_running",
       [](pb::Message* m) {
         set_zero(add_entry(m, "infos"), {"ip", "start_time", "duration_seconds"});
       },
       true},
      {"evasim entries, second incomplete", "extend_http.notify_evasim_running",
       [](pb::Message* m) {
         set_zero(add_entry(m, "infos"), {"ip", "start_time", "duration_seconds"});
         // The second entry lacks ip, so the fault lies past a complete first entry and is found
         // only if the check goes through the whole list.
         set_zero(add_entry(m, "infos"), {"start_time", "duration_seconds"});
       },
       false},
      {"server status with a db state", "extend_http.notify_server_status",
       [](pb::Message* m) { add_entry(m, "charge_states"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto msg = make(c.message);
    // The fill runs on a new message, so what is set afterwards is exactly what the row names.
    c.fill(msg.get());
    EXPECT_EQ(msg->IsInitialized(), c.initialized);
    // The partial form is used because plain serialization expects an initialised message, and
    // half of the point here is to get bytes from incomplete ones.
    const std::string wire = msg->SerializePartialAsString();

    auto full = make(c.message);
    // The bytes themselves are well formed in every row, so a false result comes from missing
    // required fields. For a new voice.info the input is empty, and parsing it still fails.
    EXPECT_EQ(full->ParseFromString(wire), c.initialized);
    // Uses a third message, so nothing left by the full parse can influence the result.
    auto partial = make(c.message);
    ASSERT_TRUE(partial->ParsePartialFromString(wire));
    EXPECT_EQ(partial->IsInitialized(), c.initialized);
    // Entries without content survive too, since each is written as a tag with length zero.
    EXPECT_EQ(partial->SerializePartialAsString(), wire);
  }
}

// Fixes the encoding itself. A tag is the field number times 8 plus the wire type, and tags from
// field 16 upwards take two bytes.
TEST(ServiceSchemas, WireBytesOfTheFieldNumbersAndTypes) {
  const struct {
    const char* what;
    // Each function builds its message through the generated setters, so names and C++ types are
    // checked at compile time as well. Setters are often called out of field order to show that
    // the output follows the numbers.
    std::function<std::string()> write;
    std::string wire;
  } cases[] = {
      {"vol 1.0 as 32-bit fixed",
       [] {
         // The tag 0x25 is field 4 with wire type 5. 1.0f is 0x3F800000, written with the low byte
         // first.
         voice_cli::third_player_info m;
         m.set_vol(1.0f);
         return m.SerializePartialAsString();
       },
       bytes({0x25, 0x00, 0x00, 0x80, 0x3F})},
      {"new voice command",
       [] {
         // All the fields read defaults and none is set, so nothing is written.
         voice_cli::voice_cmd m;
         return m.SerializePartialAsString();
       },
       ""},
      {"basic_config url, session and retries as fields 20, 21, 22",
       [] {
         // The setters run in reverse. A2 01 is field 20, A8 01 field 21 with 2 for voice_session,
         // and B0 01 field 22 with 3. In center_plugin the last two are swapped: 21 holds the
         // retries and 22 the session.
         voice::basic_config m;
         m.set_retry_times(3);
         m.set_session_type(voice_session);
         m.set_url("u");
         return m.SerializePartialAsString();
       },
       bytes({0xA2, 0x01, 0x01, 'u', 0xA8, 0x01, 0x02, 0xB0, 0x01, 0x03})},
      {"broadcast_voice session as field 2",
       [] {
         // Storing the value the field already reads changes no value, but marks it as set, and so
         // the default 2 is now written.
         voice::broadcast_voice m;
         m.set_session_type(m.session_type());
         return m.SerializePartialAsString();
       },
       bytes({0x10, 0x02})},
      {"broadcasts url, session and retries as fields 2, 3, 4",
       [] {
         // The empty url and the zero retries appear as 12 00 and 20 00 because they were set.
         // 0x14 is 20, the number of pubg_session.
         voice::broadcasts m;
         m.set_url("");
         m.set_session_type(pubg_session);
         m.set_retry_times(0);
         return m.SerializePartialAsString();
       },
       bytes({0x12, 0x00, 0x18, 0x14, 0x20, 0x00})},
      {"broadcast with its three required fields only",
       [] {
         // Zero values in all three required fields give the shortest complete broadcast, six
         // bytes.
         voice::info m;
         m.set_id(0);
         m.set_name("");
         m.set_is_normal(false);
         return m.SerializePartialAsString();
       },
       bytes({0x08, 0x00, 0x12, 0x00, 0x18, 0x00})},
      {"negative int64 time takes ten bytes",
       [] {
         // A negative int64 is encoded as its 64-bit pattern, seven bits to a byte: nine bytes of
         // FF carry 63 bits and the last 01 carries the top one.
         voice::music_basic_config m;
         m.set_start_time(-1);
         return m.SerializePartialAsString();
       },
       bytes({0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
      {"lol_rank.info count 7 as field 5",
       [] {
         // The three ranking entries have similar fields under different numbers, so their bytes
         // are not interchangeable. count is field 5 here, 4 in ow_rank.info and 3 in
         // pubg_rank.info.
         big_screen::lol_rank_info m;
         m.set_count(7);
         return m.SerializePartialAsString();
       },
       bytes({0x28, 0x07})},
      {"ow_rank.info count 7 as field 4",
       [] {
         big_screen::ow_rank_info m;
         m.set_count(7);
         return m.SerializePartialAsString();
       },
       bytes({0x20, 0x07})},
      {"pubg_rank.info count 7 as field 3, online as field 4",
       [] {
         // 0x20 is is_online here, whereas in ow_rank.info the same tag means count.
         big_screen::pubg_rank_info m;
         m.set_count(7);
         m.set_is_online(true);
         return m.SerializePartialAsString();
       },
       bytes({0x18, 0x07, 0x20, 0x01})},
      {"rank_config session as field 12",
       [] {
         // Field 12 still fits a one-byte tag: 12 times 8 is 0x60. self_session is 6.
         big_screen::rank_config m;
         m.set_session_type(self_session);
         return m.SerializePartialAsString();
       },
       bytes({0x60, 0x06})},
      {"center_plugin session as field 22",
       [] {
         // The same value as in rank_config, but field 22 gives 176, which needs the two bytes B0
         // 01.
         plugin::center_plugin m;
         m.set_session_type(self_session);
         return m.SerializePartialAsString();
       },
       bytes({0xB0, 0x01, 0x06})},
      {"charge lock, address as uint32",
       [] {
         // The top bit of the address is set. As uint32 it takes five varint bytes, from 81 to 0C;
         // as a negative int32 it would take ten.
         charge_svr::charge_lock m;
         m.set_ip(0xC0A80001u);
         m.set_is_lock(true);
         return m.SerializePartialAsString();
       },
       bytes({0x08, 0x81, 0x80, 0xA0, 0x85, 0x0C, 0x10, 0x01})},
      {"recharge money record, money as double",
       [] {
         // The tag 0x19 is field 3 with wire type 1, a fixed eight bytes. 1.5 is
         // 0x3FF8000000000000, low byte first.
         charge_svr::recharge_money_record m;
         m.set_money(1.5);
         return m.SerializePartialAsString();
       },
       bytes({0x19, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F})},
      {"member_offline session as field 3",
       [] {
         // Field 3 here, but field 10 in member_online, whose session tag is 0x50.
         charge_svr::member_offline m;
         m.set_session_type(main_svr_session);
         return m.SerializePartialAsString();
       },
       bytes({0x18, 0x08})},
      {"notify_order session as field 20",
       [] {
         extend_http::notify_order m;
         m.set_session_type(http_session);
         return m.SerializePartialAsString();
       },
       bytes({0xA0, 0x01, 0x0F})},
      {"notify_distribute_rewards session as field 20",
       [] {
         extend_http::notify_distribute_rewards m;
         m.set_session_type(http_session);
         return m.SerializePartialAsString();
       },
       bytes({0xA0, 0x01, 0x0F})},
      {"notify_server_status session as field 20 after the states",
       [] {
         // The session is set first and still comes last, after proxy_state as field 5 with normal
         // (1).
         extend_http::notify_server_status m;
         m.set_session_type(http_session);
         m.set_proxy_state(extend_http::notify_server_status::normal);
         return m.SerializePartialAsString();
       },
       bytes({0x28, 0x01, 0xA0, 0x01, 0x0F})},
      {"chat_login_req session as field 10",
       [] {
         extend_http::chat_login_req m;
         m.set_session_type(http_session);
         return m.SerializePartialAsString();
       },
       bytes({0x50, 0x0F})},
      {"chat_remove_msg session as field 10",
       [] {
         // Writes the field's own default, which is client_session (5) and not the http_session
         // (15) of the row before.
         extend_http::chat_remove_msg m;
         m.set_session_type(m.session_type());
         return m.SerializePartialAsString();
       },
       bytes({0x50, 0x05})},
      {"console announcement set but empty",
       [] {
         extend_http::notify_console_announcement m;
         // Asking for write access is enough to make info present, so it goes out as a tag with
         // length zero even though nothing was filled in.
         m.mutable_info();
         return m.SerializePartialAsString();
       },
       bytes({0x0A, 0x00})},
      {"evasim entry, address as uint32",
       [] {
         extend_http::notify_evasim_running m;
         // The entry belongs to m. Its seven bytes are 3 for ip, as 300 encodes to AC 02, and 2
         // each for start_time and duration_seconds. computer_name is left unset and adds nothing.
         auto* e = m.add_infos();
         e->set_ip(300);
         e->set_start_time(1);
         e->set_duration_seconds(2);
         return m.SerializePartialAsString();
       },
       bytes({0x0A, 0x07, 0x10, 0xAC, 0x02, 0x18, 0x01, 0x20, 0x02})},
  };
  // The functions run only here, one per row. EXPECT lets the later rows run after a mismatch, and
  // the row's text says which encoding went wrong.
  for (const auto& c : cases) EXPECT_EQ(c.write(), c.wire) << c.what;
}
