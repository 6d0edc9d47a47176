// tovik_http.proto from sign_config_req to the end of the file: configuration queries,
// records, goods, settings, print settings, shared accounts, voice, music, evasion control
// and payment notices. Table tests over the generated classes and their reflection.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <functional>

#include "schema_check.h"
#include "tovik_http.pb.h"

using schema_check::bytes;
using schema_check::varint_field;
namespace pb = google::protobuf;

namespace {

// Looks up a message descriptor by its full name, package included, in the pool of linked
// generated classes. An unknown name gives null, and the callers below dereference the result
// directly, so pass only names that exist. The pool owns the descriptor, so callers must not free
// it.
const pb::Descriptor* find(const std::string& name) {
  return pb::DescriptorPool::generated_pool()->FindMessageTypeByName(name);
}

}  // namespace

// Pins the declaration order of the top-level messages at chosen indexes. Inserting, removing or
// moving a message shifts those after it, so such a change to the schema means updating both the
// total and the affected rows.
TEST(TovikHttpRest, FileOrderAroundTheGroupBoundaries) {
  const pb::FileDescriptor* file = pb::DescriptorPool::generated_pool()->FindFileByName("tovik_http.proto");
  ASSERT_NE(file, nullptr);
  // Has to stop the test on a mismatch, because the loop indexes the file directly. With 224
  // messages the valid indexes are 0 to 223, and the last row uses 223.
  ASSERT_EQ(file->message_type_count(), 224);
  const struct {
    // Zero-based index in declaration order, counting top-level messages only; nested types do not
    // take a position.
    int position;
    const char* name;
  } cases[] = {
      {52, "sign_config_req"},
      {58, "online_rewards_user_req"},
      {72, "report_sign_rewards_req"},
      {76, "recharge_rank_req"},
      {78, "activily_record_req"},
      {92, "turntable_records_ack"},
      {93, "recharge_record"},
      {115, "volume_setting"},
      {123, "note_print_setting"},
      {124, "order_print_setting"},
      {138, "plugin_ack"},
      {139, "share_account_status_req"},
      {146, "share_account_surplus_ack"},
      {147, "chat_history_req"},
      {158, "server_status_ack"},
      {159, "all_broadcast_req"},
      {177, "music"},
      {178, "song_list"},
      {179, "mod_song_list_name_req"},
      {191, "music_blacklist_req"},
      {205, "evasim_history_req"},
      {211, "evasim_white_list_info"},
      {220, "official_announcement_req"},
      {223, "notify_pay_complete_ack"},
  };
  for (const auto& c : cases) EXPECT_EQ(file->message_type(c.position)->name(), c.name) << "#" << c.position;
}

