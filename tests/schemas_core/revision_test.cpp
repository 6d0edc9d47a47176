// core.proto as registered in this binary. The same source is built twice: like console,
// print and tallyra (current revision) and like glimmet and hubrello (earlier revision,
// TOVIK_CORE_EARLIER=1). It works through the descriptor pool only, so it compiles against
// either revision.
#include <gtest/gtest.h>

#include "core_tables.h"
#include "schema_check.h"

using schema_check::bytes;
using schema_check::unknown_numbers;
namespace pb = google::protobuf;

namespace {

#if TOVIK_CORE_EARLIER
constexpr bool earlier = true;
#define CORE_SUITE CoreEarlierRevision
#else
constexpr bool earlier = false;
#define CORE_SUITE CoreCurrentRevision
#endif

const pb::FileDescriptor* core_file() {
  return pb::DescriptorPool::generated_pool()->FindFileByName("core.proto");
}

void count(const pb::Descriptor* d, int& nested, int& enums, int& defaults,
           std::vector<const pb::Descriptor*>& all) {
  all.push_back(d);
  enums += d->enum_type_count();
  for (int i = 0; i < d->field_count(); ++i) defaults += d->field(i)->has_default_value() ? 1 : 0;
  for (int i = 0; i < d->nested_type_count(); ++i) {
    ++nested;
    count(d->nested_type(i), nested, enums, defaults, all);
  }
}

}  // namespace

TEST(CORE_SUITE, MatchesItsSchemaFieldByField) {
  schema_check::expect_file_matches(earlier ? core_tables::earlier() : core_tables::current());
}

TEST(CORE_SUITE, PoolFiguresAndEveryTypeCreatedByName) {
  const pb::FileDescriptor* file = core_file();
  ASSERT_NE(file, nullptr);
  int nested = 0, enums = file->enum_type_count(), defaults = 0;
  std::vector<const pb::Descriptor*> all;
  for (int i = 0; i < file->message_type_count(); ++i)
    count(file->message_type(i), nested, enums, defaults, all);

  // Declared defaults: 24 url, 24 retry_times and the session_type fields (11 current, 13 earlier).
  const struct {
    int top, nested, enums, defaults;
  } want = earlier ? decltype(want){53, 25, 11, 61} : decltype(want){51, 25, 11, 59};
  EXPECT_EQ(file->message_type_count(), want.top);
  EXPECT_EQ(nested, want.nested);
  EXPECT_EQ(enums, want.enums);
  EXPECT_EQ(defaults, want.defaults);
  EXPECT_EQ(file->enum_type_count(), 1);

  ASSERT_EQ(all.size(), static_cast<size_t>(want.top + want.nested));
  for (const pb::Descriptor* d : all) {
    auto msg = schema_check::create_by_name(d->full_name());
    ASSERT_NE(msg, nullptr) << d->full_name();
    EXPECT_EQ(msg->GetDescriptor(), d);
    EXPECT_EQ(msg->GetTypeName(), d->full_name());
  }
  // common.proto is registered as core.proto's one import.
  ASSERT_EQ(file->dependency_count(), 1);
  EXPECT_EQ(file->dependency(0), pb::DescriptorPool::generated_pool()->FindFileByName("common.proto"));
}

TEST(CORE_SUITE, TypesOfOneRevisionExistOnlyWhereThatRevisionIsLinked) {
  enum where { both, current_only, earlier_only };
  const struct {
    const char* name;
    where in;
  } cases[] = {
      {"core.push_console_announcement", current_only},
      {"core.abnormal_log", earlier_only},
      {"core.rewards_msg", earlier_only},
      {"core.imei_tip_msg", earlier_only},
      {"core.http_svr_info", both},
      {"core.netbar_login", both},
  };
  for (const auto& c : cases) {
    const bool exists = c.in == both || (c.in == earlier_only) == earlier;
    EXPECT_EQ(schema_check::create_by_name(c.name) != nullptr, exists) << c.name;
  }
  // console.abnormal_log takes the place of core.abnormal_log in the current schema set; this
  // binary carries no console.proto.
  EXPECT_EQ(schema_check::create_by_name("console.abnormal_log"), nullptr);
}

