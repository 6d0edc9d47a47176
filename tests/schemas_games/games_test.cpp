// lol.proto, pubg.proto and luck_draw.proto: layout, registration, endpoint defaults and the
// wire behaviour of their messages.
#include <gtest/gtest.h>

#include <set>

#include "games_tables.h"
#include "lol.pb.h"
#include "luck_draw.pb.h"
#include "pubg.pb.h"
#include "schema_check.h"

using schema_check::bytes;
using schema_check::field;
using schema_check::unknown_numbers;
using schema_check::venue_api;
namespace pb = google::protobuf;

namespace {

// Visits a message and then its nested messages depth first, so a parent stands before its
// children in all. The three outputs are added to and never reset, which lets one caller sum over
// many top-level messages; the caller has to start them at the right values. The enum types
// counted here are those declared inside messages, because file-level ones are not reachable from
// a message descriptor.
void walk(const pb::Descriptor* d, std::vector<const pb::Descriptor*>& all, int& enums, int& defaults) {
  all.push_back(d);
  enums += d->enum_type_count();
  // has_default_value() is true for a default written out in the schema. An enum field without one
  // still reads its first declared value, yet it adds nothing to this count.
  for (int i = 0; i < d->field_count(); ++i) defaults += d->field(i)->has_default_value() ? 1 : 0;
  // A nested message passes through the same function, so a message two levels down, such as
  // activily.lottery_activilys.info.rewards, is reached as well.
  for (int i = 0; i < d->nested_type_count(); ++i) walk(d->nested_type(i), all, enums, defaults);
}

}  // namespace

// The field-by-field comparison lives in expect_file_matches; the expected layouts come from the
// games_tables functions. A schema change therefore needs its table changed along with it.
TEST(GameSchemas, MatchTheirSchemasFieldByField) {
  for (const auto& table : {games_tables::lol(), games_tables::pubg(), games_tables::luck_draw()}) {
    // The trace adds the table's name to a failure message, since the three files share the same
    // checking code.
    SCOPED_TRACE(table.name);
    schema_check::expect_file_matches(table);
  }
}

// Compares totals taken from the linked descriptors with fixed figures, so a message, enum or
// default that is added or removed shows up here as a changed number. It then checks that each
// message found by the walk can be created from its full name.
TEST(GameSchemas, PoolFiguresImportsAndRegistration) {
  // nested counts messages below the top level at any depth. enums counts the enum types declared
  // at file level plus those inside messages, and defaults counts fields with an explicit default.
  const struct {
    const char* file;
    int top, nested, enums, defaults;
  } cases[] = {
      {"lol.proto", 20, 2, 21, 16},
      {"pubg.proto", 13, 2, 3, 8},
      {"luck_draw.proto", 32, 9, 1, 33},
  };
  // The generated pool holds the schemas compiled into this binary. Files are looked up by the
  // exact name they were compiled under, so a changed import path would make the lookup return
  // null.
  const pb::DescriptorPool* pool = pb::DescriptorPool::generated_pool();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const pb::FileDescriptor* file = pool->FindFileByName(c.file);
    // A fatal assertion, because the lines below dereference file.
    ASSERT_NE(file, nullptr);
    std::vector<const pb::Descriptor*> all;
    // enums starts from the file-level count and walk adds the ones inside messages. As the
    // file-level count is also expected to be 0, the table's figure is in effect the number of
    // enums inside messages.
    int enums = file->enum_type_count(), defaults = 0;
    for (int i = 0; i < file->message_type_count(); ++i) walk(file->message_type(i), all, enums, defaults);
    EXPECT_EQ(file->message_type_count(), c.top);
    // all holds the top-level messages too, so they are subtracted. For luck_draw.proto the walk
    // has to collect 41 descriptors: 41 - 32 = 9 nested.
    EXPECT_EQ(static_cast<int>(all.size()) - c.top, c.nested);
    EXPECT_EQ(file->enum_type_count(), 0);
    EXPECT_EQ(enums, c.enums);
    EXPECT_EQ(defaults, c.defaults);

    // The imports in their order, core.proto being the current revision.
    ASSERT_EQ(file->dependency_count(), 2);
    // A pool keeps one descriptor object per file, so comparing pointers is enough to tell that
    // the import is the very file registered under that name.
    EXPECT_EQ(file->dependency(0), pool->FindFileByName("common.proto"));
    EXPECT_EQ(file->dependency(1), pool->FindFileByName("core.proto"));
    // The lookup goes through the dependency itself, so it tests the core.proto this schema was
    // linked against and not another file that happens to declare the same message.
    EXPECT_NE(file->dependency(1)->FindMessageTypeByName("push_console_announcement"), nullptr);

    for (const pb::Descriptor* d : all) {
      // Creation goes by full name, package and enclosing messages included, as in
      // lol.rank_info.rewards_info. The descriptor of the new object must be the same pointer the
      // walk found, not merely an equal layout.
      auto msg = schema_check::create_by_name(d->full_name());
      ASSERT_NE(msg, nullptr) << d->full_name();
      EXPECT_EQ(msg->GetDescriptor(), d);
    }
  }
  // A matching descriptor does not prove the C++ type, since a dynamic message can carry the same
  // one. The cast succeeds when the object is an instance of the generated class. The class of a
  // nested message joins the path with underscores: rank_info.rewards_info becomes
  // rank_info_rewards_info.
  EXPECT_NE(dynamic_cast<lol::rank_info_rewards_info*>(
                schema_check::create_by_name("lol.rank_info.rewards_info").get()),
            nullptr);
  EXPECT_NE(
      dynamic_cast<pubg::pubg_record_info*>(schema_check::create_by_name("pubg.pubg_record.info").get()),
      nullptr);
  // The same check two levels down, where both enclosing names, lottery_activilys and info, become
  // part of the class name.
  EXPECT_NE(dynamic_cast<activily::lottery_activilys_info_rewards*>(
                schema_check::create_by_name("activily.lottery_activilys.info.rewards").get()),
            nullptr);
  // Names are not searched for in inner scopes. rewards sits inside info, so leaving info out of
  // the path must give null, and so must leaving out rank_info on the next line.
  EXPECT_EQ(schema_check::create_by_name("activily.lottery_activilys.rewards"), nullptr);
  EXPECT_EQ(schema_check::create_by_name("lol.rewards_info"), nullptr);
}