// Checks the default declared for session_type in each listed message, working by reflection so
// that one loop covers unrelated classes. A reader that gets no session_type on the wire still
// sees the expected session, while the field itself stays absent.
TEST(TovikHttpRest, UnsetSessionTypeReadsTheSessionThatServesTheMessage) {
  const struct {
    const char* message;
    // The field number is part of the row because it is not uniform: lol_record and
    // volume_setting_get_req carry session_type under 20, the other rows under 10.
    int number;
    remote_session_type expected;
  } cases[] = {
      {"tovik_http.sign_config_req", 10, main_svr_session},
      {"tovik_http.sign_config_ack", 10, http_session},
      {"tovik_http.online_rewards_user_req", 10, lottery_session},
      {"tovik_http.report_sign_rewards_req", 10, main_svr_session},
      {"tovik_http.recharge_rank_req", 10, lottery_session},
      {"tovik_http.lol_record", 20, http_session},
      {"tovik_http.online_record", 10, http_session},
      {"tovik_http.volume_setting_get_req", 20, voice_session},
      {"tovik_http.volume_setting_get_ack", 10, http_session},
      {"tovik_http.online_time_rank_ack", 10, http_session},
      {"tovik_http.game_computer_req", 10, main_svr_session},
      {"tovik_http.online_computer_req", 10, recharge_session},
      {"tovik_http.voice_txt_req", 10, voice_session},
      {"tovik_http.random_radio_req", 10, voice_session},
      {"tovik_http.evasim_history_req", 10, recharge_session},
      {"tovik_http.evasim_computer_operate_req", 10, client_session},
      {"tovik_http.notify_pay_complete_req", 10, main_svr_session},
      {"tovik_http.official_announcement_ack", 10, http_session},
  };
  for (const auto& c : cases) {
    auto msg = schema_check::create_by_name(c.message);
    ASSERT_NE(msg, nullptr) << c.message;
    const pb::FieldDescriptor* field = msg->GetDescriptor()->FindFieldByName("session_type");
    ASSERT_NE(field, nullptr) << c.message;
    EXPECT_EQ(field->number(), c.number) << c.message;
    // The partial parse is needed because some listed messages have required fields. For
    // voice_txt_req, which requires txt, a full parse of empty input would return false.
    ASSERT_TRUE(msg->ParsePartialFromString("")) << c.message;
    EXPECT_EQ(msg->GetReflection()->GetEnumValue(*msg, field), c.expected) << c.message;
    // Reading a default must not mark the field as present; otherwise it would be written out on
    // the next serialization.
    EXPECT_FALSE(msg->GetReflection()->HasField(*msg, field)) << c.message;
  }
  // Messages of the group without a serving session carry no such field at all.
  for (const char* name : {"tovik_http.shift_req", "tovik_http.commoditys_req", "tovik_http.chat_history_req",
                           "tovik_http.note_print_setting", "tovik_http.official_announcement_req"})
    EXPECT_EQ(find(name)->FindFieldByName("session_type"), nullptr) << name;
}

