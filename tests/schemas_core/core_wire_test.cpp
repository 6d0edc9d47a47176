// core.proto (current revision) on the wire: required fields, enum numbers it does not declare,
// unknown fields, repeated numbers, and the endpoint fields with their defaults.
#include <gtest/gtest.h>

#include <functional>

#include "core.pb.h"
#include "schema_check.h"

using schema_check::bytes;
using schema_check::unknown_numbers;
using schema_check::venue_api;
namespace pb = google::protobuf;

namespace {

// Adapts a check written against one generated type to the signature the case table stores. T has
// to be spelled out at the call, because a lambda passed in gives the compiler nothing to deduce
// it from.
template <typename T>
std::function<void(const pb::Message&)> as(std::function<void(const T&)> check) {
  // The check is captured by copy, since the returned function outlives this call. The lambda
  // returns void, which ASSERT_NE needs: on a type mismatch it returns from here before the null
  // pointer is dereferenced.
  return [check](const pb::Message& m) {
    const T* typed = dynamic_cast<const T*>(&m);
    ASSERT_NE(typed, nullptr) << m.GetTypeName();
    check(*typed);
  };
}

// One row of the table: input bytes, the verdict of the required-field check, and the bytes
// expected back. in and out differ when an unknown field came before a known one, or when packed
// or non-canonical values are normalised.
struct wire_case {
  const char* what;
  const char* type;
  std::string in;
  // False where a required field is missing, or where a required enum arrives with a number it
  // does not declare, which leaves it unset.
  bool initialized;                               // the checking parse succeeds
  // Known fields come first in field-number order, then the unknown ones, so an undeclared enum
  // value moves behind its known neighbours.
  std::string out;                                // written again after a partial parse
  // Runs on the message left by the partial parse, so it may inspect messages whose required
  // fields are missing; nullptr skips it.
  std::function<void(const pb::Message&)> check;  // optional
};

}  // namespace