// Every message of the three files with an endpoint or a session: new, it reads the defaults and
// writes nothing; set, the fields travel; cleared, the defaults come back.
TEST(GameSchemas, EndpointSessionAndRetryDefaults) {
  // The three columns are independent: activily.report_spike_statistic_ack has an address and 5
  // retries but no session, while the login messages have a session alone. path is appended to
  // venue_api to form the full default address.
  const struct {
    const char* type;
    const char* path;     // nullptr: no url
    const char* session;  // nullptr: no session_type
    int retry;            // -1: no retry_times
  } cases[] = {
      {"lol.basic_config", "/activity/config?", "lol_session", 3},
      {"lol.activilys", "/activity/list?", "lol_session", 3},
      {"lol.rank_activilys", "/activity/ranking?", "lol_session", 3},
      {"lol.team_activilys", "/activity/ranking?", "lol_session", 3},
      {"lol.lol_user_login", nullptr, "main_svr_session", -1},
      {"lol.lol_user_logout", nullptr, "main_svr_session", -1},
      {"lol.user_online", nullptr, "lol_session", -1},
      {"lol.lol_match_result", nullptr, "lol_session", -1},
      {"pubg.basic_config", "/pubgactivity/config?", "pubg_session", 3},
      {"pubg.activilys", "/pubgactivity/list?", "pubg_session", 3},
      {"pubg.pubg_user_login", nullptr, "pubg_session", -1},
      {"pubg.pubg_match_result", nullptr, "pubg_session", -1},
      {"activily.lottery_basic_config", "/luckydraw/config?", "lottery_session", 3},
      {"activily.lottery_activilys", "/luckydraw/list?", "lottery_session", 3},
      {"activily.lottery_start", nullptr, "client_session", -1},
      {"activily.lottery_stop", nullptr, "client_session", -1},
      {"activily.turntable_basic_info", "/turntable/config?", "lottery_session", 3},
      {"activily.turntable_activily", "/turntable/list?", "lottery_session", 3},
      {"activily.spike_basic_config", "/secondkill/config?", "lottery_session", 3},
      {"activily.spike_activilys", "/secondkill/list?", "lottery_session", 3},
      {"activily.spike_start", nullptr, "client_session", -1},
      {"activily.spike_stop", nullptr, "client_session", -1},
      {"activily.report_spike_statistic_ack", "/secondkill/statisticsSecondkill?", nullptr, 5},
      {"activily.recharge_activilys", "/Recharge/config?", "lottery_session", 3},
      {"activily.online_rewards_config", "/OnlineGift/config?", "lottery_session", 3},
      {"activily.share_account", "/ShareAccount/list?", "http_session", 3},
  };
  // Remembers the types covered by the table, so that the loop at the end can check the opposite
  // direction, from the schemas back to the table.
  std::set<std::string> listed;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    listed.insert(c.type);
    auto msg = schema_check::create_by_name(c.type);
    ASSERT_NE(msg, nullptr);
    const pb::Descriptor* d = msg->GetDescriptor();
    const pb::Reflection* r = msg->GetReflection();
    // FindFieldByName returns null for a field the message does not declare. The three pointers
    // serve below as flags for which checks apply.
    const pb::FieldDescriptor* url = d->FindFieldByName("url");
    const pb::FieldDescriptor* session = d->FindFieldByName("session_type");
    const pb::FieldDescriptor* retry = d->FindFieldByName("retry_times");
    // Compares presence in both directions: a field missing from the message fails, and so does a
    // field the table says is absent. These assertions are fatal because the lambda relies on
    // them; with url present and path null it would append a null pointer to a string.
    ASSERT_EQ(url != nullptr, c.path != nullptr);
    ASSERT_EQ(session != nullptr, c.session != nullptr);
    ASSERT_EQ(retry != nullptr, c.retry >= 0);
    // Captures by reference, so the same checks see the state of msg at the time of each call:
    // once when it is new and once after Clear().
    auto expect_defaults = [&] {
      if (url) {
        // The getter returns the default although the field is unset, so the value alone cannot
        // tell the two states apart. The HasField check that follows settles it.
        EXPECT_EQ(r->GetString(*msg, url), venue_api + c.path);
        EXPECT_FALSE(r->HasField(*msg, url));
      }
      if (session) {
        EXPECT_EQ(r->GetEnum(*msg, session)->name(), c.session);
        EXPECT_FALSE(r->HasField(*msg, session));
      }
      if (retry) {
        // retry is signed in the table to leave room for -1. The cast is reached for messages that
        // have the field, where the assertion above has shown the number to be at least 0.
        EXPECT_EQ(r->GetUInt32(*msg, retry), static_cast<uint32_t>(c.retry));
        EXPECT_FALSE(r->HasField(*msg, retry));
      }
      // The partial form skips the required-field check. It is needed because some of these
      // messages, lol.lol_user_logout for one, are incomplete when new.
      EXPECT_EQ(msg->SerializePartialAsString(), "");
    };
    expect_defaults();
    if (url) r->SetString(msg.get(), url, "http://elsewhere/");
    // The number has to be a declared session value, since an undeclared one would not be stored
    // in the field. 1 is console_session, which is not the default of any row, so the later return
    // to the default is a visible change.
    if (session) r->SetEnumValue(msg.get(), session, 1);
    // 9 differs from both defaults in the table, 3 and 5, so a Clear() that left it in place would
    // be noticed.
    if (retry) r->SetUInt32(msg.get(), retry, 9);
    EXPECT_NE(msg->SerializePartialAsString(), "");
    // Clear() resets the presence flags and puts the schema defaults back, not empty strings and
    // zeros.
    msg->Clear();
    expect_defaults();
  }

  // No message of the three files with one of these fields is left out of the table.
  for (const char* name : {"lol.proto", "pubg.proto", "luck_draw.proto"}) {
    const pb::FileDescriptor* file = pb::DescriptorPool::generated_pool()->FindFileByName(name);
    // Goes over the top-level messages, whose full names are the package and the message name, as
    // the table spells them.
    for (int i = 0; i < file->message_type_count(); ++i) {
      const pb::Descriptor* d = file->message_type(i);
      if (d->FindFieldByName("url") || d->FindFieldByName("session_type") ||
          d->FindFieldByName("retry_times")) {
        // A set counts a name as 0 or 1, so 1 means that the table has a row for it. A new message
        // with an address, session or retry field fails here until a row is added.
        EXPECT_EQ(listed.count(d->full_name()), 1u) << d->full_name();
      }
    }
  }
}