// Compares exact bytes, so a changed field number or wire type fails even when a round trip would
// still succeed. Each tag is the field number shifted left by three, combined with the wire type:
// print_num is field 2 as a varint, giving 0x10, followed by its value 1.
TEST(TovikHttpRest, WireBytesOfFieldsThatStandOutOfTheCommonPattern) {
  const struct {
    const char* what;
    // Each row builds its message inside the lambda, so nothing set for one row can leak into
    // another.
    std::function<std::string()> encode;
    std::string expected;
  } cases[] = {
      {"print setting as print builds it",
       [] {
         tovik_http::note_print_setting m;
         m.set_print_num(1);
         return m.SerializePartialAsString();
       },
       bytes({0x10, 0x01})},
      {"a switch set to false is still written",
       [] {
         // The field tracks presence, so an explicit false differs from unset and costs two bytes:
         // tag 0x08 and value 0x00.
         tovik_http::shift_config_status_req m;
         m.set_is_running(false);
         return m.SerializePartialAsString();
       },
       bytes({0x08, 0x00})},
      {"volume request session under field 20",
       [] {
         // Field 20 with wire type 0 gives tag 160, too large for seven bits. It is therefore
         // split into 0xA0 and 0x01, and the final 0x02 is the number of voice_session.
         tovik_http::volume_setting_get_req m;
         m.set_session_type(voice_session);
         return m.SerializePartialAsString();
       },
       bytes({0xA0, 0x01, 0x02})},
      {"online-time rank ip under field 3",
       [] {
         tovik_http::online_time_rank_req m;
         m.set_ip("a");
         return m.SerializePartialAsString();
       },
       bytes({0x1A, 0x01, 'a'})},
      {"order print footer image under field 5",
       [] {
         // Field 5 is length-delimited, so the tag is 5 * 8 + 2 = 0x2A, then length 1 and the
         // single character.
         tovik_http::order_print_setting m;
         m.add_footer_img("x");
         return m.SerializePartialAsString();
       },
       bytes({0x2A, 0x01, 'x'})},
      {"shift print switches are varints",
       [] {
         tovik_http::shift_print_setting m;
         m.set_start_time(true);
         m.set_end_time(true);
         return m.SerializePartialAsString();
       },
       bytes({0x10, 0x01, 0x18, 0x01})},
      {"recharge money as a fixed 8-byte double",
       [] {
         // Tag 0x21 is field 4 with the 64-bit wire type. The value 1.5 is 0x3FF8000000000000,
         // sent low byte first, hence six zero bytes before 0xF8 and 0x3F.
         tovik_http::recharge_record m;
         m.set_money(1.5);
         return m.SerializePartialAsString();
       },
       bytes({0x21, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F})},
      {"present but empty setting",
       [] {
         // Calling the mutable accessor is enough to mark the submessage present, so a tag and a
         // zero length are written although nothing inside is set.
         tovik_http::volume_setting_get_ack m;
         m.mutable_setting();
         return m.SerializePartialAsString();
       },
       bytes({0x0A, 0x00})},
      {"radio id under field 2 in the request, ip under 3; switch keeps its name",
       [] {
         tovik_http::random_radio_req m;
         m.set_radio_id("r");
         m.set_ip("i");
         // The generated setter has a trailing underscore because switch is a C++ keyword. Only
         // the C++ name changes; the descriptor check after the loop confirms the schema name.
         m.set_switch_(true);
         return m.SerializePartialAsString();
       },
       bytes({0x12, 0x01, 'r', 0x1A, 0x01, 'i', 0x20, 0x01})},
      {"radio id under field 3 in the list reply, ip under 2",
       [] {
         tovik_http::random_radiolist_ack m;
         // The id is set first but comes out last, since fields are serialized by number and not
         // in the order of the setter calls.
         m.set_radio_id("r");
         m.set_ip("i");
         return m.SerializePartialAsString();
       },
       bytes({0x12, 0x01, 'i', 0x1A, 0x01, 'r'})},
      {"empty list entries are still written",
       [] {
         tovik_http::commoditys_update_req m;
         // This entry stays empty and yields 0A 00, so the list keeps its length and positions.
         // The next one holds id 7 and yields 0A 02 08 07, where 02 is the length of the inner
         // bytes.
         m.add_infos();
         m.add_infos()->set_id(7);
         return m.SerializePartialAsString();
       },
       bytes({0x0A, 0x00, 0x0A, 0x02, 0x08, 0x07})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.encode(), c.expected) << c.what;

  EXPECT_EQ(find("tovik_http.random_radio_req")->FindFieldByNumber(4)->name(), "switch");
  tovik_http::note_print_setting back;
  // The full parse also shows that print_name is not required: it succeeds with only field 2 on
  // the wire.
  ASSERT_TRUE(back.ParseFromString(bytes({0x10, 0x01})));
  EXPECT_EQ(back.print_num(), 1u);
  EXPECT_FALSE(back.has_print_name());
}

// A full parse returns false when a required field is missing in the message itself or in a nested
// or repeated entry, while a partial parse accepts the same bytes. The inputs are built first,
// with some required fields deliberately left unset.
TEST(TovikHttpRest, RequiredFieldsAtAnyDepthDecideACompleteParse) {
  tovik_http::report_sign_rewards_ack with_ack;
  with_ack.mutable_ack();
  tovik_http::chat_history_ack chat_ok;
  chat_ok.add_msgs()->set_client_id("c");
  // The copy must be taken before the second entry is added, so that chat_ok keeps one complete
  // entry and only chat_missing gains one without client_id.
  tovik_http::chat_history_ack chat_missing = chat_ok;
  chat_missing.add_msgs();
  tovik_http::evasim_history_ack history_ok;
  auto* rec = history_ok.add_infos();
  rec->set_ip(1);
  rec->set_start_time(2);
  rec->set_stop_time(3);
  tovik_http::evasim_history_ack history_missing = history_ok;
  // Clearing removes presence, not just the value, so the record lacks a required field although
  // the other two remain set.
  history_missing.mutable_infos(0)->clear_stop_time();
  tovik_http::online_points_config_ack points_missing;
  points_missing.mutable_info();
  tovik_http::online_points_config_ack points_ok;
  points_ok.mutable_info()->set_enable(true);
  tovik_http::voice_txt_req txt_empty;
  // Setting an empty string still marks the field present, which satisfies the required check;
  // only a field absent from the wire fails it.
  txt_empty.set_txt("");
  tovik_http::voice_call_req call_empty;
  call_empty.set_role("");

  const struct {
    const char* what;
    const char* type;
    std::string wire;
    bool complete;
  } cases[] = {
      {"sign reward reply without ack", "tovik_http.report_sign_rewards_ack", "", false},
      {"sign reward reply with empty ack", "tovik_http.report_sign_rewards_ack",
       with_ack.SerializePartialAsString(), true},
      {"chat history without entries", "tovik_http.chat_history_ack", "", true},
      {"chat entries all with client id", "tovik_http.chat_history_ack", chat_ok.SerializePartialAsString(),
       true},
      {"a chat entry without client id", "tovik_http.chat_history_ack",
       chat_missing.SerializePartialAsString(), false},
      {"evasion history records complete", "tovik_http.evasim_history_ack",
       history_ok.SerializePartialAsString(), true},
      {"evasion record without stop time", "tovik_http.evasim_history_ack",
       history_missing.SerializePartialAsString(), false},
      {"online points info without enable", "tovik_http.online_points_config_ack",
       points_missing.SerializePartialAsString(), false},
      {"online points info with enable", "tovik_http.online_points_config_ack",
       points_ok.SerializePartialAsString(), true},
      {"voice text without txt", "tovik_http.voice_txt_req", "", false},
      {"voice text with empty txt", "tovik_http.voice_txt_req", txt_empty.SerializePartialAsString(), true},
      {"voice call without role", "tovik_http.voice_call_req", "", false},
      {"voice call with empty role", "tovik_http.voice_call_req", call_empty.SerializePartialAsString(),
       true},
      {"any record message", "tovik_http.lol_record", "", true},
      {"music blacklist reply", "tovik_http.music_blacklist_ack", "", true},
  };
  for (const auto& c : cases) {
    auto msg = schema_check::create_by_name(c.type);
    ASSERT_NE(msg, nullptr) << c.type;
    EXPECT_EQ(msg->ParseFromString(c.wire), c.complete) << c.what;
    // Parsing clears the message first, so nothing left by the preceding full parse, failed or
    // not, affects this result or the serialization after it.
    EXPECT_TRUE(msg->ParsePartialFromString(c.wire)) << c.what;
    EXPECT_EQ(msg->SerializePartialAsString(), c.wire) << c.what;
  }
}

// A number that a closed enum does not declare, or a field under a number the message does
// not declare for it, is kept with the unknown fields and written back unchanged.
TEST(TovikHttpRest, UndeclaredNumbersAndMisplacedFieldsAreCarriedAsUnknownFields) {
  const struct {
    const char* type;
    int field;
    // Zero gets no special treatment: in the two rows that use it the enum does not declare it, so
    // it is kept as unknown and not read as the default.
    uint64_t value;
    const char* reads_as;  // the enum field that must stay unset ("" where the number is undeclared)
  } cases[] = {
      {"tovik_http.activily_record_req", 1, 10, "activily_type"},
      {"tovik_http.commoditys_req", 1, 3, "type"},
      {"tovik_http.integral_rewards_data_req", 2, 3, "type_info"},
      {"tovik_http.game_computer_req", 2, 5, "type"},
      {"tovik_http.evasim_computer_operate_req", 2, 3, "type"},
      {"tovik_http.evasion_setting_get_ack", 3, 0, "opt"},
      {"tovik_http.evasion_setting_set_req", 2, 4, "opt"},
      {"tovik_http.volume_setting_get_req", 20, 22, "session_type"},
      {"tovik_http.lol_record", 20, 0, "session_type"},
      {"tovik_http.sign_config_req", 10, 22, "session_type"},
      {"tovik_http.volume_setting_get_req", 10, 2, ""},
      {"tovik_http.recharge_rank_req", 2, 1, ""},
      {"tovik_http.report_sign_rewards_ack", 5, 1, ""},
      {"tovik_http.query_song_lists_ack", 2, 1, ""},
      {"tovik_http.add_music_to_blacklist_ack", 1, 1, ""},
      {"tovik_http.chat_history_req", 3, 1, ""},
      {"tovik_http.online_time_rank_req", 1, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " field " + std::to_string(c.field));
    auto msg = schema_check::create_by_name(c.type);
    ASSERT_NE(msg, nullptr);
    const std::string wire = varint_field(c.field, c.value);
    ASSERT_TRUE(msg->ParsePartialFromString(wire));
    // An empty name selects the other branch, where the number itself must be undeclared in the
    // message.
    if (*c.reads_as) {
      const pb::FieldDescriptor* f = msg->GetDescriptor()->FindFieldByName(c.reads_as);
      ASSERT_NE(f, nullptr);
      // Ties the row to the right field. Without this, a mistyped number would also leave the enum
      // unset and the presence check would pass for the wrong reason.
      EXPECT_EQ(f->number(), c.field);
      EXPECT_FALSE(msg->GetReflection()->HasField(*msg, f));
      // The getter must return the declared default, not the number that arrived; that number is
      // reachable only through the unknown fields.
      EXPECT_EQ(msg->GetReflection()->GetEnumValue(*msg, f), f->default_value_enum()->number());
    } else {
      EXPECT_EQ(msg->GetDescriptor()->FindFieldByNumber(c.field), nullptr) << "the number is declared";
    }
    const pb::UnknownFieldSet& unknown = msg->GetReflection()->GetUnknownFields(*msg);
    // Must stop the test on a mismatch, since the next line reads entry 0.
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), c.field);
    EXPECT_EQ(msg->SerializePartialAsString(), wire);
  }

  // A known field keeps its value when a later undeclared number arrives for it.
  tovik_http::commoditys_req goods;
  // Value 2 is declared and gets stored; value 3 is not, so it goes to the unknown fields without
  // overwriting the 2.
  ASSERT_TRUE(goods.ParsePartialFromString(varint_field(1, 2) + varint_field(1, 3)));
  EXPECT_EQ(goods.type(), tovik_http::commoditys_req::app_type(2));
  // Known fields are written before unknown ones, so the bytes match because the declared value
  // came first. Input in the order 3, 2 would come back as 2, 3.
  EXPECT_EQ(goods.SerializePartialAsString(), varint_field(1, 2) + varint_field(1, 3));
}