// Every field and enum value that only the current revision has: the current revision reads
// it, the earlier one keeps it under its number among the unknown fields. Both write it back.
TEST(CORE_SUITE, CurrentOnlyFieldsAreUnknownFieldsInTheEarlierRevision) {
  const struct {
    const char* type;
    std::string wire;
    int number;
  } cases[] = {
      {"core.http_user_sign_in_ack.info", bytes({0x28, 0x01}), 5},
      {"core.http_report_lol_rewards_info_ack", bytes({0x22, 0x01, 'c', 0x28, 0x01}), 5},
      {"core.http_report_pubg_rewards_info_ack", bytes({0x28, 0x01}), 5},
      {"core.http_report_lottery_rewards_info_ack", bytes({0x28, 0x01}), 5},
      {"core.http_report_recharge_rewards_ack", bytes({0x28, 0x01}), 5},
      {"core.http_report_online_rewards_ack", bytes({0x28, 0x01}), 5},
      {"core.http_report_turntable_rewards_ack", bytes({0x30, 0x01}), 6},
      {"core.http_report_integral_rewards_ack", bytes({0x48, 0x01}), 9},
      {"core.user_info", bytes({0x4A, 0x01, 'n'}), 9},
      {"core.push_official_announcement.info", bytes({0x22, 0x01, 'c'}), 4},
      {"core.commoditys.pay", bytes({0x08, 0x04}), 1},  // SHOUQIANBA
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto msg = schema_check::create_by_name(c.type);
    ASSERT_NE(msg, nullptr);
    ASSERT_TRUE(msg->ParseFromString(c.wire));
    const pb::FieldDescriptor* field = msg->GetDescriptor()->FindFieldByNumber(c.number);
    if (earlier) {
      EXPECT_TRUE(field == nullptr || field->enum_type() != nullptr);
      if (field != nullptr) {
        EXPECT_FALSE(msg->GetReflection()->HasField(*msg, field));
      }
      EXPECT_EQ(unknown_numbers(*msg), std::vector<int>{c.number});
    } else {
      ASSERT_NE(field, nullptr);
      EXPECT_TRUE(msg->GetReflection()->HasField(*msg, field));
      EXPECT_EQ(unknown_numbers(*msg), std::vector<int>{});
    }
    EXPECT_EQ(msg->SerializePartialAsString(), c.wire);
  }

  // Inside a sign-in answer as it arrives from the web API.
  auto ack = schema_check::create_by_name("core.http_user_sign_in_ack");
  ASSERT_TRUE(ack->ParseFromString(bytes({0x2A, 0x04, 0x10, 0x07, 0x28, 0x01})));
  const pb::Message& info = ack->GetReflection()->GetRepeatedMessage(*ack, ack->GetDescriptor()->field(4), 0);
  EXPECT_EQ(unknown_numbers(info), earlier ? std::vector<int>{5} : std::vector<int>{});
}

TEST(CORE_SUITE, DefaultsThatDifferBetweenRevisions) {
  auto official = schema_check::create_by_name("core.push_official_announcement");
  const pb::FieldDescriptor* session = official->GetDescriptor()->FindFieldByName("session_type");
  EXPECT_EQ(official->GetReflection()->GetEnum(*official, session)->name(),
            earlier ? "console_session" : "http_session");

  auto venue = schema_check::create_by_name("core.netbar_info");
  const pb::FieldDescriptor* url = venue->GetDescriptor()->FindFieldByName("url");
  EXPECT_EQ(
      venue->GetReflection()->GetString(*venue, url),
      std::string("http://") + (earlier ? TOVIK_HOST_VENUE_API : TOVIK_HOST_VENUE_API_2) + "/netbar/login?");
  EXPECT_EQ(venue->SerializePartialAsString(), "");
}
