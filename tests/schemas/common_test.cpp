// common.proto: the messages every program uses on its core-server connection.
#include <gtest/gtest.h>

#include "common.pb.h"
#include "schema_check.h"

using schema_check::bytes;
namespace pb = google::protobuf;

TEST(CommonSchema, MatchesTheSchemaFieldByField) {
  // The order matters as much as the numbers, because the values are compared as one vector in
  // declaration order. console_session stands first, which makes it the value an unset field reads
  // when it declares no default of its own.
  std::vector<std::pair<std::string, int>> session_types = {
      {"console_session", 1},     {"voice_session", 2},        {"recharge_session", 3},
      {"lol_session", 4},         {"client_session", 5},       {"self_session", 6},
      {"svr_ctrl_session", 7},    {"main_svr_session", 8},     {"lottery_session", 9},
      {"charge_cfg_session", 10}, {"voice_cli_session", 11},   {"tallyra_session", 12},
      {"all_client_session", 13}, {"lock_screen_session", 14}, {"http_session", 15},
      {"hubrello_session", 16},   {"extend_http_session", 17}, {"glimmet_session", 18},
      {"ow_session", 19},         {"pubg_session", 20},        {"leading_in_session", 21}};
  // The empty package means that full names carry no prefix, and the empty import list is itself
  // checked. An enum default such as main_svr_session is compared by the value's name, not its
  // number.
  schema_check::expect_file_matches({
      "common.proto",
      "",
      {},
      {
          {"ok", {}},
          {"failed", {{1, "required", "bytes", "msg", ""}}},
          {"heartbeat", {}},
          {"session_type", {{1, "required", "remote_session_type", "type", ""}}},
          {"http_netbar_info",
           {{1, "optional", "uint32", "netbar_id", ""}, {2, "optional", "string", "netbar_token", ""}}},
          {"log_message",
           {{1, "required", "string", "file_name", ""},
            {2, "optional", "bytes", "content", ""},
            {12, "optional", "remote_session_type", "session_type", "main_svr_session"}}},
      },
      {{"operate_code", {{"add", 0}, {"mod", 1}, {"del", 2}, {"all", 3}}},
       {"remote_session_type", session_types}},
  });
}

TEST(CommonSchema, EncodesTheProgramsSessionAnnouncements) {
  const struct {
    remote_session_type type;
    unsigned byte;
  } cases[] = {
      {console_session, 0x01}, {tallyra_session, 0x0C}, {hubrello_session, 0x10}, {glimmet_session, 0x12}};
  for (const auto& c : cases) {
    session_type msg;
    msg.set_type(c.type);
    // The key byte 0x08 is field 1 shifted left by three with wire type 0. Every value here is
    // below 0x80 and so takes one byte: hubrello_session, number 16, gives 08 10.
    EXPECT_EQ(msg.SerializePartialAsString(), bytes({0x08, c.byte})) << c.type;
  }
}

TEST(CommonSchema, NewSessionTypeReadsFirstValueButIsNotSet) {
  session_type msg;
  // The enum declares no 0, so the getter falls back to its first declared value. The read alone
  // cannot tell an unset type from a real console_session; has_type() can.
  EXPECT_EQ(msg.type(), console_session);
  EXPECT_FALSE(msg.has_type());
  EXPECT_FALSE(msg.IsInitialized());
  EXPECT_EQ(msg.SerializePartialAsString(), "");
}

TEST(CommonSchema, LogMessageLeavesItsSessionTypeToTheReceiver) {
  log_message msg;
  msg.set_file_name("console");
  msg.set_content("abc");
  // An unset field is not written, even when it has a declared default. The keys 0x0A and 0x12 are
  // fields 1 and 2 with wire type 2, each followed by a length: 7 for "console", 3 for "abc".
  EXPECT_EQ(msg.SerializePartialAsString(), bytes({0x0A, 0x07}) + "console" + bytes({0x12, 0x03}) + "abc");

  log_message received;
  ASSERT_TRUE(received.ParseFromString(msg.SerializePartialAsString()));
  EXPECT_FALSE(received.has_session_type());
  // The value comes from the receiver's own schema and not from the wire, so changing that default
  // would change how logs without a type are read.
  EXPECT_EQ(received.session_type(), main_svr_session);
}

TEST(CommonSchema, EmptyBytesParseOnlyIntoMessagesWithoutRequiredFields) {
  const struct {
    const char* name;
    bool initialized;
  } cases[] = {{"ok", true},      {"heartbeat", true},     {"http_netbar_info", true},
               {"failed", false}, {"session_type", false}, {"log_message", false}};
  for (const auto& c : cases) {
    auto msg = schema_check::create_by_name(c.name);
    ASSERT_NE(msg, nullptr) << c.name;
    // ParseFromString returns false when a required field is missing after reading, even if the
    // bytes themselves are well formed. The partial variant below skips that test and accepts the
    // same input.
    EXPECT_EQ(msg->ParseFromString(""), c.initialized) << c.name;
    EXPECT_TRUE(msg->ParsePartialFromString("")) << c.name;
    EXPECT_EQ(msg->SerializePartialAsString(), "") << c.name;
  }
}

TEST(CommonSchema, MessagesWithUnsetRequiredFieldsStillSerialise) {
  log_message msg;
  msg.set_content("x");
  EXPECT_FALSE(msg.IsInitialized());
  // file_name is required and missing, yet content is still written: the partial call leaves out
  // the check for required fields.
  EXPECT_EQ(msg.SerializePartialAsString(), bytes({0x12, 0x01, 'x'}));
}

