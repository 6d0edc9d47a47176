// charge_svr.proto: the charging service's computers, members, figures and endpoints.
#include <gtest/gtest.h>

#include "charge_svr.pb.h"
#include "schema_check.h"
#include "services_check.h"

using schema_check::bytes;

namespace {

// The upload identifiers (venue id, application key, upload id) as fields 2, 3 and 4.
std::vector<schema_check::expected_field> upload_ids(const char* id) {
  // The id is the part that differs between uploads: 1281 for game run times and 1283 for the two
  // money lists. operator_data and shift_data carry similar fields under other numbers, so they
  // are written out in the table instead of using this helper.
  return {{2, "optional", "bytes", "sNetBarId", ""},
          {3, "optional", "bytes", "appKey", TOVIK_CHARGE_APP_KEY},
          {4, "optional", "bytes", "id", id}};
}

// Expected fields shared by less_money_records and theft_charges_records, which have the same
// layout and the same upload id, 1283. A change to one of the two messages means that they can no
// longer share this function.
std::vector<schema_check::expected_field> money_records() {
  auto fields = upload_ids("1283");
  // Field 1 goes in front of fields 2 to 4, which keeps the rows in order of number.
  fields.insert(fields.begin(), {1, "repeated", "charge_svr.less_money_record", "infos", ""});
  return fields;
}

}  // namespace

