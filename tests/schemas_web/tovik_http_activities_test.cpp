// tovik_http.proto, messages #0 to #51: League of Legends and PUBG activity queries and
// rankings, turntable and flash-sale actions and countdowns, activity configuration queries.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema_check.h"
#include "tovik_http.pb.h"

using schema_check::bytes;
using schema_check::expected_field;
using schema_check::field;
using schema_check::varint_field;
namespace pb = google::protobuf;

namespace {

// Pins down the first 52 top-level messages of tovik_http.proto and the types nested in them, from
// three sides: their descriptors, their behaviour through reflection and their exact wire bytes.
// The small builders at the top turn the schema into a table of expected fields, which the first
// test hands to schema_check. The later tests create messages by full name with make(), look
// fields up by name, and compare what a parse or a write yields with hand-built bytes.
// fill_required() and set_scalar() supply values where only presence matters. The tests share no
// mutable state, so they can run in any order.
constexpr int kFirst = 0;
// Together with kFirst this bounds the group as the half-open range 0 to 52, so the last index is
// 51. Loops over the group use both constants, and the total of 64 types expected further down
// depends on them too.
constexpr int kCount = 52;

// Leaves the last member, the default, empty. session() is the builder here that fills it in.
expected_field opt(int number, std::string type, const char* name) {
  return {number, "optional", type, name, ""};
}
// Same shape as opt() with the repeated label. The table uses it for lists of nested entries and
// for the two lists of uint64 ids.
expected_field rep(int number, std::string type, const char* name) {
  return {number, "repeated", type, name, ""};
}
// The name and type of ip are the same wherever it appears, but its number moves between 1 and 4
// from message to message, so the number is the one thing a caller has to give.
expected_field ip(int number) {
  return opt(number, "string", "ip");
}
// The number is fixed at 10 throughout this group, which makes the tag byte 10 * 8 + 0 = 80, or
// 0x50. The wire cases for session_type further down start with that byte.
expected_field session(const char* def) {
  return {10, "optional", "remote_session_type", "session_type", def};
}

// Takes nested names as well as top-level ones: "lol_activilys_ack.info" becomes
// "tovik_http.lol_activilys_ack.info", the dotted full name by which the descriptor pool knows a
// nested type. Nested enums are named the same way.
std::string t(const std::string& name) {
  return "tovik_http." + name;
}

// The descriptor belongs to the generated pool and lives as long as the program, so callers keep
// the raw pointer and never delete it.
const pb::FileDescriptor* web_file() {
  return pb::DescriptorPool::generated_pool()->FindFileByName("tovik_http.proto");
}

// The 52 top-level messages, each followed by its nested types, in file order.
std::vector<const pb::Descriptor*> group_types() {
  // Collects pointers owned by the pool. Two calls give the same pointers in the same order.
  std::vector<const pb::Descriptor*> out;
  const pb::FileDescriptor* file = web_file();
  // The second condition keeps the index inside the file when it holds fewer messages than the
  // group expects. The list then comes out short, and the size check in the defaults test reports
  // it.
  for (int i = kFirst; i < kFirst + kCount && i < file->message_type_count(); ++i) {
    out.push_back(file->message_type(i));
    // Goes one level down and no further, so a type nested inside a nested type would not be
    // gathered here.
    for (int n = 0; n < file->message_type(i)->nested_type_count(); ++n)
      out.push_back(file->message_type(i)->nested_type(n));
  }
  return out;
}

// Uses EXPECT because an ASSERT macro returns without a value and so cannot stand in a function
// that returns one. A null result therefore reaches the caller, and tests that go on to use the
// message repeat the check with ASSERT_NE.
std::unique_ptr<pb::Message> make(const std::string& full_name) {
  auto msg = schema_check::create_by_name(full_name);
  EXPECT_NE(msg, nullptr) << full_name;
  return msg;
}

// Gives a singular scalar field some value of its type.
void set_scalar(pb::Message& m, const pb::FieldDescriptor* f) {
  const pb::Reflection* r = m.GetReflection();
  // Switches on the C++ type, not the declared one, so several wire types share a case: string and
  // bytes both arrive as CPPTYPE_STRING. The field must not be repeated, because the singular
  // setters of reflection abort on a repeated field.
  switch (f->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_INT32:
      r->SetInt32(&m, f, 1);
      break;
    case pb::FieldDescriptor::CPPTYPE_INT64:
      r->SetInt64(&m, f, 1);
      break;
    case pb::FieldDescriptor::CPPTYPE_UINT32:
      r->SetUInt32(&m, f, 1);
      break;
    case pb::FieldDescriptor::CPPTYPE_UINT64:
      r->SetUInt64(&m, f, 1);
      break;
    case pb::FieldDescriptor::CPPTYPE_DOUBLE:
      r->SetDouble(&m, f, 1);
      break;
    case pb::FieldDescriptor::CPPTYPE_FLOAT:
      r->SetFloat(&m, f, 1);
      break;
    case pb::FieldDescriptor::CPPTYPE_BOOL:
      r->SetBool(&m, f, true);
      break;
    case pb::FieldDescriptor::CPPTYPE_ENUM:
      // Takes the first declared value instead of a fixed number, since a fixed number might not
      // be declared by the enum at hand.
      r->SetEnum(&m, f, f->enum_type()->value(0));
      break;
    case pb::FieldDescriptor::CPPTYPE_STRING:
      r->SetString(&m, f, "x");
      break;
    case pb::FieldDescriptor::CPPTYPE_MESSAGE:
      // The call is made for its side effect: asking for the mutable message makes the field
      // present. The embedded message stays empty, so its own required fields are still missing
      // afterwards.
      r->MutableMessage(&m, f);
      break;
  }
}

// Sets every required field that is not set yet, in this message and in the messages it holds.
void fill_required(pb::Message& m) {
  // Works depth first and only adds. Optional scalars stay unset, optional messages are entered
  // only when already present, and no entries are added to lists, so the result is the smallest
  // completion of what the caller built.
  const pb::Reflection* r = m.GetReflection();
  const pb::Descriptor* d = m.GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const pb::FieldDescriptor* f = d->field(i);
    if (f->is_repeated()) {
      // A repeated field can't be required itself, but each message already in the list has to be
      // complete for its holder to be initialised. An empty list needs nothing.
      if (f->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE)
        for (int k = 0; k < r->FieldSize(m, f); ++k) fill_required(*r->MutableRepeatedMessage(&m, f, k));
    } else if (f->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) {
      // MutableMessage() creates a required message that is missing and returns the existing one
      // otherwise, so values set earlier survive the descent.
      if (f->is_required() || r->HasField(m, f)) fill_required(*r->MutableMessage(&m, f));
    } else if (f->is_required() && !r->HasField(m, f)) {
      // Reached only for fields still unset, which is why a test can set some required fields
      // first and have this supply the rest without overwriting them.
      set_scalar(m, f);
    }
  }
}

}  // namespace