TEST(CommonSchema, GbkBytesPassThroughStringAndBytesFieldsUnchanged) {
  // "登录失败" in GBK: not valid UTF-8.
  const std::string gbk = bytes({0xB5, 0xC7, 0xC2, 0xBC, 0xCA, 0xA7, 0xB0, 0xDC});
  failed f;
  f.set_msg(gbk);
  failed f2;
  // msg is a bytes field, so these bytes are copied without being read as text. The file_name case
  // below shows the same for a proto2 string field.
  ASSERT_TRUE(f2.ParseFromString(f.SerializePartialAsString()));
  EXPECT_EQ(f2.msg(), gbk);

  log_message l;
  l.set_file_name(gbk);  // a string field: no UTF-8 check either
  log_message l2;
  ASSERT_TRUE(l2.ParseFromString(l.SerializePartialAsString()));
  EXPECT_EQ(l2.file_name(), gbk);
}

// An enum field stores only declared numbers; any other goes to the unknown fields under the
// field's number and is written back after the known fields.
TEST(CommonSchema, UndeclaredEnumNumbersAreKeptAsUnknownFields) {
  // A negative enum number is sign-extended to 64 bits before encoding. That is why -1 takes ten
  // bytes: nine of 0xFF carry 63 bits, and 0x01 carries the last.
  const struct {
    const char* what;
    std::string wire;
    int field;
    int64_t stored;
  } cases[] = {
      {"type 22", bytes({0x08, 0x16}), 1, 22},
      {"type 0", bytes({0x08, 0x00}), 1, 0},
      {"type -1", bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}), 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    session_type msg;
    // The number goes to the unknown fields and leaves the has-bit clear, so the required type
    // counts as missing and the full parse fails. The partial parse is needed to look at the
    // result.
    EXPECT_FALSE(msg.ParseFromString(c.wire));
    ASSERT_TRUE(msg.ParsePartialFromString(c.wire));
    EXPECT_FALSE(msg.has_type());
    const pb::UnknownFieldSet& unknown = msg.GetReflection()->GetUnknownFields(msg);
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), c.field);
    // Unknown varints are held as unsigned 64-bit values; the cast brings -1 back from its
    // all-ones form.
    EXPECT_EQ(static_cast<int64_t>(unknown.field(0).varint()), c.stored);
    EXPECT_EQ(msg.SerializePartialAsString(), c.wire);
  }

  // A later undeclared number leaves the earlier value and its has-bit alone.
  session_type msg;
  // The wire holds type 12 and then type 22. Normally the last occurrence of a field wins, but 22
  // is undeclared, so 12 stays and both are written back.
  ASSERT_TRUE(msg.ParsePartialFromString(bytes({0x08, 0x0C, 0x08, 0x16})));
  EXPECT_TRUE(msg.has_type());
  EXPECT_EQ(msg.type(), tallyra_session);
  EXPECT_EQ(msg.SerializePartialAsString(), bytes({0x08, 0x0C, 0x08, 0x16}));

  log_message log;
  // 0x60 is the key of field 12 with wire type 0. Its undeclared 0 comes first on the wire but is
  // written after file_name below, so the bytes change order though nothing is lost.
  ASSERT_TRUE(log.ParsePartialFromString(bytes({0x60, 0x00, 0x0A, 0x01, 'c'})));
  EXPECT_FALSE(log.has_session_type());
  EXPECT_EQ(log.session_type(), main_svr_session);
  EXPECT_EQ(log.SerializePartialAsString(), bytes({0x0A, 0x01, 'c', 0x60, 0x00}));
}

TEST(CommonSchema, UndeclaredFieldNumbersSurviveAfterTheKnownFields) {
  // field 7 varint 5 before the known field 1; wire-type mismatch on field 1 of http_netbar_info.
  http_netbar_info msg;
  // netbar_id expects a varint, but 0x0A announces field 1 as length-delimited, so the entry is
  // kept as unknown instead of failing the parse.
  ASSERT_TRUE(msg.ParseFromString(bytes({0x38, 0x05, 0x12, 0x01, 't', 0x0A, 0x01, 'z'})));
  EXPECT_EQ(msg.netbar_token(), "t");
  EXPECT_FALSE(msg.has_netbar_id());
  EXPECT_EQ(msg.GetReflection()->GetUnknownFields(msg).field_count(), 2);
  // The two unknown entries keep the order in which they were read, field 7 before field 1.
  EXPECT_EQ(msg.SerializePartialAsString(), bytes({0x12, 0x01, 't', 0x38, 0x05, 0x0A, 0x01, 'z'}));
}

TEST(CommonSchema, EveryTypeIsCreatedByItsFullName) {
  for (const char* name : {"ok", "failed", "heartbeat", "session_type", "http_netbar_info", "log_message"}) {
    auto msg = schema_check::create_by_name(name);
    ASSERT_NE(msg, nullptr) << name;
    EXPECT_EQ(msg->GetTypeName(), name);
  }
  // The cast succeeds only if the factory built the generated class. The temporary pointer lives
  // until the end of the full expression, so the object still exists during the comparison.
  EXPECT_NE(dynamic_cast<failed*>(schema_check::create_by_name("failed").get()), nullptr);
  EXPECT_EQ(schema_check::create_by_name("no_such_message"), nullptr);
  // The pool is searched by full name without a leading dot, unlike type references inside a
  // .proto file.
  EXPECT_EQ(schema_check::create_by_name(".failed"), nullptr);
}