// Runs each row through a checking parse, a partial parse and a partial write, then through the
// row's own check. Rows are independent, as a new message is created for each.
TEST(CoreWire, ParsesAndWritesBack) {
  using namespace core;
  // A negative enum is sign-extended to 64 bits before it is written as a varint. Nine bytes of
  // 0xFF carry 63 one-bits, seven each, and the final 0x01 supplies the last.
  const std::string ten_byte_minus_one = bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
  // Keys are (number << 3) | wire type, low seven bits first: 0x50 is field 10 as a varint, and
  // 0xB0 0x01 is 0x30 + 128 = 176, field 22 as a varint. Values work the same way: 0x81 0x80 0x80
  // 0x80 0x10 is 1 + (16 << 28) = 4294967297, which a 32-bit field would cut to 1.
  const wire_case cases[] = {
      {"pull_log keeps everything as unknown fields", "core.pull_log", bytes({0x08, 0x05, 0x12, 0x01, 'x'}),
       true, bytes({0x08, 0x05, 0x12, 0x01, 'x'}),
       [](const pb::Message& m) {
         // 0x08 is field 1 as a varint and 0x12 is field 2 with a length. Both land in the unknown
         // set in arrival order, which is what lets the row expect identical bytes back.
         EXPECT_EQ(unknown_numbers(m), (std::vector<int>{1, 2}));
       }},
      {"outdate above 32 bits", "core.netbar_info", bytes({0x50, 0x81, 0x80, 0x80, 0x80, 0x10}), true,
       bytes({0x50, 0x81, 0x80, 0x80, 0x80, 0x10}),
       as<netbar_info>([](const netbar_info& m) { EXPECT_EQ(m.outdate(), 4294967297u); })},
      {"netbar_login without password", "core.netbar_login", bytes({0x0A, 0x01, 'a'}), false,
       bytes({0x0A, 0x01, 'a'}), nullptr},
      {"netbar_login with an empty password", "core.netbar_login", bytes({0x0A, 0x01, 'a', 0x12, 0x00}), true,
       bytes({0x0A, 0x01, 'a', 0x12, 0x00}), nullptr},
      {"announcement session_type 22 goes after infos", "core.push_official_announcement",
       bytes({0x50, 0x16, 0x0A, 0x02, 0x08, 0x07}), true, bytes({0x0A, 0x02, 0x08, 0x07, 0x50, 0x16}),
       as<push_official_announcement>([](const push_official_announcement& m) {
         // 22 is not a declared session number, so the proto2 parser leaves the field unset and
         // the getter falls back to the default. A caller that reads only session_type() cannot
         // tell this from a real http_session.
         EXPECT_FALSE(m.has_session_type());
         EXPECT_EQ(m.session_type(), http_session);
         EXPECT_EQ(m.infos(0).id(), 7u);
         // The rejected value stays under its field number, 10, and is therefore written after
         // infos although it arrived first.
         EXPECT_EQ(unknown_numbers(m), std::vector<int>{10});
       })},
      {"announcement session_type 0", "core.push_official_announcement", bytes({0x50, 0x00}), true,
       bytes({0x50, 0x00}), as<push_official_announcement>([](const push_official_announcement& m) {
         // Zero gets no special treatment in a proto2 enum: undeclared, it is kept as unknown like
         // any other number.
         EXPECT_FALSE(m.has_session_type());
       })},
      {"packed times are written unpacked", "core.push_official_announcement.info",
       bytes({0x12, 0x03, 0x01, 0x02, 0x03}), true, bytes({0x10, 0x01, 0x10, 0x02, 0x10, 0x03}),
       as<push_official_announcement_info>([](const push_official_announcement_info& m) {
         // 0x12 0x03 is field 2 as a three-byte packed block. The parser takes packed and unpacked
         // forms alike, but the writer follows the declaration, hence one 0x10 key per value in
         // the output.
         EXPECT_EQ(std::vector<int64_t>(m.times().begin(), m.times().end()), (std::vector<int64_t>{1, 2, 3}));
       })},
      {"unpacked and packed times mixed", "core.push_official_announcement.info",
       bytes({0x10, 0x01, 0x12, 0x02, 0x02, 0x03}), true, bytes({0x10, 0x01, 0x10, 0x02, 0x10, 0x03}),
       nullptr},
      {"im_broadcast without client_id", "core.im_broadcast", bytes({0x12, 0x01, 'x'}), false,
       bytes({0x12, 0x01, 'x'}), nullptr},
      {"im_broadcast with an empty client_id", "core.im_broadcast", bytes({0x0A, 0x00}), true,
       bytes({0x0A, 0x00}), nullptr},
      {"center_user_map whose second entry lacks its id", "core.center_user_map",
       bytes({0x0A, 0x03, 0x0A, 0x01, 'a', 0x0A, 0x02, 0x12, 0x00}), false,
       bytes({0x0A, 0x03, 0x0A, 0x01, 'a', 0x0A, 0x02, 0x12, 0x00}),
       [](const pb::Message& m) { EXPECT_EQ(m.InitializationErrorString(), "infos[1].center_user_id"); }},
      {"empty center_user_map", "core.center_user_map", "", true, "", nullptr},
      {"online_points with enable false", "core.online_points", bytes({0x08, 0x00}), true,
       bytes({0x08, 0x00}), nullptr},
      {"online_points without enable", "core.online_points", bytes({0x10, 0x05}), false, bytes({0x10, 0x05}),
       nullptr},
      {"sum_day_type rewards 3", "core.sign_config.sum_day_type", bytes({0x10, 0x03, 0x08, 0x07}), true,
       bytes({0x08, 0x07, 0x10, 0x03}), as<sign_config_sum_day_type>([](const sign_config_sum_day_type& m) {
         // Value 3 under field 2 is undeclared, so the getter shows the default, and the pair 0x10
         // 0x03 ends up behind field 1.
         EXPECT_FALSE(m.has_rewards_type_info());
         EXPECT_EQ(m.rewards_type_info(), integral);
       })},
      {"continue_type mode 0", "core.sign_config.continue_type", bytes({0x08, 0x00}), true,
       bytes({0x08, 0x00}), as<sign_config_continue_type>([](const sign_config_continue_type& m) {
         // has_mode() is what separates an unset or rejected mode from a sender that really chose
         // increment; mode() returns the same for both.
         EXPECT_FALSE(m.has_mode());
         EXPECT_EQ(m.mode(), sign_config_continue_type::increment);
       })},
      {"sign_config field 8 and bool 2", "core.sign_config", bytes({0x40, 0x01, 0x08, 0x02}), true,
       bytes({0x08, 0x01, 0x40, 0x01}),
       as<sign_config>([](const sign_config& m) { EXPECT_TRUE(m.enable()); })},
      {"sign_config with an empty continue scheme", "core.sign_config", bytes({0x52, 0x00}), true,
       bytes({0x52, 0x00}),
       as<sign_config>([](const sign_config& m) { EXPECT_TRUE(m.has_continue_type_points()); })},
      {"announcement content with zero and non-text bytes", "core.announcement",
       bytes({0x0A, 0x03, 0x00, 0xFF, 0x00}), true, bytes({0x0A, 0x03, 0x00, 0xFF, 0x00}),
       as<announcement>([](const announcement& m) {
         // Compared as a std::string with a length, so the zero bytes count as content; a C-string
         // comparison would stop at the first one.
         EXPECT_EQ(m.content(), bytes({0x00, 0xFF, 0x00}));
       })},
      {"official game status 4", "core.official_games.info", bytes({0x10, 0x04, 0x08, 0x01}), true,
       bytes({0x08, 0x01, 0x10, 0x04}), as<official_games_info>([](const official_games_info& m) {
         // The default, running, is what a reader sees for a status this revision does not know,
         // so has_status() matters before acting on it.
         EXPECT_FALSE(m.has_status());
         EXPECT_EQ(m.status(), official_games_info::running);
       })},
      {"goods_type_info 3", "core.commoditys.info", bytes({0x98, 0x01, 0x03}), true,
       bytes({0x98, 0x01, 0x03}), as<commoditys_info>([](const commoditys_info& m) {
         // 0x98 0x01 is 0x18 + 128 = 152, field 19 as a varint.
         EXPECT_FALSE(m.has_goods_type_info());
         EXPECT_EQ(m.goods_type_info(), commoditys_info::normal);
       })},
      {"pay type 4", "core.commoditys.pay", bytes({0x08, 0x04}), true, bytes({0x08, 0x04}),
       as<commoditys_pay>(
           [](const commoditys_pay& m) { EXPECT_EQ(m.type_info(), commoditys_pay::SHOUQIANBA); })},
      {"pay type 0", "core.commoditys.pay", bytes({0x08, 0x00}), true, bytes({0x08, 0x00}),
       as<commoditys_pay>([](const commoditys_pay& m) { EXPECT_FALSE(m.has_type_info()); })},
      {"pay type 5", "core.commoditys.pay", bytes({0x08, 0x05}), true, bytes({0x08, 0x05}),
       as<commoditys_pay>(
           [](const commoditys_pay& m) { EXPECT_EQ(m.type_info(), commoditys_pay::standard); })},
      {"op 3", "core.increment_commoditys", bytes({0x08, 0x03}), true, bytes({0x08, 0x03}),
       as<increment_commoditys>([](const increment_commoditys& m) { EXPECT_EQ(m.op(), all); })},
      {"op 4", "core.increment_commoditys", bytes({0x08, 0x04}), true, bytes({0x08, 0x04}),
       as<increment_commoditys>([](const increment_commoditys& m) {
         // The previous row shows 3 is still declared; 4 is the first number past it, and it reads
         // as add, not as all.
         EXPECT_FALSE(m.has_op());
         EXPECT_EQ(m.op(), add);
       })},
      {"goods session_type 21", "core.commoditys", bytes({0xB0, 0x01, 0x15}), true, bytes({0xB0, 0x01, 0x15}),
       as<commoditys>([](const commoditys& m) { EXPECT_EQ(m.session_type(), leading_in_session); })},
      {"goods session_type 22", "core.commoditys", bytes({0xB0, 0x01, 0x16}), true, bytes({0xB0, 0x01, 0x16}),
       as<commoditys>([](const commoditys& m) { EXPECT_EQ(unknown_numbers(m), std::vector<int>{22}); })},
      {"goods session_type -1 as ten bytes", "core.commoditys", bytes({0xB0, 0x01}) + ten_byte_minus_one,
       true, bytes({0xB0, 0x01}) + ten_byte_minus_one, as<commoditys>([](const commoditys& m) {
         // No session is numbered -1, so the field stays unset.
         EXPECT_FALSE(m.has_session_type());
         // The unknown set keeps the full 64 bits. Were the value cut to 32 bits, the write would
         // give five bytes instead of the ten that came in.
         EXPECT_EQ(m.unknown_fields().field(0).varint(), ~uint64_t{0});
       })},
      {"promotion bits 18", "core.commoditys.info", bytes({0x40, 0x12}), true, bytes({0x40, 0x12}),
       as<commoditys_info>([](const commoditys_info& m) { EXPECT_EQ(m.promotion_info(), 18u); })},
      {"promotion 64", "core.commoditys.info", bytes({0x40, 0x40}), true, bytes({0x40, 0x40}), nullptr},
      {"packed week days", "core.commoditys.info", bytes({0x8A, 0x01, 0x03, 0x01, 0x02, 0x07}), true,
       bytes({0x88, 0x01, 0x01, 0x88, 0x01, 0x02, 0x88, 0x01, 0x07}),
       as<commoditys_info>([](const commoditys_info& m) {
         // 0x8A 0x01 is field 17 with a length, holding 1, 2 and 7. Written back, each value gets
         // its own key, 0x88 0x01, so five bytes of overhead-sharing input become nine.
         EXPECT_EQ(m.week_of_days_size(), 3);
         EXPECT_EQ(m.week_of_days(2), 7u);
       })},
      {"fix_range with only the custom period", "core.commoditys.time_range",
       bytes({0x08, 0x01, 0x22, 0x02, 0x08, 0x05}), true, bytes({0x08, 0x01, 0x22, 0x02, 0x08, 0x05}),
       as<commoditys_time_range>([](const commoditys_time_range& m) {
         // Parsing does not tie the choice in field 1 to the period that is present: here the
         // choice is set, its fixed period is absent and only the custom one, field 4, can be
         // read.
         EXPECT_FALSE(m.has_fix_run_time());
         EXPECT_EQ(m.custom_run_time().start_time(), 5);
       })},
      {"sign-in url after the infos", "core.http_user_sign_in_ack",
       bytes({0xA2, 0x01, 0x01, 'u', 0x2A, 0x00}), true, bytes({0x2A, 0x00, 0xA2, 0x01, 0x01, 'u'}), nullptr},
      {"sign-in reward kind 3", "core.http_user_sign_in_ack.info", bytes({0x20, 0x03, 0x10, 0x01}), true,
       bytes({0x10, 0x01, 0x20, 0x03}),
       as<http_user_sign_in_ack_info>([](const http_user_sign_in_ack_info& m) {
         // Reward kind 3 in field 4 is undeclared, so it reads as integral and moves behind field
         // 2.
         EXPECT_FALSE(m.has_rewards_type_info());
         EXPECT_EQ(m.rewards_type_info(), integral);
       })},
      {"weather with only areaid", "core.http_weather_info", bytes({0x12, 0x01, 'a'}), true,
       bytes({0x12, 0x01, 'a'}), as<http_weather_info>([](const http_weather_info& m) {
         // An absent number reads as 0, so only has_nid() tells a missing nid from a transmitted
         // zero.
         EXPECT_FALSE(m.has_nid());
         EXPECT_EQ(m.nid(), 0u);
       })},
      {"lol answer without center_user_id", "core.http_report_lol_rewards_info_ack", bytes({0x08, 0x01}),
       false, bytes({0x08, 0x01}), nullptr},
      {"pubg answer without center_user_id", "core.http_report_pubg_rewards_info_ack", bytes({0x08, 0x01}),
       true, bytes({0x08, 0x01}), nullptr},
      {"lottery answer without center_user_id", "core.http_report_lottery_rewards_info_ack",
       bytes({0x08, 0x01}), true, bytes({0x08, 0x01}), nullptr},
      {"lol answer field 9", "core.http_report_lol_rewards_info_ack",
       bytes({0x4A, 0x01, 'x', 0x22, 0x01, 'c'}), true, bytes({0x22, 0x01, 'c', 0x4A, 0x01, 'x'}), nullptr},
      {"pubg report field 7", "core.http_report_pubg_rewards_info", bytes({0x3A, 0x01, 'x', 0x0A, 0x01, 'i'}),
       true, bytes({0x0A, 0x01, 'i', 0x3A, 0x01, 'x'}), nullptr},
      {"is_require_code 7 reads true", "core.http_report_pubg_rewards_info_ack", bytes({0x28, 0x07}), true,
       bytes({0x28, 0x01}),
       as<http_report_pubg_rewards_info_ack>(
           [](const http_report_pubg_rewards_info_ack& m) { EXPECT_TRUE(m.is_require_code()); })},
      {"ranked player without order", "core.http_report_lol_rank_rewards_info",
       bytes({0x0A, 0x08, 0x0A, 0x01, 'i', 0x10, 0x01, 0x1A, 0x01, 'c'}), false,
       bytes({0x0A, 0x08, 0x0A, 0x01, 'i', 0x10, 0x01, 0x1A, 0x01, 'c'}), nullptr},
      {"ranked player with order", "core.http_report_lol_rank_rewards_info",
       bytes({0x0A, 0x0A, 0x0A, 0x01, 'i', 0x10, 0x01, 0x1A, 0x01, 'c', 0x30, 0x01}), true,
       bytes({0x0A, 0x0A, 0x0A, 0x01, 'i', 0x10, 0x01, 0x1A, 0x01, 'c', 0x30, 0x01}), nullptr},
      {"empty ranking", "core.http_report_lol_rank_rewards_info", "", true, "", nullptr},
      {"lottery report without activily_id", "core.http_report_lottery_rewards_info",
       bytes({0x0A, 0x01, 'i', 0x1A, 0x01, 'c'}), false, bytes({0x0A, 0x01, 'i', 0x1A, 0x01, 'c'}), nullptr},
      {"empty pubg report", "core.http_report_pubg_rewards_info", "", true, "", nullptr},
      {"recharge reward kind 7", "core.http_report_recharge_rewards_req",
       bytes({0x18, 0x07, 0x0A, 0x01, 'u'}), true, bytes({0x0A, 0x01, 'u', 0x18, 0x07}),
       as<http_report_recharge_rewards_req>([](const http_report_recharge_rewards_req& m) {
         // Kind 7 is dropped from the typed field yet survives in the bytes, where 0x18 0x07 now
         // follows the user field.
         EXPECT_FALSE(m.has_rewards_type_info());
         EXPECT_EQ(m.rewards_type_info(), integral);
       })},
      {"online reward kind 7", "core.http_report_online_rewards_req", bytes({0x18, 0x07}), true,
       bytes({0x18, 0x07}), [](const pb::Message& m) { EXPECT_EQ(unknown_numbers(m), std::vector<int>{3}); }},
      {"exchange kind 2", "core.http_report_integral_rewards_req", bytes({0x28, 0x02}), true,
       bytes({0x28, 0x02}),
       as<http_report_integral_rewards_req>([](const http_report_integral_rewards_req& m) {
         // 2 is declared, so the typed value is set; the next row takes 0, which is not.
         EXPECT_EQ(m.type_info(), http_report_integral_rewards_req::rewards);
       })},
      {"exchange kind 0", "core.http_report_integral_rewards_req", bytes({0x28, 0x00}), true,
       bytes({0x28, 0x00}),
       as<http_report_integral_rewards_req>([](const http_report_integral_rewards_req& m) {
         // An exchange kind of 0 reads as coupon, the default, although the sender never named a
         // coupon.
         EXPECT_FALSE(m.has_type_info());
         EXPECT_EQ(m.type_info(), http_report_integral_rewards_req::coupon);
       })},
      {"string 9 is the online activity", "core.http_report_online_rewards_req", bytes({0x4A, 0x01, 'a'}),
       true, bytes({0x4A, 0x01, 'a'}),
       as<http_report_online_rewards_req>(
           [](const http_report_online_rewards_req& m) { EXPECT_EQ(m.activily_id(), "a"); })},
      {"string 9 is unknown to the recharge report", "core.http_report_recharge_rewards_req",
       bytes({0x4A, 0x01, 'a'}), true, bytes({0x4A, 0x01, 'a'}),
       [](const pb::Message& m) { EXPECT_EQ(unknown_numbers(m), std::vector<int>{9}); }},
      {"winning report without its kind", "core.http_report_winning_info",
       bytes({0x0A, 0x01, 'i', 0x10, 0x01, 0x1A, 0x01, 'c'}), false,
       bytes({0x0A, 0x01, 'i', 0x10, 0x01, 0x1A, 0x01, 'c'}), nullptr},
      {"winning report of kind lol", "core.http_report_winning_info",
       bytes({0x0A, 0x01, 'i', 0x10, 0x01, 0x1A, 0x01, 'c', 0x28, 0x01}), true,
       bytes({0x0A, 0x01, 'i', 0x10, 0x01, 0x1A, 0x01, 'c', 0x28, 0x01}), nullptr},
      {"winning report of kind 5", "core.http_report_winning_info",
       bytes({0x28, 0x05, 0x0A, 0x01, 'i', 0x10, 0x01, 0x1A, 0x01, 'c'}), false,
       bytes({0x0A, 0x01, 'i', 0x10, 0x01, 0x1A, 0x01, 'c', 0x28, 0x05}),
       as<http_report_winning_info>([](const http_report_winning_info& m) {
         // The required kind counts as missing because 5 is undeclared, so the checking parse
         // fails even though the field was on the wire. The getter still answers lol, which looks
         // the same as a genuine report of kind 1.
         EXPECT_EQ(m.winning_type(), http_report_winning_info::lol);
       })},
      {"winning report of kind 0", "core.http_report_winning_info",
       bytes({0x0A, 0x01, 'i', 0x10, 0x01, 0x1A, 0x01, 'c', 0x28, 0x00}), false,
       bytes({0x0A, 0x01, 'i', 0x10, 0x01, 0x1A, 0x01, 'c', 0x28, 0x00}), nullptr},
      {"shared account kind 2, use 2", "core.http_shared_account_req", bytes({0x20, 0x02, 0x38, 0x02}), true,
       bytes({0x38, 0x02, 0x20, 0x02}), as<http_shared_account_req>([](const http_shared_account_req& m) {
         // Account kind 2 is unknown while use 2 is declared. That is why field 7 (0x38) is
         // written before field 4 (0x20), the reverse of their numbers.
         EXPECT_FALSE(m.has_account_type_info());
         EXPECT_EQ(m.account_type_info(), http_shared_account_req::steam);
         EXPECT_EQ(m.use_type_info(), http_shared_account_req::unuse);
       })},
      {"shared account use 3", "core.http_shared_account_req", bytes({0x38, 0x03}), true, bytes({0x38, 0x03}),
       as<http_shared_account_req>([](const http_shared_account_req& m) {
         // 3 lies outside the declared uses and reads as use, the opposite of the unuse that 2
         // gives in the row above.
         EXPECT_FALSE(m.has_use_type_info());
         EXPECT_EQ(m.use_type_info(), http_shared_account_req::use);
       })},
      {"three client computers", "core.http_report_clients_info",
       bytes({0x0A, 0x00, 0x0A, 0x02, 0x08, 0x00, 0x0A, 0x02, 0x08, 0x05}), true,
       bytes({0x0A, 0x00, 0x0A, 0x02, 0x08, 0x00, 0x0A, 0x02, 0x08, 0x05}),
       as<http_report_clients_info>([](const http_report_clients_info& m) {
         // An ASSERT, because the indexed reads below need all three entries.
         ASSERT_EQ(m.infos_size(), 3);
         // The first entry has length 0, so its mac is absent; the second carries 0x08 0x00, an
         // explicit zero. Both read as 0 but differ in presence, and both survive the round trip.
         EXPECT_FALSE(m.infos(0).has_mac());
         EXPECT_TRUE(m.infos(1).has_mac());
         EXPECT_EQ(m.infos(2).mac(), 5u);
       })},
  };
  for (const auto& c : cases) {
    // Names the row in every failure raised below, including those from inside its check.
    SCOPED_TRACE(c.what);
    auto msg = schema_check::create_by_name(c.type);
    ASSERT_NE(msg, nullptr) << c.type;
    // The checking parse returns false when a required field is missing, even though the bytes
    // themselves are well formed.
    EXPECT_EQ(msg->ParseFromString(c.in), c.initialized);
    // Parsing clears the message first, so the second pass does not append to the repeated fields
    // of the first. The partial form ignores missing required fields; a failure here means broken
    // wire data, and the remaining rows are not run.
    ASSERT_TRUE(msg->ParsePartialFromString(c.in));
    EXPECT_EQ(msg->IsInitialized(), c.initialized);
    // Partial again, since an ordinary write expects every required field to be set.
    EXPECT_EQ(msg->SerializePartialAsString(), c.out);
    if (c.check) c.check(*msg);
  }
}