// In proto2 an enum field without an explicit default reads the value declared first, whatever its
// number is. Reordering the declarations would change what unset fields read, without any change
// on the wire.
TEST(GameSchemas, UnsetEnumFieldsReadTheFirstDeclaredValue) {
  const struct {
    const char* type;
    const char* field;
    const char* first;
  } cases[] = {
      {"lol.basic_config", "login_voice_level", "bronze"},
      {"lol.info", "type", "single"},
      {"lol.info", "rewards_type_info", "integral"},
      {"lol.rank_info", "type", "per_day"},
      {"lol.rank_info.rewards_info", "rewards_type_info", "integral"},
      {"lol.team_info", "type", "per_day"},
      {"lol.team_info", "style", "winningcount"},
      {"lol.singledata", "activity_mode", "match_race"},
      {"pubg.info", "style", "eat"},
      {"pubg.info", "rewards_type_info", "integral"},
      {"activily.lottery_activilys.info.rewards", "rewards_type_info", "integral"},
      {"activily.online_rewards_config", "clear_type_info", "per_day"},
      {"activily.integral_rewards_update", "type_info", "coupon"},
  };
  for (const auto& c : cases) {
    // The trace includes the field name because types such as lol.info appear in more than one
    // row.
    SCOPED_TRACE(std::string(c.type) + "." + c.field);
    auto msg = schema_check::create_by_name(c.type);
    ASSERT_NE(msg, nullptr);
    const pb::FieldDescriptor* f = field(*msg, c.field);
    EXPECT_EQ(msg->GetReflection()->GetEnum(*msg, f)->name(), c.first);
    // value(1) is picked by position, not by number: it is the second declared value and so
    // differs from the first. Setting it makes the read after Clear() prove a reset instead of an
    // untouched field.
    msg->GetReflection()->SetEnum(msg.get(), f, f->enum_type()->value(1));
    msg->Clear();
    EXPECT_EQ(msg->GetReflection()->GetEnum(*msg, f)->name(), c.first);
    EXPECT_FALSE(msg->GetReflection()->HasField(*msg, f));
  }
}