TEST(ChargeSvrSchema, MatchesTheSchemaFieldByField) {
  // Built before the table because it adds to the shared upload fields on both sides: the repeated
  // records as field 1 in front, and the session as field 10 at the end.
  auto all_game = upload_ids("1281");
  all_game.insert(all_game.begin(), {1, "repeated", "charge_svr.game_runtime_data", "infos", ""});
  all_game.push_back({10, "optional", "remote_session_type", "session_type", "recharge_session"});

  // operator_data and shift_data consist mostly of required fields, so a message of either type is
  // incomplete until those are set, whereas their key and id fields are optional and have
  // defaults. Numbers may have gaps, as in member_online, which goes from 8 to 10.
  schema_check::expect_file_matches({
      "charge_svr.proto",
      "charge_svr",
      {"common.proto"},
      {
          {"charge_svr.charge_computer",
           {{1, "optional", "string", "ip_addr", ""},
            {2, "optional", "bytes", "compuetr_name", ""},
            {3, "optional", "bool", "is_mem", ""},
            {4, "required", "string", "certificate_id", ""},
            {5, "optional", "string", "realname", ""},
            {6, "optional", "string", "card_id", ""}}},
          {"charge_svr.all_charge_computer",
           {{1, "optional", "bool", "is_by_ip", ""},
            {2, "repeated", "charge_svr.charge_computer", "infos", ""},
            {3, "repeated", "remote_session_type", "session_types", ""},
            {4, "optional", "uint32", "recharge_id", ""}}},
          {"charge_svr.operator_data",
           {{1, "required", "uint32", "gid", ""},
            {2, "required", "uint64", "UploadTime", ""},
            {3, "required", "double", "Recharge", ""},
            {4, "required", "double", "MemConsume", ""},
            {5, "required", "double", "Consume", ""},
            {6, "required", "double", "Stock", ""},
            {7, "required", "uint32", "MemOnlineLong", ""},
            {8, "required", "uint32", "OnlineLong", ""},
            {9, "required", "uint32", "MemOnlineCount", ""},
            {10, "required", "uint32", "OnlineCount", ""},
            {11, "required", "uint32", "MemCount", ""},
            {12, "required", "uint32", "NewMemCount", ""},
            {13, "required", "uint32", "PersonTime", ""},
            {14, "optional", "bytes", "appKey", TOVIK_CHARGE_APP_KEY},
            {15, "optional", "bytes", "id", "1280"},
            {16, "optional", "bytes", "sNetBarId", "Netbar01"}}},
          {"charge_svr.game_runtime_data",
           {{1, "required", "uint32", "CliId", ""},
            {2, "required", "uint32", "Gid", ""},
            {3, "required", "uint32", "RunTime", ""},
            {4, "required", "bytes", "sGameName", ""}}},
          {"charge_svr.all_game_runtime_data", all_game},
          {"charge_svr.shift_data",
           {{1, "required", "bytes", "shift", ""},
            {2, "required", "uint64", "shift_time", ""},
            {3, "required", "double", "effect", ""},
            {4, "required", "double", "stock", ""},
            {5, "required", "double", "card", ""},
            {6, "required", "double", "tmp", ""},
            {7, "required", "double", "last_remain", ""},
            {8, "required", "double", "remain", ""},
            {9, "required", "double", "receieved", ""},
            {10, "required", "double", "dect", ""},
            {11, "required", "double", "ret", ""},
            {12, "required", "double", "other", ""},
            {13, "required", "double", "subtract", ""},
            {14, "required", "double", "dispo", ""},
            {15, "required", "uint32", "subtractcnt", ""},
            {16, "required", "bytes", "memo", ""},
            {17, "required", "uint64", "starttime", ""},
            {18, "optional", "bytes", "NetBarId", ""},
            {19, "optional", "bytes", "appKey", TOVIK_CHARGE_APP_KEY},
            {20, "optional", "bytes", "id", "1282"},
            {21, "required", "uint32", "gid", ""},
            {22, "optional", "bytes", "pro_name", ""},
            {23, "optional", "bytes", "ip", ""}}},
          {"charge_svr.close_balance_computer",
           {{1, "optional", "uint32", "ip", ""},
            {2, "optional", "bytes", "computer_name", ""},
            {3, "optional", "remote_session_type", "session_type", "voice_session"}}},
          {"charge_svr.all_close_balance_computer",
           {{1, "repeated", "charge_svr.close_balance_computer", "infos", ""}}},
          {"charge_svr.computers_with_dbclose", {{1, "repeated", "charge_svr.charge_computer", "infos", ""}}},
          {"charge_svr.member_online",
           {{1, "optional", "string", "ip_addr", ""},
            {2, "optional", "string", "certificate_id", ""},
            {3, "optional", "bool", "is_member", ""},
            {4, "optional", "string", "birthday", ""},
            {5, "optional", "string", "sex", ""},
            {6, "optional", "string", "realname", ""},
            {7, "optional", "string", "certificate_id_txt", ""},
            {8, "optional", "string", "card_id", ""},
            {10, "optional", "remote_session_type", "session_type", "main_svr_session"}}},
          {"charge_svr.member_offline",
           {{1, "optional", "string", "ip_addr", ""},
            {2, "optional", "string", "certificate_id", ""},
            {3, "optional", "remote_session_type", "session_type", "main_svr_session"}}},
          {"charge_svr.charge_lock",
           {{1, "required", "uint32", "ip", ""}, {2, "required", "bool", "is_lock", ""}}},
          {"charge_svr.recharge_money_record",
           {{1, "optional", "string", "card_id", ""},
            {2, "optional", "int64", "time", ""},
            {3, "optional", "double", "money", ""},
            {4, "optional", "string", "opt_user", ""},
            {5, "optional", "string", "memo", ""},
            {10, "optional", "remote_session_type", "session_type", "lottery_session"}}},
          {"charge_svr.less_money_record",
           {{1, "optional", "bytes", "card_id", ""},
            {2, "optional", "uint64", "opt_time", ""},
            {3, "optional", "double", "money", ""},
            {4, "optional", "bytes", "opt_user", ""},
            {5, "optional", "bytes", "memo", ""}}},
          {"charge_svr.less_money_records", money_records()},
          {"charge_svr.theft_charges_records", money_records()},
          {"charge_svr.db_connect_state",
           {{1, "optional", "charge_svr.db_connect_state.con_state", "state", ""},
            {2, "optional", "bytes", "id", ""},
            {3, "optional", "bytes", "pro_name", ""},
            {4, "optional", "bytes", "ip", ""},
            {5, "optional", "bytes", "recharge_name", ""}}},
          {"charge_svr.url",
           {{1, "optional", "string", "report_vaskor_url", "http://" TOVIK_HOST_MUSIC_CHART "/bfrd/json"},
            {2, "optional", "string", "notify_msg_url", "http://" TOVIK_HOST_NOTIFY "/sends/sendsuccession?"},
            {3, "optional", "string", "game_upload_url",
             "http://" TOVIK_HOST_VENUE_API "/DailyUpload/gameUpload?"}}},
      },
      {{"charge_svr.db_connect_state.con_state", {{"conneted", 1}, {"disconneted", 2}}}},
  });
}