TEST(TovikHttpActivities, MessagesZeroToFiftyOneMatchFieldByField) {
  // Both enums belong to big_screen.proto, so their names are written out in full instead of going
  // through t(). The League of Legends and the PUBG ranking requests use the same two.
  const std::string per_range = "big_screen.rank_config.info.per_range";
  const std::string rank_type = "big_screen.rank_config.info.type";
  // Three status enums declare exactly these values. They are separate types with separate full
  // names, so each gets its own entry in the enum list at the end of the table.
  const std::vector<std::pair<std::string, int>> status_values = {
      {"not_started", 1}, {"running", 2}, {"over", 3}};
  // The message list follows declaration order, with each nested info directly after the message
  // that holds it, the same order group_types() produces. A message added to the group needs a row
  // in its place here, a higher kCount and a new total in the defaults test. The enums form a
  // second list, and kFirst goes in last as the position of the first message.
  schema_check::expect_messages_match(
      {"tovik_http.proto",
       "tovik_http",
       {"common.proto", "lol.proto", "voice_cli.proto", "core.proto", "luck_draw.proto", "big_screen.proto",
        "voice.proto", "pubg.proto", "plugin.proto", "extend_http.proto"},
       {
           // League of Legends activity queries (#0 to #7).
           {t("lol_state_req"), {ip(2), session("lol_session")}},
           {t("lol_state_ack"),
            {opt(1, "bool", "is_open"), opt(2, "bool", "is_maintain"), ip(3), opt(4, "int64", "start_time"),
             opt(5, "int64", "end_time"), opt(6, "uint32", "prize_cnt"), session("http_session")}},
           {t("lol_activilys_req"),
            {opt(1, "string", "qq"), opt(2, "string", "area"), ip(3), session("lol_session")}},
           {t("lol_activilys_ack"),
            {rep(1, t("lol_activilys_ack.info"), "infos"), ip(2), session("http_session")}},
           {t("lol_activilys_ack.info"),
            {opt(1, "lol.info", "info"), opt(2, "uint32", "progress_val"), opt(3, "uint32", "rewards_cnt"),
             opt(4, t("lol_activilys_ack.info.status_type"), "status")}},
           {t("lol_rank_activilys_req"),
            {opt(1, "string", "qq"), opt(2, "string", "area"), ip(3), session("lol_session")}},
           {t("lol_rank_activilys_ack"),
            {rep(1, t("lol_rank_activilys_ack.info"), "infos"), ip(2), session("http_session")}},
           {t("lol_rank_activilys_ack.info"),
            {opt(1, "lol.rank_info", "rank"), opt(2, "uint32", "order"),
             opt(3, t("lol_rank_activilys_ack.info.status_type"), "status")}},
           {t("lol_users_rank_req"), {opt(1, "uint64", "activily_id"), ip(2), session("lol_session")}},
           {t("lol_users_rank_ack"),
            {rep(1, t("lol_users_rank_ack.info"), "realtime_infos"),
             rep(2, t("lol_users_rank_ack.info"), "history_infos"), ip(3), session("http_session")}},
           {t("lol_users_rank_ack.info"),
            {opt(1, "string", "rewards_name"), opt(2, "string", "qq"), opt(3, "string", "area"),
             opt(4, "string", "hero"), opt(5, "uint32", "count"), opt(6, "uint32", "img_id"),
             opt(7, "uint64", "game_id")}},
           // League of Legends rankings and online users (#8 to #15).
           {t("lol_kill_rank_week_req"), {ip(2), session("lol_session")}},
           {t("lol_kill_rank_week_ack"),
            {rep(1, t("lol_kill_rank_week_ack.info"), "infos"), ip(2), session("http_session")}},
           {t("lol_kill_rank_week_ack.info"), {opt(1, "string", "user_name"), opt(2, "uint32", "kill_cnt")}},
           {t("lol_rank_req"),
            {ip(1), opt(2, per_range, "range_type"), opt(3, rank_type, "type_info"), session("lol_session")}},
           {t("lol_rank_ack"), {opt(1, "big_screen.lol_rank", "info"), ip(2), session("http_session")}},
           {t("lol_not_archived_req"),
            {ip(1), opt(2, "string", "qq"), opt(3, "string", "area"), session("lol_session")}},
           {t("lol_not_archived_ack"),
            {rep(1, t("lol_not_archived_ack.info"), "infos"), ip(2), session("http_session")}},
           {t("lol_not_archived_ack.info"), {opt(1, "uint64", "activily_id"), opt(2, "string", "msg")}},
           {t("lol_online_users_req"), {ip(1), session("lol_session")}},
           {t("lol_online_users_ack"),
            {rep(1, t("lol_online_users_ack.info"), "infos"), ip(2), session("http_session")}},
           {t("lol_online_users_ack.info"),
            {opt(1, "string", "user_name"), opt(2, "string", "computer_name"), opt(3, "string", "area_name"),
             opt(4, "string", "rank"), opt(5, t("lol_online_users_ack.info.status"), "status_info"),
             opt(6, "string", "head_img")}},
           // PUBG activity queries and rankings (#16 to #27).
           {t("pubg_state_req"), {ip(2), session("pubg_session")}},
           {t("pubg_state_ack"),
            {opt(1, "bool", "is_open"), opt(2, "bool", "is_maintain"), ip(3), opt(4, "int64", "start_time"),
             opt(5, "int64", "end_time"), opt(6, "bool", "is_optimization"), opt(7, "uint32", "prize_cnt"),
             session("http_session")}},
           {t("pubg_activilys_req"), {ip(1), session("pubg_session")}},
           {t("pubg_activilys_ack"),
            {rep(1, t("pubg_activilys_ack.info"), "infos"), ip(2), session("http_session")}},
           {t("pubg_activilys_ack.info"),
            {opt(1, "pubg.info", "info"), opt(2, "uint32", "progress_val"), opt(3, "uint32", "rewards_cnt"),
             opt(4, t("pubg_activilys_ack.info.status_type"), "status")}},
           {t("pubg_kill_rank_week_req"), {ip(2), session("pubg_session")}},
           {t("pubg_kill_rank_week_ack"),
            {rep(1, t("pubg_kill_rank_week_ack.info"), "infos"), ip(2), session("http_session")}},
           {t("pubg_kill_rank_week_ack.info"), {opt(1, "string", "user_name"), opt(2, "uint32", "kill_cnt")}},
           {t("pubg_rank_req"),
            {ip(1), opt(2, per_range, "range_type"), opt(3, rank_type, "type_info"),
             session("pubg_session")}},
           {t("pubg_rank_ack"), {opt(1, "big_screen.pubg_rank", "info"), ip(2), session("http_session")}},
           {t("pubg_not_archived_req"), {ip(1), session("pubg_session")}},
           {t("pubg_not_archived_ack"),
            {rep(1, t("pubg_not_archived_ack.info"), "infos"), ip(2), session("http_session")}},
           {t("pubg_not_archived_ack.info"), {opt(1, "uint64", "activily_id"), opt(2, "string", "msg")}},
           {t("pubg_online_users_req"), {ip(1), session("pubg_session")}},
           {t("pubg_online_users_ack"),
            {rep(1, t("pubg_online_users_ack.info"), "infos"), ip(2), session("http_session")}},
           {t("pubg_online_users_ack.info"),
            {opt(1, "string", "user_name"), opt(2, "string", "computer_name")}},
           // Turntable and flash-sale actions and countdowns (#28 to #35).
           {t("turntable_user_req"),
            {opt(1, "string", "center_user_id"), opt(2, "string", "center_user_token"), ip(3),
             opt(4, "bytes", "machine_num"), session("lottery_session")}},
           {t("turntable_user_ack"),
            {opt(1, "bool", "is_turn"), opt(2, "uint32", "order"), opt(3, "string", "msg"), ip(4),
             session("http_session")}},
           {t("spike_user_req"),
            {ip(1), opt(2, "bytes", "machine_num"), opt(3, "string", "center_user_id"),
             opt(4, "string", "center_user_token"), opt(5, "uint64", "activily_id"),
             opt(6, "uint64", "rewards_id"), session("lottery_session")}},
           {t("spike_user_ack"),
            {opt(1, "bool", "is_success"), opt(2, "uint64", "order_id"), opt(3, "string", "msg"), ip(4),
             session("http_session")}},
           {t("spike_countdown_req"), {rep(1, "uint64", "ids"), ip(2), session("lottery_session")}},
           {t("spike_countdown_ack"),
            {rep(1, t("spike_countdown_ack.info"), "infos"), ip(2), session("http_session")}},
           {t("spike_countdown_ack.info"),
            {opt(1, "uint64", "id"), opt(2, "int64", "start_time"), opt(3, "int64", "duration_seconds")}},
           {t("lottery_countdown_req"), {rep(1, "uint64", "ids"), ip(2), session("lottery_session")}},
           {t("lottery_countdown_ack"),
            {rep(1, t("lottery_countdown_ack.info"), "infos"), ip(2), session("http_session")}},
           {t("lottery_countdown_ack.info"),
            {opt(1, "uint64", "id"), opt(2, "int64", "start_time"), opt(3, "int64", "duration_seconds"),
             opt(4, "uint32", "online_member")}},
           // Activity configuration queries (#36 to #51).
           {t("user_online_rank_req"), {ip(1), session("main_svr_session")}},
           {t("user_online_rank_ack"),
            {opt(1, "big_screen.user_online_rank", "info"), ip(2), session("http_session")}},
           {t("lottery_basic_config_req"), {ip(1), session("main_svr_session")}},
           {t("lottery_basic_config_ack"),
            {opt(1, "activily.lottery_basic_config", "info"), ip(2), session("http_session")}},
           {t("lottery_activilys_req"), {ip(1), session("main_svr_session")}},
           {t("lottery_activilys_ack"),
            {opt(1, "activily.lottery_activilys", "info"), ip(2), session("http_session")}},
           {t("lottery_rewards_history_req"), {opt(1, "uint64", "id"), ip(2), session("lottery_session")}},
           {t("lottery_rewards_history_ack"),
            {opt(1, "activily.lottery_rewards_history", "info"), ip(2), session("http_session")}},
           {t("turntable_basic_info_req"), {ip(1), session("main_svr_session")}},
           {t("turntable_basic_info_ack"),
            {opt(1, "activily.turntable_basic_info", "info"), ip(2), session("http_session")}},
           {t("turntable_activily_req"), {ip(1), session("main_svr_session")}},
           {t("turntable_activily_ack"),
            {opt(1, "activily.turntable_activily", "info"), ip(2), session("http_session")}},
           {t("spike_basic_config_req"), {ip(1), session("main_svr_session")}},
           {t("spike_basic_config_ack"),
            {opt(1, "activily.spike_basic_config", "info"), ip(2), session("http_session")}},
           {t("spike_activilys_req"), {ip(1), session("main_svr_session")}},
           {t("spike_activilys_ack"),
            {opt(1, "activily.spike_activilys", "info"), ip(2), session("http_session")}},
       },
       {
           {t("lol_activilys_ack.info.status_type"), status_values},
           {t("lol_rank_activilys_ack.info.status_type"), status_values},
           {t("lol_online_users_ack.info.status"), {{"running", 1}, {"freeing", 2}}},
           {t("pubg_activilys_ack.info.status_type"), status_values},
       }},
      kFirst);
}