// Each row feeds raw bytes to a message and states whether the message is then complete, which
// field numbers end up unknown and what is written back. Input and output differ where fields
// arrive out of order, where values are packed, or where an unaccepted value moves behind the
// known fields.
TEST(GameSchemas, ParsesAndWritesBack) {
  // A tag is the field number times 8 plus the wire type, so 0x08 is field 1 as a varint and 0x12
  // is field 2 with a length. These 19 bytes (0x13) hold fields 1, 2, 3, 4, 7, 9, 10, 13 and 14.
  // Field 8 is left out, which makes the entry incomplete. The row that appends 40 00 supplies it,
  // giving 21 bytes (0x15), and expects it back after the first 11 bytes, between fields 7 and 9.
  const std::string info_without_target = bytes({0x08, 0x01, 0x12, 0x01, 'n', 0x18, 0x01, 0x20, 0x00, 0x38,
                                                 0x00, 0x48, 0x00, 0x50, 0x00, 0x68, 0x00, 0x70, 0x00});
  // Fifteen bytes, hence the 0x0F in front of it in the list rows. Field 4 is 2 here because the
  // ranking type does not accept 0, as the row for ranking type 0 shows. The same bytes serve for
  // lol.rank_activilys and lol.team_activilys.
  const std::string rank_entry =
      bytes({0x08, 0x01, 0x12, 0x01, 'n', 0x18, 0x01, 0x20, 0x02, 0x38, 0x00, 0x40, 0x00, 0x48, 0x00});
  const std::string login_ab = bytes({0x0A, 0x01, 'a', 0x12, 0x01, 'b'});
  // Field numbers from 16 up need two tag bytes: A0 01 decodes to 160, which is 20 times 8, so it
  // is field 20 as a varint. With 0x16 behind it, the session is 22, which the enum does not
  // declare. The number lands in unknown and the bytes move behind field 9 in out. Plain integers
  // such as the modes value 12 have no such limit and stay in their field. unknown lists numbers
  // in order of arrival, as in {25, 7}.
  const struct {
    const char* what;
    const char* type;
    std::string in;
    bool initialized;  // the checking parse succeeds
    std::string out;   // written again after a partial parse
    std::vector<int> unknown;
  } cases[] = {
      // lol.proto
      {"game login a/b", "lol.lol_user_login", login_ab, true, login_ab, {}},
      {"game login with its session set",
       "lol.lol_user_login",
       login_ab + bytes({0x50, 0x08}),
       true,
       login_ab + bytes({0x50, 0x08}),
       {}},
      {"game login session 0",
       "lol.lol_user_login",
       bytes({0x50, 0x00}) + login_ab,
       true,
       login_ab + bytes({0x50, 0x00}),
       {10}},
      {"game logout without center user",
       "lol.lol_user_logout",
       bytes({0x0A, 0x01, 'a'}),
       false,
       bytes({0x0A, 0x01, 'a'}),
       {}},
      {"user online session lol",
       "lol.user_online",
       bytes({0xA0, 0x01, 0x04}),
       true,
       bytes({0xA0, 0x01, 0x04}),
       {}},
      {"user online session 22",
       "lol.user_online",
       bytes({0xA0, 0x01, 0x16, 0x4A, 0x01, 'i'}),
       true,
       bytes({0x4A, 0x01, 'i', 0xA0, 0x01, 0x16}),
       {20}},
      {"match result session 0",
       "lol.lol_match_result",
       bytes({0xA0, 0x01, 0x00}),
       true,
       bytes({0xA0, 0x01, 0x00}),
       {20}},
      {"update notice ip",
       "lol.notify_update_data",
       bytes({0x52, 0x03, 'a', 'b', 'c'}),
       true,
       bytes({0x52, 0x03, 'a', 'b', 'c'}),
       {}},
      {"match data mode 3 and rank 8",
       "lol.singledata",
       bytes({0xC8, 0x01, 0x08, 0x38, 0x03, 0x08, 0x01}),
       true,
       bytes({0x08, 0x01, 0xC8, 0x01, 0x08, 0x38, 0x03}),
       {25, 7}},
      {"login notice rank 8",
       "lol.notify_lol_user_login",
       bytes({0x28, 0x08}),
       true,
       bytes({0x28, 0x08}),
       {5}},
      {"reward report without activity",
       "lol.report_rewards_req",
       bytes({0x0A, 0x01, 'i', 0x1A, 0x01, 'u'}),
       false,
       bytes({0x0A, 0x01, 'i', 0x1A, 0x01, 'u'}),
       {}},
      {"reward answer carrying it",
       "lol.report_rewards_ack",
       bytes({0x0A, 0x06, 0x0A, 0x01, 'i', 0x1A, 0x01, 'u'}),
       false,
       bytes({0x0A, 0x06, 0x0A, 0x01, 'i', 0x1A, 0x01, 'u'}),
       {}},
      {"reward answer without report",
       "lol.report_rewards_ack",
       bytes({0x10, 0x01}),
       false,
       bytes({0x10, 0x01}),
       {}},
      {"empty ranking batch", "lol.report_rank_rewards_req", "", true, "", {}},
      {"ranking batch entry without game user",
       "lol.report_rank_rewards_req",
       bytes({0x0A, 0x05, 0x0A, 0x01, 'i', 0x10, 0x01}),
       false,
       bytes({0x0A, 0x05, 0x0A, 0x01, 'i', 0x10, 0x01}),
       {}},
      {"ranking answer carrying it",
       "lol.report_rank_rewards_ack",
       bytes({0x0A, 0x07, 0x0A, 0x05, 0x0A, 0x01, 'i', 0x10, 0x01}),
       false,
       bytes({0x0A, 0x07, 0x0A, 0x05, 0x0A, 0x01, 'i', 0x10, 0x01}),
       {}},
      {"activity type 4", "lol.info", bytes({0x20, 0x04}), false, bytes({0x20, 0x04}), {4}},
      {"activity modes 12", "lol.info", bytes({0x48, 0x0C}), false, bytes({0x48, 0x0C}), {}},
      {"ranking type 0", "lol.rank_info", bytes({0x20, 0x00}), false, bytes({0x20, 0x00}), {4}},
      {"team style 3", "lol.team_info", bytes({0x40, 0x03}), false, bytes({0x40, 0x03}), {8}},
      {"activity list entry without target",
       "lol.activilys",
       bytes({0x0A, 0x13}) + info_without_target,
       false,
       bytes({0x0A, 0x13}) + info_without_target,
       {}},
      {"activity list entry with target",
       "lol.activilys",
       bytes({0x0A, 0x15}) + info_without_target + bytes({0x40, 0x00}),
       true,
       bytes({0x0A, 0x15}) + info_without_target.substr(0, 11) + bytes({0x40, 0x00}) +
           info_without_target.substr(11),
       {}},
      {"ranking list",
       "lol.rank_activilys",
       bytes({0x0A, 0x0F}) + rank_entry,
       true,
       bytes({0x0A, 0x0F}) + rank_entry,
       {}},
      {"team list from ranking list bytes",
       "lol.team_activilys",
       bytes({0x0A, 0x0F}) + rank_entry,
       true,
       bytes({0x0A, 0x0F}) + rank_entry,
       {}},
      {"configuration endpoint after field 13",
       "lol.basic_config",
       bytes({0xB0, 0x01, 0x03, 0xA8, 0x01, 0x04, 0xA2, 0x01, 0x01, 'u', 0x68, 0x01}),
       true,
       bytes({0x68, 0x01, 0xA2, 0x01, 0x01, 'u', 0xA8, 0x01, 0x04, 0xB0, 0x01, 0x03}),
       {}},
      // pubg.proto
      {"retry 3 travels once set",
       "pubg.basic_config",
       bytes({0xB0, 0x01, 0x03}),
       true,
       bytes({0xB0, 0x01, 0x03}),
       {}},
      {"list tags take one byte",
       "pubg.activilys",
       bytes({0x0A, 0x00, 0x12, 0x01, 'u', 0x18, 0x14, 0x20, 0x03}),
       true,
       bytes({0x0A, 0x00, 0x12, 0x01, 'u', 0x18, 0x14, 0x20, 0x03}),
       {}},
      {"game login session 22",
       "pubg.pubg_user_login",
       bytes({0xA0, 0x01, 0x16, 0x32, 0x01, 'i'}),
       true,
       bytes({0x32, 0x01, 'i', 0xA0, 0x01, 0x16}),
       {20}},
      {"game login session 0",
       "pubg.pubg_user_login",
       bytes({0xA0, 0x01, 0x00}),
       true,
       bytes({0xA0, 0x01, 0x00}),
       {20}},
      {"answer with an empty report",
       "pubg.report_rewards_ack",
       bytes({0x0A, 0x00}),
       true,
       bytes({0x0A, 0x00}),
       {}},
      {"answer without report",
       "pubg.report_rewards_ack",
       bytes({0x10, 0x01}),
       false,
       bytes({0x10, 0x01}),
       {}},
      {"activity modes 6", "pubg.info", bytes({0x48, 0x06}), true, bytes({0x48, 0x06}), {}},
      {"activity type 4 and reward kind 0",
       "pubg.info",
       bytes({0x20, 0x04, 0x68, 0x00}),
       true,
       bytes({0x20, 0x04, 0x68, 0x00}),
       {4, 13}},
      {"update notice under number 1",
       "pubg.notify_update_data",
       bytes({0x0A, 0x01, 'x'}),
       true,
       bytes({0x0A, 0x01, 'x'}),
       {1}},
      // luck_draw.proto
      {"lottery retry 3 travels once set",
       "activily.lottery_basic_config",
       bytes({0xB0, 0x01, 0x03}),
       true,
       bytes({0xB0, 0x01, 0x03}),
       {}},
      {"lottery start session 22",
       "activily.lottery_start",
       bytes({0x30, 0x16, 0x08, 0x07}),
       true,
       bytes({0x08, 0x07, 0x30, 0x16}),
       {6}},
      {"lottery week days packed then single",
       "activily.lottery_activilys.info",
       bytes({0x2A, 0x02, 0x01, 0x02, 0x28, 0x03, 0x28, 0x04}),
       true,
       bytes({0x28, 0x01, 0x28, 0x02, 0x28, 0x03, 0x28, 0x04}),
       {}},
      {"lottery run times packed",
       "activily.lottery_activilys.info",
       bytes({0x7A, 0x02, 0x05, 0x06}),
       true,
       bytes({0x78, 0x05, 0x78, 0x06}),
       {}},
      {"lottery prizes take a two-byte tag",
       "activily.lottery_activilys.info",
       bytes({0x82, 0x01, 0x02, 0x08, 0x02}),
       true,
       bytes({0x82, 0x01, 0x02, 0x08, 0x02}),
       {}},
      {"lottery answer without report",
       "activily.report_lottery_rewards_ack",
       bytes({0x10, 0x05, 0x1A, 0x01, 'r'}),
       false,
       bytes({0x10, 0x05, 0x1A, 0x01, 'r'}),
       {}},
      {"lottery answer whose report lacks its activity",
       "activily.report_lottery_rewards_ack",
       bytes({0x0A, 0x02, 0x12, 0x00}),
       false,
       bytes({0x0A, 0x02, 0x12, 0x00}),
       {}},
      {"lottery report with non-text bytes",
       "activily.report_lottery_rewards_req",
       bytes({0x08, 0x01, 0x1A, 0x02, 0xFF, 0x00, 0x22, 0x01, 0xB5}),
       true,
       bytes({0x08, 0x01, 0x1A, 0x02, 0xFF, 0x00, 0x22, 0x01, 0xB5}),
       {}},
      {"lottery winners with non-text name",
       "activily.lottery_rewards_history",
       bytes({0x08, 0x01, 0x1A, 0x02, 0xFF, 0xFE}),
       true,
       bytes({0x08, 0x01, 0x1A, 0x02, 0xFF, 0xFE}),
       {}},
      {"lottery winners without activity",
       "activily.lottery_rewards_history",
       bytes({0x10, 0x01}),
       false,
       bytes({0x10, 0x01}),
       {}},
      {"lottery not achieved field 2",
       "activily.lottery_not_achieved",
       bytes({0x12, 0x01, 'x', 0x08, 0x01}),
       true,
       bytes({0x08, 0x01, 0x12, 0x01, 'x'}),
       {2}},
      {"turntable week days",
       "activily.turntable_basic_info",
       bytes({0x1A, 0x02, 0x01, 0x02, 0x18, 0x03, 0x18, 0x04}),
       true,
       bytes({0x18, 0x01, 0x18, 0x02, 0x18, 0x03, 0x18, 0x04}),
       {}},
      {"turntable session 22",
       "activily.turntable_activily",
       bytes({0x30, 0x16}),
       true,
       bytes({0x30, 0x16}),
       {6}},
      {"turntable prize name bytes",
       "activily.turntable_activily.info",
       bytes({0x1A, 0x02, 0xFF, 0x00}),
       true,
       bytes({0x1A, 0x02, 0xFF, 0x00}),
       {}},
      {"turntable answer without report",
       "activily.report_turntable_rewards_ack",
       bytes({0x10, 0x01}),
       false,
       bytes({0x10, 0x01}),
       {}},
      {"turntable answer with an empty report",
       "activily.report_turntable_rewards_ack",
       bytes({0x0A, 0x00}),
       true,
       bytes({0x0A, 0x00}),
       {}},
      {"flash-sale endpoint tags",
       "activily.spike_basic_config",
       bytes({0xA2, 0x01, 0x01, 'u', 0xA8, 0x01, 0x09, 0xB0, 0x01, 0x03}),
       true,
       bytes({0xA2, 0x01, 0x01, 'u', 0xA8, 0x01, 0x09, 0xB0, 0x01, 0x03}),
       {}},
      {"flash-sale week days",
       "activily.spike_activilys.info",
       bytes({0x2A, 0x01, 0x01, 0x28, 0x02, 0x28, 0x03}),
       true,
       bytes({0x28, 0x01, 0x28, 0x02, 0x28, 0x03}),
       {}},
      {"flash-sale reward name bytes",
       "activily.spike_activilys.info",
       bytes({0x42, 0x02, 0xFF, 0x00}),
       true,
       bytes({0x42, 0x02, 0xFF, 0x00}),
       {}},
      {"flash-sale answer without report",
       "activily.report_spike_success_rewards_ack",
       bytes({0x10, 0x01}),
       false,
       bytes({0x10, 0x01}),
       {}},
      {"flash-sale statistics without id",
       "activily.report_spike_statistic_req",
       bytes({0x10, 0x01}),
       false,
       bytes({0x10, 0x01}),
       {}},
      {"flash-sale statistics retry 5",
       "activily.report_spike_statistic_ack",
       bytes({0x58, 0x05}),
       true,
       bytes({0x58, 0x05}),
       {}},
      {"recharge tier reward kind 3",
       "activily.recharge_activilys.info",
       bytes({0x10, 0x03}),
       true,
       bytes({0x10, 0x03}),
       {2}},
      {"recharge amount 12.5",
       "activily.report_recharge_success_rewards_req",
       bytes({0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x29, 0x40}),
       true,
       bytes({0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x29, 0x40}),
       {}},
      {"recharge answer without report",
       "activily.report_recharge_success_rewards_ack",
       bytes({0x10, 0x01}),
       false,
       bytes({0x10, 0x01}),
       {}},
      {"online clearing 3",
       "activily.online_rewards_config",
       bytes({0x28, 0x03}),
       true,
       bytes({0x28, 0x03}),
       {5}},
      {"online report fields 3 and 9",
       "activily.report_online_rewards_req",
       bytes({0x18, 0x05, 0x4A, 0x01, 'x', 0x08, 0x01, 0x22, 0x02, 0xFF, 0x00}),
       true,
       bytes({0x08, 0x01, 0x22, 0x02, 0xFF, 0x00, 0x18, 0x05, 0x4A, 0x01, 'x'}),
       {3, 9}},
      {"online answer whose report lacks its activity",
       "activily.report_online_rewards_ack",
       bytes({0x0A, 0x02, 0x12, 0x00}),
       false,
       bytes({0x0A, 0x02, 0x12, 0x00}),
       {}},
      {"online answer with a complete report",
       "activily.report_online_rewards_ack",
       bytes({0x0A, 0x02, 0x08, 0x01}),
       true,
       bytes({0x0A, 0x02, 0x08, 0x01}),
       {}},
      {"exchange update kind 0",
       "activily.integral_rewards_update",
       bytes({0x08, 0x00}),
       true,
       bytes({0x08, 0x00}),
       {1}},
      {"shared accounts session 22",
       "activily.share_account",
       bytes({0xA8, 0x01, 0x16}),
       true,
       bytes({0xA8, 0x01, 0x16}),
       {21}},
      {"shared account user without record",
       "activily.report_shared_account_user_req",
       bytes({0x12, 0x01, 'p'}),
       true,
       bytes({0x12, 0x01, 'p'}),
       {}},
      {"shared account user with record",
       "activily.report_shared_account_user_ack",
       bytes({0x0A, 0x02, 0x38, 0x02, 0x10, 0x01}),
       true,
       bytes({0x0A, 0x02, 0x38, 0x02, 0x10, 0x01}),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto msg = schema_check::create_by_name(c.type);
    ASSERT_NE(msg, nullptr) << c.type;
    // The checking parse returns false when a required field is missing, even though the bytes are
    // well formed. This reaches into submessages: a reward answer that carries a report fails if
    // the report lacks its activity.
    EXPECT_EQ(msg->ParseFromString(c.in), c.initialized);
    // The partial parse accepts incomplete messages, so success here shows that the bytes
    // themselves are readable. Each parse call clears the message first, and so repeated fields
    // from the call above are not doubled.
    ASSERT_TRUE(msg->ParsePartialFromString(c.in));
    EXPECT_EQ(msg->IsInitialized(), c.initialized);
    // An undeclared enum number is kept among the unknown fields under its field number, next to
    // fields the schema does not have at all.
    EXPECT_EQ(unknown_numbers(*msg), c.unknown);
    // Known fields are written in order of number, then the unknown ones as they arrived. Lists
    // that came in packed go out with one tag per value: 2A 02 01 02 becomes 28 01 28 02.
    EXPECT_EQ(msg->SerializePartialAsString(), c.out);
  }
}

// What the generated classes read for the cases above: fields stay unset where the number was
// not accepted, and unset message fields read the default instances of their types.
TEST(GameSchemas, TypedReadsOfUnsetAndUnacceptedFields) {
  lol::user_online online;
  // Field 20 with session 22. The parse still succeeds, because an undeclared enum number is not a
  // parse error.
  ASSERT_TRUE(online.ParseFromString(bytes({0xA0, 0x01, 0x16})));
  EXPECT_FALSE(online.has_session_type());
  // With the value moved to the unknown fields, the getter falls back to the schema default and
  // does not return 22.
  EXPECT_EQ(online.session_type(), lol_session);

  lol::singledata data;
  // Field 7 with the value 3, which the enum does not declare, so the getter gives its first
  // value.
  ASSERT_TRUE(data.ParseFromString(bytes({0x38, 0x03})));
  EXPECT_EQ(data.activity_mode(), lol::singledata::match_race);

  lol::info info;
  // Field 9 with the value 12. The partial parse is needed because the required fields of lol.info
  // are absent.
  ASSERT_TRUE(info.ParsePartialFromString(bytes({0x48, 0x0C})));
  EXPECT_EQ(info.mode(), 12u);

  lol::lol_match_result result;
  // Comparing addresses shows that reading an unset message field returns the shared default
  // instance and creates nothing.
  EXPECT_EQ(&result.data(), &lol::singledata::default_instance());
  // Reads can be chained through an unset message: user() gives the default instance, whose
  // session_type() gives its own default.
  EXPECT_EQ(result.user().session_type(), lol_session);
  EXPECT_FALSE(result.has_data());
  // Neither read above may leave a trace, or a received message would change its bytes merely by
  // being looked at.
  EXPECT_EQ(result.SerializePartialAsString(), "");

  pubg::pubg_match_result match;
  EXPECT_EQ(match.data().mode(), 0u);
  EXPECT_FALSE(match.has_data());
  pubg::report_rewards_ack answer;
  // Two unset levels in a row: ack() yields a default report, and its record() yields the default
  // instance of the record type.
  EXPECT_EQ(&answer.ack().record(), &pubg::pubg_record::default_instance());

  activily::report_lottery_rewards_ack lottery;
  // Field 2 alone. The report in field 1 is required, so the checking parse would refuse these
  // bytes.
  ASSERT_TRUE(lottery.ParsePartialFromString(bytes({0x10, 0x05})));
  EXPECT_EQ(lottery.ack().activily_id(), 0u);
  EXPECT_FALSE(lottery.has_ack());

  activily::report_shared_account_user_req user;
  EXPECT_EQ(&user.info(), &core::http_shared_account_req::default_instance());
  // An unset request reads as use, which is why the parsed case below carries the other value.
  EXPECT_EQ(user.info().use_type_info(), core::http_shared_account_req::use);
  activily::report_shared_account_user_ack shared;
  // Field 1 holds two bytes, 38 02, which are field 7 of the inner message with the value 2. That
  // is unuse, so the result cannot come from the default.
  ASSERT_TRUE(shared.ParseFromString(bytes({0x0A, 0x02, 0x38, 0x02})));
  EXPECT_EQ(shared.info().use_type_info(), core::http_shared_account_req::unuse);

  activily::report_recharge_success_rewards_req recharge;
  // 12.5 is exact in binary, 0x4029000000000000, so the bytes can be compared directly. They
  // follow the tag 0x41, field 8 as a 64-bit value, with the lowest byte first.
  recharge.set_money(12.5);
  EXPECT_EQ(recharge.SerializePartialAsString(),
            bytes({0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x29, 0x40}));

  activily::online_rewards_config config;
  // Field 5 with the undeclared clearing value 3: the field stays unset and reads per_day.
  ASSERT_TRUE(config.ParseFromString(bytes({0x28, 0x03})));
  EXPECT_FALSE(config.has_clear_type_info());
  EXPECT_EQ(config.clear_type_info(), activily::online_rewards_config::per_day);

  activily::integral_rewards_update update;
  // The kinds do not include 0, so an explicit 0 on the wire is not taken as a value, and the
  // getter reads coupon just as for an empty message.
  ASSERT_TRUE(update.ParseFromString(bytes({0x08, 0x00})));
  EXPECT_EQ(update.type_info(), core::http_report_integral_rewards_req::coupon);
}