// Reading an unset submessage returns the shared default instance of its type, so nested defaults
// are visible without a null check and without creating the submessage.
TEST(TovikHttpRest, UnsetEmbeddedMessagesReadTheirTypesDefaults) {
  tovik_http::recharge_rank_ack rank;
  EXPECT_FALSE(rank.has_rank());
  // Compares addresses, not contents, to show that no separate object is allocated for the unset
  // field.
  EXPECT_EQ(&rank.rank(), &big_screen::recharge_rewards_rank::default_instance());

  tovik_http::official_announcement_ack announcement;
  EXPECT_FALSE(announcement.has_info());
  EXPECT_EQ(announcement.info().session_type(), http_session);

  tovik_http::report_sign_rewards_ack sign;
  EXPECT_EQ(sign.ack().session_type(), main_svr_session);

  tovik_http::volume_setting_set_req volume;
  // The read comes before the presence check on purpose: the two checks that follow show that the
  // const getter neither created the submessage nor added bytes.
  EXPECT_EQ(volume.setting().ByteSizeLong(), 0u);
  EXPECT_FALSE(volume.has_setting());
  EXPECT_EQ(volume.SerializePartialAsString(), "");

  tovik_http::commoditys_req goods;
  EXPECT_EQ(goods.type(), 1);
  goods.set_type(tovik_http::commoditys_req::app_type(2));
  // Clearing returns the enum to its declared default of 1, not to zero, so the value 2 set just
  // before must be gone.
  goods.Clear();
  EXPECT_EQ(goods.type(), 1);
}