// A new or cleared message holds nothing, writes nothing and reads its schema defaults; an
// unset embedded message reads the default instance of its type.
TEST(TovikHttpActivities, NewAndClearedMessagesReadTheirDefaultsAndWriteNothing) {
  const std::vector<const pb::Descriptor*> types = group_types();
  // 52 top-level messages plus 12 nested info types, ten from the activity and ranking replies and
  // two from the countdown replies. Stopping here keeps a short list from passing the loop below
  // with types left out.
  ASSERT_EQ(types.size(), 64u);
  for (const pb::Descriptor* d : types) {
    SCOPED_TRACE(d->full_name());
    auto msg = make(d->full_name());
    // Must be fatal, because the next line dereferences the message.
    ASSERT_NE(msg, nullptr);
    const pb::Reflection* r = msg->GetReflection();
    // Holds because no field of these types is required and no embedded message is present yet. An
    // embedded message that lacks required fields would turn it false.
    EXPECT_TRUE(msg->IsInitialized());
    // The first pass looks at a new message, the second at the same object after it has been
    // filled and cleared. Clear() is thereby held to the same expectations as construction, apart
    // from the address of embedded messages.
    for (int pass = 0; pass < 2; ++pass) {
      // Defaults are never written in proto2, so a message with nothing set gives zero bytes even
      // though its getters return non-zero values such as the session.
      EXPECT_EQ(msg->SerializePartialAsString(), "");
      for (int i = 0; i < d->field_count(); ++i) {
        const pb::FieldDescriptor* f = d->field(i);
        if (f->is_repeated()) {
          // Reflection does not allow HasField() on a repeated field, so the size is checked and
          // the loop moves on before reaching that call.
          EXPECT_EQ(r->FieldSize(*msg, f), 0);
          continue;
        }
        EXPECT_FALSE(r->HasField(*msg, f)) << f->name();
        if (f->cpp_type() == pb::FieldDescriptor::CPPTYPE_ENUM) {
          // session_type reads its declared default, the enums of this file their first value.
          const pb::EnumValueDescriptor* want =
              f->has_default_value() ? f->default_value_enum() : f->enum_type()->value(0);
          // The value is read while the field is unset. For a status field this gives not_started,
          // which is 1, because a proto2 enum without a declared default falls back to its first
          // value and not to 0.
          EXPECT_EQ(r->GetEnum(*msg, f), want) << f->name();
        } else if (f->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) {
          // A new message reads the type's default instance; a cleared one keeps its emptied own.
          const pb::Message& embedded = r->GetMessage(*msg, f);
          // Clear() empties an embedded message that was already allocated but keeps the object,
          // so comparing addresses is meaningful in the first pass only.
          if (pass == 0) {
            // Compares addresses, not content: a match shows that reading the unset field
            // allocated nothing and went to the shared prototype.
            EXPECT_EQ(&embedded, pb::MessageFactory::generated_factory()->GetPrototype(f->message_type()))
                << f->name();
          }
          // Applies in both passes. An embedded type may declare defaults of its own, yet those
          // take no bytes either, so the size is zero.
          EXPECT_EQ(embedded.ByteSizeLong(), 0u) << f->name();
        }
      }
      // Set every singular field and clear the message again for the second pass.
      for (int i = 0; i < d->field_count(); ++i) {
        const pb::FieldDescriptor* f = d->field(i);
        if (f->is_repeated()) continue;
        // Embedded messages, enums and strings are the kinds given a value before the clearing.
        // This one allocates the object that the second pass then finds emptied.
        if (f->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) r->MutableMessage(msg.get(), f);
        if (f->cpp_type() == pb::FieldDescriptor::CPPTYPE_ENUM)
          r->SetEnum(msg.get(), f, f->enum_type()->value(f->enum_type()->value_count() - 1));
        if (f->cpp_type() == pb::FieldDescriptor::CPPTYPE_STRING) r->SetString(msg.get(), f, "x");
      }
      // Resets presence and puts the declared defaults back. It runs at the end of each pass,
      // though only the state left by the first pass is examined again.
      msg->Clear();
    }
  }

  // The same through the generated classes, for one message of each kind of session.
  EXPECT_EQ(tovik_http::lol_state_req().session_type(), lol_session);
  // The getter returns the enum by value, so it can be read from a temporary that is gone at the
  // end of the statement.
  EXPECT_EQ(tovik_http::lol_state_ack().session_type(), http_session);
  EXPECT_EQ(tovik_http::pubg_state_req().session_type(), pubg_session);
  EXPECT_EQ(tovik_http::turntable_user_req().session_type(), lottery_session);
  EXPECT_EQ(tovik_http::lottery_rewards_history_req().session_type(), lottery_session);
  // A number without a declared default reads zero, in contrast to the enums around it.
  EXPECT_EQ(tovik_http::lottery_rewards_history_req().id(), 0u);
  EXPECT_EQ(tovik_http::spike_activilys_req().session_type(), main_svr_session);
  EXPECT_EQ(tovik_http::lol_activilys_ack_info().status(), tovik_http::lol_activilys_ack_info::not_started);
  EXPECT_EQ(tovik_http::lol_online_users_ack_info().status_info(),
            tovik_http::lol_online_users_ack_info::running);
  EXPECT_EQ(tovik_http::lol_rank_req().range_type(), big_screen::rank_config_info::day);
  // The ranking kind is one enum shared by both games, so an unset PUBG request reads a value with
  // a League of Legends name. Code that needs to know whether a kind was chosen has to ask
  // has_type_info().
  EXPECT_EQ(tovik_http::pubg_rank_req().type_info(), big_screen::rank_config_info::lol_god);
  tovik_http::lol_rank_ack rank;
  EXPECT_FALSE(rank.has_info());
  // The const getter does not create the message. It returns the default instance while has_info()
  // stays false.
  EXPECT_EQ(&rank.info(), &big_screen::lol_rank::default_instance());
}