// The counterpart to the rows with missing required fields: a partial parse forgives those, but
// not bytes that cannot be decoded.
TEST(CoreWire, MalformedInputFailsEvenThePartialParse) {
  // 0x12 0x05 promises five bytes and one follows. 0x80 has its continuation bit set with nothing
  // after it. In the last row the sub-message announces three bytes and only two remain.
  const struct {
    const char* type;
    std::string in;
  } cases[] = {
      {"core.netbar_info", bytes({0x12, 0x05, 'a'})},        // length beyond the input
      {"core.netbar_info", bytes({0x08, 0x80})},             // truncated varint
      {"core.commoditys", bytes({0x12, 0x03, 0x08, 0x80})},  // truncated inside a sub-message
  };
  for (const auto& c : cases) {
    auto msg = schema_check::create_by_name(c.type);
    EXPECT_FALSE(msg->ParsePartialFromString(c.in)) << c.type;
  }
}

// Every message with an endpoint: new, it reads its declared defaults and writes nothing; once
// set the fields travel, even with their default values; cleared, the defaults come back.
TEST(CoreWire, EndpointFieldsReadDefaultsUntilSetAndAfterClear) {
  // The generated pool holds the schema linked into this binary, so a message added to core.proto
  // is picked up here without editing a list.
  const pb::FileDescriptor* file = pb::DescriptorPool::generated_pool()->FindFileByName("core.proto");
  ASSERT_NE(file, nullptr);
  // Counted so that the loop cannot pass by quietly finding no endpoints.
  int with_url = 0;
  // Walks top-level messages only; nested types are not visited.
  for (int i = 0; i < file->message_type_count(); ++i) {
    const pb::Descriptor* d = file->message_type(i);
    // Looked up by name, because the field numbers differ from message to message.
    const pb::FieldDescriptor* url = d->FindFieldByName("url");
    const pb::FieldDescriptor* retry = d->FindFieldByName("retry_times");
    const pb::FieldDescriptor* session = d->FindFieldByName("session_type");
    if (url == nullptr && session == nullptr) continue;
    SCOPED_TRACE(d->full_name());
    // The two belong together: the code below uses retry wherever url exists.
    EXPECT_EQ(url != nullptr, retry != nullptr);
    auto msg = schema_check::create_by_name(d->full_name());
    const pb::Reflection* r = msg->GetReflection();
    // Captures by reference, so the same checks run on the one message both before anything is set
    // and after Clear().
    auto expect_defaults = [&] {
      if (url != nullptr) {
        EXPECT_EQ(r->GetString(*msg, url), url->default_value_string());
        EXPECT_EQ(r->GetUInt32(*msg, retry), retry->default_value_uint32());
        // Presence is separate from value: the getters above return the declared defaults while
        // the fields still count as unset.
        EXPECT_FALSE(r->HasField(*msg, url));
        EXPECT_FALSE(r->HasField(*msg, retry));
      }
      if (session != nullptr) {
        EXPECT_EQ(r->GetEnum(*msg, session), session->default_value_enum());
        EXPECT_FALSE(r->HasField(*msg, session));
      }
      // Covers the whole message, so any other field that was set would show up here as well.
      EXPECT_EQ(msg->SerializePartialAsString(), "");
    };
    expect_defaults();
    if (url != nullptr) {
      ++with_url;
      // Searching backwards from position 0 can only match at the start, which makes this a prefix
      // test.
      EXPECT_EQ(url->default_value_string().rfind("http://", 0), 0u);
      r->SetString(msg.get(), url, "other");
      // Set to the value it already reads as, since presence, not a changed value, decides whether
      // it is written.
      r->SetUInt32(msg.get(), retry, retry->default_value_uint32());
    }
    // For a message without url this is the only field set, so the next check rests entirely on a
    // default value being written.
    if (session != nullptr) r->SetEnum(msg.get(), session, session->default_value_enum());
    EXPECT_NE(msg->SerializePartialAsString(), "");
    msg->Clear();
    // Clear() has to bring back the declared text and numbers, not an empty string or zero.
    expect_defaults();
  }
  // Has to move together with the schema whenever a top-level message gains or loses its url.
  EXPECT_EQ(with_url, 24);
}