// A repeated enum field can arrive packed into one block or as separately tagged values. The
// parser takes both forms and appends them in order of arrival, while writing uses the separate
// form.
TEST(ChargeSvrSchema, SessionListIsWrittenOneTagPerValueAndReadPackedOrMixed) {
  charge_svr::all_charge_computer msg;
  msg.add_session_types(voice_session);
  msg.add_session_types(leading_in_session);
  // A second voice_session, to show that the list keeps duplicates and their places.
  msg.add_session_types(voice_session);
  // 0x18 is field 3 as a varint. It is repeated before each value: 2, then 21 (0x15), then 2
  // again.
  EXPECT_EQ(msg.SerializePartialAsString(), bytes({0x18, 0x02, 0x18, 0x15, 0x18, 0x02}));

  // packed 8 and 3, then one value with a tag of its own, then packed 21
  charge_svr::all_charge_computer back;
  // 1A 02 opens a packed block of two bytes with 8 and 3, 18 01 is a single 1, and 1A 01 opens a
  // block with 21 alone. The list becomes 8, 3, 1, 21.
  ASSERT_TRUE(back.ParseFromString(bytes({0x1A, 0x02, 0x08, 0x03, 0x18, 0x01, 0x1A, 0x01, 0x15})));
  // Fatal, because the reads below index up to 3.
  ASSERT_EQ(back.session_types_size(), 4);
  EXPECT_EQ(back.session_types(0), main_svr_session);
  EXPECT_EQ(back.session_types(1), recharge_session);
  EXPECT_EQ(back.session_types(2), console_session);
  EXPECT_EQ(back.session_types(3), leading_in_session);
  // The same four values in the same order, but each with its own tag: how they arrived is not
  // remembered.
  EXPECT_EQ(back.SerializePartialAsString(), bytes({0x18, 0x08, 0x18, 0x03, 0x18, 0x01, 0x18, 0x15}));
}

// Values outside 1..21 in a packed session list: protobuf 3.21 keeps them in the unknown fields
// (as single tagged values, written back after the known fields) instead of dropping them.
TEST(ChargeSvrSchema, PackedSessionListKeepsUndeclaredValuesAsUnknownFieldsWithThisLibrary) {
  // In the second row 2 and 21 are declared and stay in the list, while 0 and 22 are set aside.
  // Written back, the packed order 2, 0, 21, 22 turns into 2, 21, 0, 22, so a round trip keeps the
  // values but not their order.
  const struct {
    const char* what;
    std::string wire;
    std::vector<remote_session_type> kept;
    std::string written;
  } cases[] = {
      {"tagged 0", bytes({0x18, 0x00}), {}, bytes({0x18, 0x00})},
      {"packed 2, 0, 21, 22",
       bytes({0x1A, 0x04, 0x02, 0x00, 0x15, 0x16}),
       {voice_session, leading_in_session},
       bytes({0x18, 0x02, 0x18, 0x15, 0x18, 0x00, 0x18, 0x16})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    charge_svr::all_charge_computer msg;
    // Undeclared values do not make the parse fail, so a caller cannot learn about them from the
    // return value.
    ASSERT_TRUE(msg.ParseFromString(c.wire));
    // The sizes must agree before the loop runs over kept, otherwise it could index past the end
    // of the parsed list.
    ASSERT_EQ(static_cast<size_t>(msg.session_types_size()), c.kept.size());
    for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(msg.session_types(static_cast<int>(i)), c.kept[i]);
    EXPECT_EQ(msg.SerializePartialAsString(), c.written);
  }
}

// Text fields with a default are the delicate case: a change must stay within the one message, and
// Clear() has to bring back the default text, not an empty string.
TEST(ChargeSvrSchema, ClearPutsChangedTextDefaultsBack) {
  charge_svr::operator_data data;
  data.set_appkey("other-key");
  // The generated accessors use the field name in lower case. On an unset field the mutable one
  // starts from a copy of the default and marks the field as set, so the append works on Netbar01
  // and not on an empty string.
  data.mutable_snetbarid()->append("-x");
  EXPECT_EQ(data.snetbarid(), "Netbar01-x");
  // The default instance is shared by every reader of an unset field, so an append that reached it
  // would change what other messages read.
  EXPECT_EQ(charge_svr::operator_data::default_instance().snetbarid(), "Netbar01");
  data.Clear();
  EXPECT_EQ(data.appkey(), TOVIK_CHARGE_APP_KEY);
  EXPECT_EQ(data.snetbarid(), "Netbar01");
  EXPECT_FALSE(data.has_appkey());
  EXPECT_FALSE(data.has_snetbarid());
  // The partial form is needed because the required figures of operator_data are unset; the empty
  // result shows that the two restored defaults are not written.
  EXPECT_EQ(data.SerializePartialAsString(), "");

  // A set default text is written like any other value.
  charge_svr::less_money_records records;
  // Setting a field to the text it already reads still marks it as set. The output is the tag 0x22
  // for field 4, the length 4 and the characters 1283.
  records.set_id(records.id());
  EXPECT_EQ(records.SerializePartialAsString(), bytes({0x22, 0x04, '1', '2', '8', '3'}));
}