// The two halves cover different sets: ip is looked for in the 52 top-level messages, since the
// nested info types have none, while the check for required fields runs over all 64 types.
TEST(TovikHttpActivities, EveryMessageCarriesIpAndNothingIsRequired) {
  const pb::FileDescriptor* file = web_file();
  // The loop below indexes the file without a bound of its own, so the count has to be settled
  // first.
  ASSERT_GE(file->message_type_count(), kFirst + kCount);
  for (int i = kFirst; i < kFirst + kCount; ++i) {
    const pb::Descriptor* d = file->message_type(i);
    const pb::FieldDescriptor* f = d->FindFieldByName("ip");
    // Fatal because the next two lines read through the pointer.
    ASSERT_NE(f, nullptr) << d->name();
    EXPECT_EQ(f->type(), pb::FieldDescriptor::TYPE_STRING) << d->name();
    EXPECT_EQ(f->label(), pb::FieldDescriptor::LABEL_OPTIONAL) << d->name();
  }
  for (const pb::Descriptor* d : group_types())
    for (int i = 0; i < d->field_count(); ++i)
      EXPECT_FALSE(d->field(i)->is_required()) << d->field(i)->full_name();
}

// Each case sets the very value the field already reads by default. Proto2 tracks presence apart
// from the value, so the field is written all the same, and a reader can tell a stated session
// from an assumed one.
TEST(TovikHttpActivities, SessionTypeIsWrittenOnlyOnceSet) {
  // Every wire string is the tag 0x50 for field 10 as a varint, followed by the session number:
  // 0x14 is 20, 0x04 is 4, 0x09 is 9 and 0x0F is 15. Numbers below 128 fit in one byte.
  const struct {
    const char* type;
    int session;
    std::string wire;
  } cases[] = {
      {"tovik_http.pubg_state_req", pubg_session, bytes({0x50, 0x14})},
      {"tovik_http.lol_state_req", lol_session, bytes({0x50, 0x04})},
      {"tovik_http.turntable_user_req", lottery_session, bytes({0x50, 0x09})},
      {"tovik_http.spike_user_req", lottery_session, bytes({0x50, 0x09})},
      {"tovik_http.spike_countdown_req", lottery_session, bytes({0x50, 0x09})},
      {"tovik_http.lottery_countdown_req", lottery_session, bytes({0x50, 0x09})},
      {"tovik_http.spike_activilys_ack", http_session, bytes({0x50, 0x0F})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto msg = make(c.type);
    ASSERT_NE(msg, nullptr);
    // The descriptor belongs to the type and not to this object, so it serves for the parsed copy
    // below as well.
    const pb::FieldDescriptor* f = field(*msg, "session_type");
    msg->GetReflection()->SetEnumValue(msg.get(), f, c.session);
    EXPECT_EQ(msg->SerializePartialAsString(), c.wire);
    auto back = make(c.type);
    ASSERT_TRUE(back->ParseFromString(c.wire));
    // Presence survives the round trip even though the value equals the default.
    EXPECT_TRUE(back->GetReflection()->HasField(*back, f));
  }
}

// An enum field stores only the numbers its enum declares; any other goes to the unknown
// fields under the field's number, the field keeps what it had, and the number is written
// back after the known fields.
TEST(TovikHttpActivities, UndeclaredEnumNumbersAreKeptAsUnknownFields) {
  // One enum field together with numbers it has to refuse and one it has to take. The numbers are
  // 64 bits wide because that is what a varint can carry, whatever the enum can hold.
  struct enum_case {
    std::string type;
    const char* field;
    // Chosen at the edges of the declared range. A status runs from 1 to 3, so 0 and 4 are the
    // nearest numbers outside it. For type_info, 10 and 19 are the two ends of a gap inside the
    // range.
    std::vector<uint64_t> undeclared;
    uint64_t declared;  // a number the field accepts
  };
  std::vector<enum_case> cases = {
      {t("lol_activilys_ack.info"), "status", {0, 4, 5}, 3},
      {t("lol_rank_activilys_ack.info"), "status", {0, 4}, 2},
      {t("pubg_activilys_ack.info"), "status", {0, 4}, 1},
      {t("lol_online_users_ack.info"), "status_info", {0, 3}, 2},
      {t("lol_rank_req"), "range_type", {0, 4}, 3},
      {t("lol_rank_req"), "type_info", {0, 10, 19, 21}, 20},
      {t("pubg_rank_req"), "range_type", {0, 4}, 2},
      {t("pubg_rank_req"), "type_info", {0, 10, 19}, 9},
  };
  // session_type of every message of the group: 1 to 21 only.
  const pb::FileDescriptor* file = web_file();
  // Adds one case per top-level message. The last refused number has all 64 bits set, ten bytes on
  // the wire, and it must come back whole instead of being cut down to the 32 bits of an enum.
  for (int i = kFirst; i < kFirst + kCount; ++i)
    cases.push_back({file->message_type(i)->full_name(), "session_type", {0, 22, 0xFFFFFFFFFFFFFFFFull}, 21});

  for (const auto& c : cases) {
    // Serves only to find the field and to show what a message of this type reads before anything
    // is parsed.
    auto probe = make(c.type);
    ASSERT_NE(probe, nullptr);
    const pb::FieldDescriptor* f = field(*probe, c.field);
    ASSERT_NE(f, nullptr);
    // The declared session for session_type, the first declared value for the other enums. Each
    // undeclared number must leave the field reading exactly this.
    const pb::EnumValueDescriptor* unset_value = probe->GetReflection()->GetEnum(*probe, f);
    for (uint64_t value : c.undeclared) {
      SCOPED_TRACE(c.type + "." + c.field + " = " + std::to_string(value));
      // A field number and a plain varint. For status, field 4, with the value 4 that is the tag
      // 0x20 followed by 0x04.
      const std::string wire = varint_field(f->number(), value);
      auto msg = make(c.type);
      // An undeclared number is not a parse error. Callers that care have to look at presence or
      // at the unknown fields.
      ASSERT_TRUE(msg->ParseFromString(wire));
      const pb::Reflection* r = msg->GetReflection();
      EXPECT_FALSE(r->HasField(*msg, f));
      EXPECT_EQ(r->GetEnum(*msg, f), unset_value);
      const pb::UnknownFieldSet& unknown = r->GetUnknownFields(*msg);
      // Fatal because the entry at index 0 is read next.
      ASSERT_EQ(unknown.field_count(), 1);
      EXPECT_EQ(unknown.field(0).number(), f->number());
      EXPECT_EQ(unknown.field(0).varint(), value);
      // The unknown entry is written back byte for byte, so a program built with an older enum can
      // pass on a newer value without losing it.
      EXPECT_EQ(msg->SerializePartialAsString(), wire);

      // After a declared number the field keeps it; the undeclared one still travels along.
      const std::string mixed = varint_field(f->number(), value) + varint_field(f->number(), c.declared);
      auto kept = make(c.type);
      // With status 3 and then 4, the bytes 20 03 20 04 go in. The second number does not replace
      // the first, as a second declared one would.
      ASSERT_TRUE(kept->ParseFromString(varint_field(f->number(), c.declared) + wire));
      // The reflection object came from another message, which is fine here: all messages of one
      // generated type share it.
      EXPECT_TRUE(r->HasField(*kept, f));
      EXPECT_EQ(r->GetEnum(*kept, f)->number(), static_cast<int>(c.declared));
      EXPECT_EQ(kept->SerializePartialAsString(), varint_field(f->number(), c.declared) + wire);
      // An undeclared number first, a declared one after: the field takes the declared one and
      // writes it before the unknown field.
      auto later = make(c.type);
      // The same pair the other way round: 20 04 20 03 goes in and 20 03 20 04 comes out. A
      // message with undeclared numbers therefore need not return the bytes it was read from,
      // although no value is lost.
      ASSERT_TRUE(later->ParseFromString(mixed));
      EXPECT_EQ(r->GetEnum(*later, f)->number(), static_cast<int>(c.declared));
      EXPECT_EQ(later->SerializePartialAsString(), varint_field(f->number(), c.declared) + wire);
    }
  }

  // The ranking kind has no values from 10 to 19, but 20 is its last one.
  tovik_http::lol_rank_req rank;
  // 0x18 is field 3 as a varint, which is type_info, and 0x14 is 20. A check that only compared a
  // number with the first and last values would also let 10 to 19 through, so this goes with the
  // refused 10 and 19 above.
  ASSERT_TRUE(rank.ParseFromString(bytes({0x18, 0x14})));
  EXPECT_TRUE(rank.has_type_info());
  // Finds the name through the descriptor, which ties the number 20 to the value called custom.
  EXPECT_EQ(pb::DescriptorPool::generated_pool()
                ->FindEnumTypeByName("big_screen.rank_config.info.type")
                ->FindValueByNumber(rank.type_info())
                ->name(),
            "custom");
  EXPECT_EQ(rank.SerializePartialAsString(), bytes({0x18, 0x14}));
}

// Twin messages carry the same fields under other numbers: the bytes of one read differently
// as the other.
TEST(TovikHttpActivities, RenumberedTwinsReadEachOthersBytesDifferently) {
  tovik_http::lol_state_ack lol;
  lol.set_prize_cnt(5);
  const std::string lol_wire = lol.SerializePartialAsString();
  // 0x30 is field 6 as a varint: 6 * 8 + 0 = 48.
  EXPECT_EQ(lol_wire, bytes({0x30, 0x05}));
  tovik_http::pubg_state_ack pubg;
  // Field 6 of the PUBG reply is the bool is_optimization. A bool and a uint32 share the varint
  // wire type, so the parse succeeds without complaint, and any non-zero number, here 5, reads as
  // true.
  ASSERT_TRUE(pubg.ParseFromString(lol_wire));
  EXPECT_TRUE(pubg.has_is_optimization());
  EXPECT_TRUE(pubg.is_optimization());
  // The PUBG count is field 7, which these bytes don't contain.
  EXPECT_FALSE(pubg.has_prize_cnt());
  // Needed so that the flag picked up from the other message is not written along with the count.
  pubg.Clear();
  pubg.set_prize_cnt(5);
  // The same count of 5 now stands behind 0x38, field 7 instead of field 6.
  EXPECT_EQ(pubg.SerializePartialAsString(), bytes({0x38, 0x05}));

  tovik_http::turntable_user_req turntable;
  turntable.set_center_user_id("u7");
  const std::string turntable_wire = turntable.SerializePartialAsString();
  // 0x0A is field 1 with a length in front, 0x02 is that length, and the two characters follow.
  EXPECT_EQ(turntable_wire, bytes({0x0A, 0x02, 'u', '7'}));
  tovik_http::spike_user_req spike;
  // Field 1 of the flash-sale request is ip. Both fields are strings, so the user id lands there
  // and nothing in the parse result hints at the mix-up; its own center_user_id is field 3.
  ASSERT_TRUE(spike.ParseFromString(turntable_wire));
  EXPECT_EQ(spike.ip(), "u7");
  EXPECT_FALSE(spike.has_center_user_id());

  // machine_num is bytes: any byte value passes through, and it stands under 4 and 2.
  turntable.Clear();
  // The zero byte shows that the length comes from the string object and not from a terminator.
  // 0xFF can't occur in UTF-8, so a text field would be the wrong type for such content.
  turntable.set_machine_num(bytes({0x00, 0xFF, 0xB5}));
  EXPECT_EQ(turntable.SerializePartialAsString(), bytes({0x22, 0x03, 0x00, 0xFF, 0xB5}));
  spike.Clear();
  spike.set_machine_num(bytes({0x00, 0xFF, 0xB5}));
  // 0x12 is field 2 with a length, against 0x22 for field 4 in the turntable request. The three
  // content bytes are the same in both.
  EXPECT_EQ(spike.SerializePartialAsString(), bytes({0x12, 0x03, 0x00, 0xFF, 0xB5}));
}

// The id lists are written unpacked and read in either form, also both in one message.
TEST(TovikHttpActivities, IdListsAreWrittenUnpackedAndReadPackedOrNot) {
  // Both countdown requests hold their ids in field 1 with the same type, so a single set of byte
  // strings serves the two.
  for (const char* type : {"tovik_http.spike_countdown_req", "tovik_http.lottery_countdown_req"}) {
    SCOPED_TRACE(type);
    auto msg = make(type);
    ASSERT_NE(msg, nullptr);
    const pb::Reflection* r = msg->GetReflection();
    const pb::FieldDescriptor* ids = field(*msg, "ids");
    r->AddUInt64(msg.get(), ids, 1);
    r->AddUInt64(msg.get(), ids, 300);
    // Each id has its own tag 0x08. 300 takes two bytes: its low seven bits are 0x2C, with the
    // continuation bit 0xAC, and the remaining 300 / 128 = 2 follows.
    EXPECT_EQ(msg->SerializePartialAsString(), bytes({0x08, 0x01, 0x08, 0xAC, 0x02}));

    // The mixed case in order: 08 05 gives 5, the run 0A 03 of three bytes gives 1 and 300, and 08
    // 07 gives 7. The list keeps wire order across both forms. A run of length zero adds no
    // element.
    const struct {
      const char* what;
      std::string wire;
      std::vector<uint64_t> want;
    } reads[] = {
        {"packed", bytes({0x0A, 0x03, 0x01, 0xAC, 0x02}), {1, 300}},
        {"unpacked", bytes({0x08, 0x01, 0x08, 0xAC, 0x02}), {1, 300}},
        {"mixed", bytes({0x08, 0x05, 0x0A, 0x03, 0x01, 0xAC, 0x02, 0x08, 0x07}), {5, 1, 300, 7}},
        {"empty packed run", bytes({0x0A, 0x00}), {}},
    };
    for (const auto& c : reads) {
      SCOPED_TRACE(c.what);
      auto back = make(type);
      ASSERT_TRUE(back->ParseFromString(c.wire));
      std::vector<uint64_t> got;
      // Both the reflection object and the field descriptor come from the message built above,
      // which has the same type as this one.
      for (int i = 0; i < r->FieldSize(*back, ids); ++i) got.push_back(r->GetRepeatedUInt64(*back, ids, i));
      EXPECT_EQ(got, c.want);
      std::string unpacked;
      // The expected output is rebuilt from the values, not from the input: the packed 0A 03 01 AC
      // 02 is written back as 08 01 08 AC 02. The empty run leaves no bytes at all.
      for (uint64_t v : c.want) unpacked += varint_field(1, v);
      EXPECT_EQ(back->SerializePartialAsString(), unpacked);
    }
  }
}

// No field of the group is required, but the definitions that some replies embed are: a reply
// is initialised only when every embedded definition it holds is.
TEST(TovikHttpActivities, EmbeddedDefinitionsDecideWhetherAReplyIsInitialised) {
  // lol.info: an entry with only id and name set is not initialised, with all ten it is.
  tovik_http::lol_activilys_ack activities;
  // The pointer is owned by the reply and stays part of it, so changes made through it show in the
  // checks on the whole reply.
  tovik_http::lol_activilys_ack_info* entry = activities.add_infos();
  // The definition is itself an optional field, so its absence is acceptable. Its required fields
  // count only once it is present.
  EXPECT_TRUE(activities.IsInitialized()) << "an entry without its definition";
  // Held as a plain Message because the helpers work through reflection.
  pb::Message* info = entry->mutable_info();
  set_scalar(*info, field(*info, "id"));
  set_scalar(*info, field(*info, "name"));
  EXPECT_FALSE(entry->IsInitialized());
  // The missing fields are two levels down, and the check reaches them through the list and the
  // entry.
  EXPECT_FALSE(activities.IsInitialized());
  tovik_http::lol_activilys_ack parsed;
  // ParseFromString() reads the bytes and then fails on the missing fields, while the partial form
  // below accepts the same input. The bytes themselves have to be written with the partial call
  // too, because the full one insists on an initialised message.
  EXPECT_FALSE(parsed.ParseFromString(activities.SerializePartialAsString()));
  EXPECT_TRUE(parsed.ParsePartialFromString(activities.SerializePartialAsString()));
  fill_required(*info);
  EXPECT_TRUE(activities.IsInitialized());
  // The object still holds the partial entry from before. ParseFromString() clears it first, so
  // entries do not pile up.
  EXPECT_TRUE(parsed.ParseFromString(activities.SerializePartialAsString()));

  // lol.rank_info: all its own required fields set, but a rewards entry without its order.
  tovik_http::lol_rank_activilys_ack ranks;
  pb::Message* rank = ranks.add_infos()->mutable_rank();
  fill_required(*rank);
  // The list of rewards is still empty here, and an empty list asks for nothing, whatever its
  // element type requires.
  EXPECT_TRUE(ranks.IsInitialized());
  // Adding an entry can turn a complete message incomplete. The entry belongs to the list it was
  // added to.
  pb::Message* reward = rank->GetReflection()->AddMessage(rank, field(*rank, "rewards"));
  set_scalar(*reward, field(*reward, "rewards_id"));
  // The gap now sits in a reward, inside a rank, inside an entry of the reply, and it still
  // decides the result for the whole.
  EXPECT_FALSE(ranks.IsInitialized());
  fill_required(*reward);
  EXPECT_TRUE(ranks.IsInitialized());

  // activily.lottery_rewards_history: present but empty, the reply cannot be read in full.
  tovik_http::lottery_rewards_history_ack history;
  EXPECT_TRUE(history.IsInitialized());
  // The return value is not needed: the call alone makes the field present, and with it come the
  // requirements of its type.
  history.mutable_info();
  EXPECT_FALSE(history.IsInitialized());
  // Tag and length only: field 1 is there with no content, which differs from the zero bytes of an
  // absent field.
  EXPECT_EQ(history.SerializePartialAsString(), bytes({0x0A, 0x00}));
  tovik_http::lottery_rewards_history_ack read;
  EXPECT_FALSE(read.ParseFromString(bytes({0x0A, 0x00})));
  EXPECT_TRUE(read.ParsePartialFromString(bytes({0x0A, 0x00})));
  // The partial parse keeps the empty message as present, so a reader that uses it must be ready
  // for a definition without its required values.
  EXPECT_TRUE(read.has_info());
  pb::Message* h = history.mutable_info();
  set_scalar(*h, field(*h, "activily_id"));
  // One field was enough, so activily_id is all that the empty definition lacked.
  EXPECT_TRUE(history.IsInitialized());
  EXPECT_TRUE(read.ParseFromString(history.SerializePartialAsString()));

  // Definitions without required fields: present and empty, the reply is initialised and the
  // embedded message is written as an empty field 1.
  for (const char* type : {"tovik_http.pubg_activilys_ack.info", "tovik_http.lol_rank_ack",
                           "tovik_http.pubg_rank_ack", "tovik_http.user_online_rank_ack",
                           "tovik_http.lottery_basic_config_ack", "tovik_http.lottery_activilys_ack",
                           "tovik_http.turntable_basic_info_ack", "tovik_http.turntable_activily_ack",
                           "tovik_http.spike_basic_config_ack", "tovik_http.spike_activilys_ack"}) {
    SCOPED_TRACE(type);
    auto msg = make(type);
    ASSERT_NE(msg, nullptr);
    // Looked up by number because the expected bytes below depend on it: field 1 holds the
    // embedded message in each of the listed types.
    const pb::FieldDescriptor* f = msg->GetDescriptor()->FindFieldByNumber(1);
    msg->GetReflection()->MutableMessage(msg.get(), f);
    EXPECT_TRUE(msg->IsInitialized());
    EXPECT_EQ(msg->SerializePartialAsString(), bytes({0x0A, 0x00}));
    auto back = make(type);
    ASSERT_TRUE(back->ParseFromString(bytes({0x0A, 0x00})));
    EXPECT_TRUE(back->GetReflection()->HasField(*back, f));
  }
}

// An unset info of a configuration reply reads the default of the embedded type, endpoint
// included where the type has one.
TEST(TovikHttpActivities, ConfigurationRepliesReadTheEndpointsOfTheirEmbeddedTypes) {
  // The macro stands directly beside a string literal, so it has to expand to a string literal
  // itself for the two to be joined.
  const std::string api = "http://" TOVIK_HOST_VENUE_API;
  const struct {
    const char* reply;
    std::string url;  // "" when the embedded type has no url
  } cases[] = {
      {"tovik_http.user_online_rank_ack", api + "/netbar/timelist?"},
      {"tovik_http.lottery_basic_config_ack", api + "/luckydraw/config?"},
      {"tovik_http.lottery_activilys_ack", api + "/luckydraw/list?"},
      {"tovik_http.lottery_rewards_history_ack", ""},
      {"tovik_http.turntable_basic_info_ack", api + "/turntable/config?"},
      {"tovik_http.turntable_activily_ack", api + "/turntable/list?"},
      {"tovik_http.spike_basic_config_ack", api + "/secondkill/config?"},
      {"tovik_http.spike_activilys_ack", api + "/secondkill/list?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto msg = make(c.reply);
    ASSERT_NE(msg, nullptr);
    const pb::Reflection* r = msg->GetReflection();
    const pb::FieldDescriptor* info = field(*msg, "info");
    EXPECT_FALSE(r->HasField(*msg, info));
    // With the field unset this is the shared default instance of the embedded type, so the
    // addresses read below come from that type's schema and not from the reply.
    const pb::Message& embedded = r->GetMessage(*msg, info);
    // Gives null when the type has no such field, which is what the history reply expects.
    const pb::FieldDescriptor* url = embedded.GetDescriptor()->FindFieldByName("url");
    if (c.url.empty()) {
      EXPECT_EQ(url, nullptr);
      // There is no field to read in this case, so the remaining checks are left out.
      continue;
    }
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(embedded.GetReflection()->GetString(embedded, url), c.url);
    // Reading the address did not make anything present, so the endpoint never travels with the
    // reply.
    EXPECT_EQ(msg->SerializePartialAsString(), "");
  }
}