// Uses the generated accessors rather than reflection, and pins literal values: the loop above
// compares with the descriptor and would accept a changed default.
TEST(CoreWire, TypedDefaultsIncludingTheRetryExceptions) {
  // The host macros must expand to string literals, as they are joined to their neighbours at
  // compile time.
  EXPECT_EQ(core::netbar_info().url(), "http://" TOVIK_HOST_VENUE_API_2 "/netbar/login?");
  EXPECT_EQ(core::shielding_words().url(),
            "http://" TOVIK_HOST_STATIC_FILES "/tovik/client/sensitivewords.txt?");
  EXPECT_EQ(core::shielding_words().session_type(), http_session);
  EXPECT_EQ(core::official_games().session_type(), self_session);
  // One retry here and in the shared-account answer, against three in the two report answers
  // below.
  EXPECT_EQ(core::http_vod_buckle_points_ack().retry_times(), 1u);
  EXPECT_EQ(core::http_vod_buckle_points_ack().url(), venue_api + "/onlinevod/onlinevod?");
  EXPECT_EQ(core::http_report_winning_ack().retry_times(), 3u);
  EXPECT_EQ(core::http_report_clients_info_ack().retry_times(), 3u);

  // One object goes through default, changed and cleared states, so leftovers from the changes
  // would be seen.
  core::http_shared_account_ack shared;
  EXPECT_EQ(shared.retry_times(), 1u);
  shared.set_retry_times(5);
  shared.mutable_url()->append("x");
  shared.Clear();
  EXPECT_EQ(shared.retry_times(), 1u);
  EXPECT_FALSE(shared.has_retry_times());
  EXPECT_EQ(shared.url(), venue_api + "/ShareAccount/uploadAccountUsage?");

  // mutable access starts from the default text and leaves the shared default alone.
  core::announcement notice;
  // The field is unset, so the appended text lands after the default URL instead of in an empty
  // string.
  notice.mutable_url()->append("&x");
  EXPECT_EQ(notice.url(), venue_api + "/netbar/notice?&x");
  // A fresh object proves the append worked on a private copy.
  EXPECT_EQ(core::announcement().url(), venue_api + "/netbar/notice?");

  // Sub-messages read as defaults without being created.
  core::sign_config sign;
  // Reading through an unset sub-message goes to its default instance, so the chain needs no
  // presence checks.
  EXPECT_EQ(sign.continue_type_points().continue_mode().basic_num(), 0u);
  EXPECT_EQ(sign.continue_type_points().mode(), core::sign_config_continue_type::increment);
  EXPECT_FALSE(sign.has_continue_type_points());
  // The reads above must leave no empty sub-message behind, or bytes would appear here.
  EXPECT_EQ(sign.SerializePartialAsString(), "");
  core::increment_commoditys change;
  // Defaults declared inside the sub-message apply even though info was never set.
  EXPECT_EQ(change.info().url(), venue_api + "/Goods/index?");
  EXPECT_EQ(change.info().session_type(), http_session);
  EXPECT_EQ(change.op(), add);
  EXPECT_EQ(core::integral_rewards_info().classic().id(), 0u);
}

// Where url and retry_times stand differs per message; their tags show it.
TEST(CoreWire, EndpointFieldTags) {
  // Length-delimited keys for url and varint keys for retry_times. 0x4A is 9 * 8 + 2, field 9;
  // 0x50 is field 10 as a varint. From field 16 on the key takes two bytes: 0xA2 0x01 is 34 + 128
  // = 162 = 20 * 8 + 2, field 20.
  const struct {
    const char* type;
    std::string url_tag, retry_tag;
  } cases[] = {
      {"core.http_report_lottery_rewards_info_ack", bytes({0x4A}), bytes({0x50})},
      {"core.http_report_lol_rewards_info_ack", bytes({0x52}), bytes({0x58})},
      {"core.http_report_pubg_rewards_info_ack", bytes({0x52}), bytes({0x58})},
      {"core.http_report_lol_rank_rewards_info_ack", bytes({0x0A}), bytes({0x50})},
      {"core.http_report_winning_ack", bytes({0x0A}), bytes({0x50})},
      {"core.http_user_sign_in_ack", bytes({0xA2, 0x01}), bytes({0xA8, 0x01})},
      {"core.online_points", bytes({0xA2, 0x01}), bytes({0xA8, 0x01})},
      {"core.netbar_info", bytes({0xA2, 0x01}), bytes({0xA8, 0x01})},
      {"core.announcement", bytes({0x52}), bytes({0x60})},
      {"core.http_report_clients_info_ack", bytes({0x52}), bytes({0x58})},
  };
  for (const auto& c : cases) {
    auto msg = schema_check::create_by_name(c.type);
    const pb::Descriptor* d = msg->GetDescriptor();
    msg->GetReflection()->SetString(msg.get(), d->FindFieldByName("url"), "u");
    msg->GetReflection()->SetUInt32(msg.get(), d->FindFieldByName("retry_times"), 3);
    // The url has the lower number in each row, so it is written first. The write is partial
    // because required fields such as enable in online_points are left unset.
    EXPECT_EQ(msg->SerializePartialAsString(), c.url_tag + bytes({0x01, 'u'}) + c.retry_tag + bytes({0x03}))
        << c.type;
  }

  core::push_console_announcement signal;
  signal.set_session_type(http_session);
  // Field 10 with http_session, which is 15.
  EXPECT_EQ(signal.SerializePartialAsString(), bytes({0x50, 0x0F}));
  core::online_points points;
  points.set_session_type(self_session);
  // The same field name sits at number 22 here, and self_session is 6.
  EXPECT_EQ(points.SerializePartialAsString(), bytes({0xB0, 0x01, 0x06}));
}

// The wire holds field numbers and values but no message name, so one answer can be read as
// another as long as their numbers and types agree.
TEST(CoreWire, AnswersOfLikeShapeShareTheirBytes) {
  core::http_report_recharge_rewards_ack recharge;
  recharge.set_points(5);
  recharge.set_center_user_id("c");
  recharge.set_is_require_code(true);
  recharge.set_url("u");
  core::http_report_online_rewards_ack online;
  // The checking parse also shows that these four fields satisfy whatever the online answer
  // requires.
  ASSERT_TRUE(online.ParseFromString(recharge.SerializePartialAsString()));
  EXPECT_EQ(online.points(), 5u);
  EXPECT_EQ(online.center_user_id(), "c");
  EXPECT_TRUE(online.is_require_code());
  EXPECT_EQ(online.url(), "u");
  // Zero unknown fields means each number written by the recharge answer is declared in the online
  // one too; a renumbered field would surface here.
  EXPECT_EQ(online.unknown_fields().field_count(), 0);
}
