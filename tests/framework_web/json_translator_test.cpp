// json_translator_t: replies of the web API into messages, messages into JSON for the pages.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "common.pb.h"
#include "console.pb.h"
#include "framework/translate/json_translator.h"
#include "framework/util/util.h"
#include "standin.h"
#include "translate_test.pb.h"

namespace {

namespace pb = google::protobuf;

struct log_capture_t {
  std::vector<std::pair<logger::level_t, std::string>> lines;
  logger::log_fn_t function() {
    return [this](logger::level_t level, const std::string& text) { lines.emplace_back(level, text); };
  }
  std::string all() const {
    std::string text;
    for (const auto& line : lines) text += line.second + "\n";
    return text;
  }
};

// "failed: <msg>" for a failed, otherwise the type name and the one-line text of the message.
std::string outcome(const std::shared_ptr<pb::Message>& message) {
  if (!message) return "(nothing)";
  if (message->GetDescriptor() == failed::descriptor())
    return "failed: " + static_cast<const failed&>(*message).msg();
  return message->GetTypeName() + " {" + message->ShortDebugString() + "}";
}

TEST(parse_reply, outcomes_of_replies) {
  const std::string ack = "console.console_login_ack";
  const std::string logout = "console.operator_logout";
  const std::string build_ack = "failed: build message[console.console_login_ack] error";
  const std::string no_status = "failed: not found 'status' field from data";
  const std::string not_json = "failed: parse json error";
  const struct {
    std::string reply;
    std::string type;
    std::string outcome;
  } cases[] = {
      {R"({"status": 0, "msg": "", "operator_token": "tok-1"})", ack, ack + " {operator_token: \"tok-1\"}"},
      {R"({"status": 0, "msg": ""})", logout, logout + " {}"},
      {R"({"status": 0, "msg": ""})", ack, build_ack},
      {R"({"status": 0, "operator_token": "tok-1"})", ack, "failed: not found msg field"},
      {R"({"msg": "", "operator_token": "tok-1"})", ack, no_status},
      {R"({"status": 3, "msg": "用户名或密码错误"})", ack, "failed: 用户名或密码错误"},
      // The first of two equal names counts.
      {R"({"status": 0, "msg": "", "operator_token": "first", "operator_token": "second"})", ack,
       ack + " {operator_token: \"first\"}"},
      // A string value with an escaped NUL is cut there.
      {R"({"status": 0, "msg": "", "operator_token": "ab\u0000cd"})", ack, ack + " {operator_token: \"ab\"}"},
      {R"({"status": 0, "msg": "", "operator_token": 5})", ack, build_ack},
      {R"({"status": 0, "msg": ""})", "console.no_such_message",
       "failed: create message[console.no_such_message] error"},
      // Roots that are not objects have no status.
      {"[1, 2]", ack, no_status},
      {R"("text")", ack, no_status},
      {"5", ack, no_status},
      // A status that is not a 32-bit integer counts as missing.
      {R"({"status": "0", "msg": ""})", logout, no_status},
      {R"({"status": 0.0, "msg": ""})", logout, no_status},
      {R"({"status": null, "msg": ""})", logout, no_status},
      {R"({"status": 4294967296, "msg": ""})", logout, no_status},
      // A msg that is not a string gives its JSON text.
      {R"({"status": 2, "msg": null})", logout, "failed: null"},
      {R"({"status": -1, "msg": {"code": 9}})", logout, R"(failed: {"code":9})"},
      {"", ack, not_json},
      {"not json", ack, not_json},
      {R"({"status": 0, "msg": ""} trailing)", ack, not_json},
      {R"({"status": 0, "msg": "", )", ack, not_json},
      {std::string(64, '[') + std::string(64, ']'), ack, no_status},
      {std::string(65, '[') + std::string(65, ']'), ack, not_json},
      {std::string(100000, '{'), ack, not_json},
  };
  for (const auto& c : cases) {
    log_capture_t log;
    json_translator_t translator(log.function());
    EXPECT_EQ(outcome(translator.parse_reply(c.reply, c.type)), c.outcome) << c.reply.substr(0, 80);
    // Every outcome but success is logged once, at "error".
    const bool success = c.outcome.rfind("failed: ", 0) != 0;
    EXPECT_EQ(log.lines.size(), success ? 0u : 1u) << c.reply.substr(0, 80) << "\n" << log.all();
    for (const auto& line : log.lines) EXPECT_EQ(line.first, logger::error);
  }
}

TEST(parse_reply, log_lines_name_the_fault_and_mask_credentials) {
  log_capture_t log;
  json_translator_t translator(log.function());
  translator.parse_reply(
      R"({"status": 0, "msg": "", "netbar_token": "NB-SECRET", "password": "PW-SECRET", "operator_token": 5})",
      "console.console_login_ack");
  translator.parse_reply(R"({"status": 7, "msg": "拒绝", "operator_token" : "OP-SECRET"})",
                         "console.console_login_ack");
  translator.parse_reply(R"({"msg": "", "operator_token":"OP-SECRET2"})", "console.console_login_ack");
  translator.parse_reply("{", "console.console_login_ack");
  // An address's password, plain and JSON-escaped.
  translator.parse_reply(
      R"({"status": 2, "msg": "", "url": "http://op:ADDR-SECRET@host/?k=1", "u": "ftp:\/\/op:ADDR-SECRET@h\/"})",
      "console.console_login_ack");
  ASSERT_EQ(log.lines.size(), 5u);
  EXPECT_EQ(
      log.lines[0].second,
      "build message[console.console_login_ack] error[console.console_login_ack.operator_token not string "
      R"(type], json[{"status": 0, "msg": "", "netbar_token": "***", "password": "***", "operator_token": "***"}])");
  // The status line shows the reply (masked) and its msg in the GBK code page, as every line.
  EXPECT_EQ(log.lines[1].second,
            "status error[console.console_login_ack " +
                std::string("{\"status\": 7, \"msg\": \"\xbe\xdc\xbe\xf8\", \"operator_token\" : \"***\"}") +
                " 7 \xbe\xdc\xbe\xf8]");
  EXPECT_EQ(log.lines[2].second,
            R"(not found 'status' field from data[{"msg": "", "operator_token":"***"}])");
  EXPECT_EQ(log.lines[3].second.rfind("parse json error[", 0), 0u) << log.lines[3].second;
  EXPECT_EQ(
      log.lines[4].second,
      R"(status error[console.console_login_ack {"status": 2, "msg": "", "url": "http://op:***@host/?k=1", )"
      R"("u": "ftp:\/\/op:***@h\/"} 2 ])");
  EXPECT_EQ(log.all().find("SECRET"), std::string::npos);
}

TEST(parse_reply, log_lines_keep_the_text_around_what_gbk_cannot_show) {
  log_capture_t log;
  json_translator_t translator(log.function());
  const std::string refusal = R"({"status": 3, "msg": "拒绝😀"})";
  EXPECT_EQ(outcome(translator.parse_reply(refusal, "console.console_login_ack")), "failed: 拒绝😀");
  const std::string bad_member = R"({"status": 0, "msg": "😀", "operator_token": 5})";
  translator.parse_reply(bad_member, "console.console_login_ack");
  ASSERT_EQ(log.lines.size(), 2u);
  // The emoji has no GBK form: it becomes '?', and the rest of the text stays.
  EXPECT_EQ(log.lines[0].second,
            "status error[console.console_login_ack " + to_gbk_text(refusal) + " 3 \xbe\xdc\xbe\xf8?]");
  EXPECT_EQ(
      log.lines[1].second,
      "build message[console.console_login_ack] error[console.console_login_ack.operator_token not string "
      R"(type], json[{"status": 0, "msg": "?", "operator_token": "***"}])");
}

TEST(parse_reply, fills_every_value_type_and_checks_its_kind) {
  const std::string good =
      R"({"status": 0, "msg": "", "i32": -2147483648, "i64": -9007199254740993, "u32": 4294967295,
          "u64": 18446744073709551615, "money": 100.0, "flag": true, "hue": 7, "text": "中文\"\\",
          "raw": "bytes", "nested": {"a": 3, "b": "x"}, "path": "never read"})";
  json_translator_t translator([](logger::level_t, const std::string&) {});
  const auto message = translator.parse_reply(good, "webtest.scalars");
  ASSERT_EQ(message->GetDescriptor(), webtest::scalars::descriptor()) << outcome(message);
  const auto& s = static_cast<const webtest::scalars&>(*message);
  EXPECT_EQ(s.i32(), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(s.i64(), -9007199254740993LL);
  EXPECT_EQ(s.u32(), 4294967295u);
  EXPECT_EQ(s.u64(), 18446744073709551615ULL);
  EXPECT_EQ(s.money(), 100.0);
  // Other forms of a double: an exponent, and an integer too large for 64 bits.
  for (const auto& [literal, value] :
       {std::pair<std::string, double>{"1e2", 100.0}, {"-2.5E-1", -0.25}, {"18446744073709551616", 0x1p64}}) {
    std::string reply = good;
    reply.replace(reply.find("100.0"), 5, literal);
    const auto other = translator.parse_reply(reply, "webtest.scalars");
    ASSERT_EQ(other->GetDescriptor(), webtest::scalars::descriptor()) << literal << " " << outcome(other);
    EXPECT_EQ(static_cast<const webtest::scalars&>(*other).money(), value) << literal;
  }
  EXPECT_TRUE(s.flag());
  EXPECT_EQ(s.hue(), webtest::blue);
  EXPECT_EQ(s.text(), "中文\"\\");
  EXPECT_EQ(s.raw(), "bytes");
  EXPECT_EQ(s.nested().a(), 3);
  EXPECT_EQ(s.nested().b(), "x");
  EXPECT_EQ(s.path(), "/endpoint?");  // a field with a schema default is never read
  EXPECT_FALSE(s.has_path());

  // One member of a wrong kind (or missing) at a time: the error text names the field.
  const struct {
    std::string member;
    std::string replacement;
    std::string error;
  } wrong[] = {
      {R"("i32": -2147483648)", R"("i32": 2147483648)", "webtest.scalars.i32 not int type"},
      {R"("i32": -2147483648)", R"("i32": "1")", "webtest.scalars.i32 not int type"},
      {R"("i32": -2147483648)", R"("i32": 1.0)", "webtest.scalars.i32 not int type"},
      {R"("i64": -9007199254740993)", R"("i64": 9223372036854775808)", "webtest.scalars.i64 not int64 type"},
      {R"("u32": 4294967295)", R"("u32": -1)", "webtest.scalars.u32 not uint type"},
      {R"("u64": 18446744073709551615)", R"("u64": -1)", "webtest.scalars.u64 not uint64 type"},
      {R"("money": 100.0)", R"("money": "100")", "webtest.scalars.money not double type"},
      {R"("money": 100.0)", R"("money": null)", "webtest.scalars.money not double type"},
      // A double is written with a fraction or an exponent; an integer literal is refused.
      {R"("money": 100.0)", R"("money": 100)", "webtest.scalars.money not double type"},
      {R"("money": 100.0)", R"("money": -5)", "webtest.scalars.money not double type"},
      {R"("flag": true)", R"("flag": 1)", "webtest.scalars.flag not bool type"},
      {R"("hue": 7)", R"("hue": 5)", "webtest.scalars.hue enum value error"},
      {R"("hue": 7)", R"("hue": -1)", "webtest.scalars.hue not enum type"},
      {R"("hue": 7)", R"("hue": "blue")", "webtest.scalars.hue not enum type"},
      {R"("text": "中文\"\\")", R"("text": ["a"])", "webtest.scalars.text not string type"},
      {R"("nested": {"a": 3, "b": "x"})", R"("nested": [3, "x"])", "not json object[webtest.inner.a]"},
      {R"("nested": {"a": 3, "b": "x"})", R"("nested": {"a": 3})",
       "not found this field name[webtest.inner.b]"},
      {R"("raw": "bytes", )", "", "not found this field name[webtest.scalars.raw]"},
  };
  for (const auto& w : wrong) {
    std::string reply = good;
    const size_t at = reply.find(w.member);
    ASSERT_NE(at, std::string::npos) << w.member;
    reply.replace(at, w.member.size(), w.replacement);
    log_capture_t log;
    json_translator_t checking(log.function());
    EXPECT_EQ(outcome(checking.parse_reply(reply, "webtest.scalars")),
              "failed: build message[webtest.scalars] error")
        << w.replacement;
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].second.find("error[" + w.error + "]"), std::string::npos) << w.replacement << "\n"
                                                                                     << log.lines[0].second;
  }
}

TEST(parse_reply, fills_repeated_and_nested_members) {
  const std::string good =
      R"({"status": 0, "msg": "ok", "i32s": [-1, 2], "i64s": [-9007199254740993], "u32s": [4294967295],
          "u64s": [18446744073709551615, 0], "flags": [true, false], "texts": ["a", "b\u0000c", ""],
          "hues": [7, 0, 1], "items": [{"a": 1, "b": "x"}, {"a": 2, "b": "y", "extra": [1]}]})";
  json_translator_t translator([](logger::level_t, const std::string&) {});
  const auto message = translator.parse_reply(good, "webtest.lists");
  ASSERT_EQ(message->GetDescriptor(), webtest::lists::descriptor()) << outcome(message);
  EXPECT_EQ(message->ShortDebugString(),
            "i32s: -1 i32s: 2 i64s: -9007199254740993 u32s: 4294967295 u64s: 18446744073709551615 u64s: 0 "
            "flags: true flags: false texts: \"a\" texts: \"b\" texts: \"\" hues: blue hues: red hues: green "
            "items { a: 1 b: \"x\" } items { a: 2 b: \"y\" }");

  const struct {
    std::string member;
    std::string replacement;
    std::string error;
  } wrong[] = {
      {R"("i32s": [-1, 2])", R"("i32s": 2)", "this field name[webtest.lists.i32s] not array"},
      {R"("i32s": [-1, 2])", R"("i32s": [-1, 2.5])", "json field[webtest.lists.i32s] doesn't int32 type"},
      {R"("i64s": [-9007199254740993])", R"("i64s": ["1"])",
       "json field[webtest.lists.i64s] doesn't int64 type"},
      {R"("u32s": [4294967295])", R"("u32s": [4294967296])",
       "json field[webtest.lists.u32s] doesn't uint32 type"},
      {R"("u64s": [18446744073709551615, 0])", R"("u64s": [-1])",
       "json field[webtest.lists.u64s] doesn't uint64 type"},
      {R"("flags": [true, false])", R"("flags": [1, 0])",
       "json field[webtest.lists.flags] doesn't bool type"},
      {R"("texts": ["a", "b\u0000c", ""])", R"("texts": [null])",
       "json field[webtest.lists.texts] doesn't string type"},
      {R"("hues": [7, 0, 1])", R"("hues": [7, 3])", "webtest.lists enum value error"},
      {R"("hues": [7, 0, 1])", R"("hues": ["blue"])", "json field[webtest.lists.hues] doesn't enum type"},
      {R"("items": [{"a": 1, "b": "x"}, )", R"("items": [7, )", "not json object[webtest.inner.a]"},
  };
  for (const auto& w : wrong) {
    std::string reply = good;
    const size_t at = reply.find(w.member);
    ASSERT_NE(at, std::string::npos) << w.member;
    reply.replace(at, w.member.size(), w.replacement);
    log_capture_t log;
    json_translator_t checking(log.function());
    EXPECT_EQ(outcome(checking.parse_reply(reply, "webtest.lists")),
              "failed: build message[webtest.lists] error")
        << w.replacement;
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].second.find("error[" + w.error + "]"), std::string::npos) << w.replacement << "\n"
                                                                                     << log.lines[0].second;
  }

  // Repeated doubles are not read from replies; a message that contains itself fails where
  // the reply stops nesting objects.
  log_capture_t log;
  json_translator_t checking(log.function());
  EXPECT_EQ(outcome(checking.parse_reply(R"({"status": 0, "msg": "", "amounts": [1.5], "ratios": []})",
                                         "webtest.numbers")),
            "failed: build message[webtest.numbers] error");
  EXPECT_NE(log.all().find("field[webtest.numbers.amounts] not supported this type"), std::string::npos)
      << log.all();
  EXPECT_EQ(
      outcome(checking.parse_reply(
          R"({"status": 0, "msg": "", "depth": 0, "child": {"depth": 1, "child": 5}})", "webtest.tree")),
      "failed: build message[webtest.tree] error");
  EXPECT_NE(log.all().find("not json object[webtest.tree.depth]"), std::string::npos) << log.all();
}

TEST(set_field_by_name, sets_matching_kinds_only) {
  webtest::lists lists;
  webtest::scalars scalars;
  EXPECT_TRUE(set_field_by_name(scalars, "text", std::string("t")));
  EXPECT_TRUE(set_field_by_name(scalars, "u32", uint32_t{9}));
  EXPECT_TRUE(set_field_by_name(scalars, "hue", uint32_t{7}));
  EXPECT_TRUE(set_field_by_name(scalars, "u64", uint64_t{1} << 40));
  EXPECT_FALSE(set_field_by_name(scalars, "hue", uint32_t{3}));       // not a value of the enum
  EXPECT_FALSE(set_field_by_name(scalars, "i32", uint32_t{1}));       // int32 is not among the kinds
  EXPECT_FALSE(set_field_by_name(scalars, "u32", std::string("1")));  // kinds differ
  EXPECT_FALSE(set_field_by_name(scalars, "missing", std::string("x")));
  EXPECT_EQ(scalars.ShortDebugString(), "u32: 9 u64: 1099511627776 hue: blue text: \"t\"");
  EXPECT_TRUE(set_field_by_name(lists, "texts", std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(set_field_by_name(lists, "u32s", std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(set_field_by_name(lists, "u64s", std::vector<uint64_t>{3}));
  EXPECT_FALSE(set_field_by_name(lists, "texts", std::string("a")));  // a single value for a list
  EXPECT_EQ(lists.ShortDebugString(), "u32s: 1 u32s: 2 u64s: 3 texts: \"a\" texts: \"b\"");
}

TEST(to_json, layout_of_the_text) {
  json_translator_t translator([](logger::level_t, const std::string&) {});
  webtest::inner inner;
  inner.set_a(3);
  inner.set_b("x");
  EXPECT_EQ(translator.to_json(inner), R"({"a":3, "b":"x"})");
  EXPECT_EQ(translator.to_json(console::operator_logout()), "{}");

  // Unset fields are written with their defaults, fields with a schema default included, an
  // unset message as the object of its defaults; enums as numbers; repeated bools as 1 and 0.
  webtest::scalars scalars;
  scalars.set_flag(true);
  EXPECT_EQ(translator.to_json(scalars),
            R"({"i32":0, "i64":0, "u32":0, "u64":0, "money":0, "flag":true, "hue":0, "text":"", "raw":"", )"
            R"("nested":{"a":0, "b":""}, "path":"/endpoint?"})");
  webtest::lists lists;
  lists.add_flags(true);
  lists.add_flags(false);
  lists.add_hues(webtest::blue);
  lists.add_items()->set_a(1);
  EXPECT_EQ(translator.to_json(lists),
            R"({"i32s":[], "i64s":[], "u32s":[], "u64s":[], "flags":[1, 0], "texts":[], "hues":[7], )"
            R"("items":[{"a":1, "b":""}]})");
}

TEST(to_json, doubles_are_shortest_round_trip_and_non_finite_is_null) {
  json_translator_t translator([](logger::level_t, const std::string&) {});
  webtest::numbers numbers;
  for (double d : {100.0, 0.5, 1234567.5, 0.1, 1e300, -2.5e-8, 5e-324, 9007199254740993.0})
    numbers.add_amounts(d);
  numbers.add_amounts(std::numeric_limits<double>::quiet_NaN());
  numbers.add_amounts(std::numeric_limits<double>::infinity());
  numbers.add_ratios(0.1f);
  const std::string json = translator.to_json(numbers);
  EXPECT_EQ(json.rfind(R"({"amounts":[100, 0.5, 1234567.5, 0.1, )", 0), 0u) << json;
  EXPECT_NE(json.find("null, null]"), std::string::npos) << json;

  // Python's json reads every number back to the same double.
  const std::string check = testbed::run_python(R"(
import json, sys
obj = json.loads(sys.stdin.read())
expected = [100.0, 0.5, 1234567.5, 0.1, 1e300, -2.5e-8, 5e-324, 9007199254740993.0, None, None]
assert obj["amounts"] == expected, obj["amounts"]
assert [float.hex(float(x)) for x in obj["amounts"][:8]] == [float.hex(x) for x in expected[:8]]
assert obj["ratios"] == [0.1], obj["ratios"]
print("ok")
)",
                                                json);
  EXPECT_EQ(check, "ok\n");
}

TEST(to_json, strings_survive_an_independent_parser) {
  json_translator_t translator([](logger::level_t, const std::string&) {});
  webtest::scalars s;
  s.set_i32(-5);
  s.set_i64(-9007199254740993LL);
  s.set_u32(4294967295u);
  s.set_u64(18446744073709551615ULL);
  s.set_money(1234567.5);
  s.set_hue(webtest::green);
  s.set_text("quote\" back\\slash\n\r\t\b\f\x01\x1f 中文 \x7f end");
  s.set_raw(std::string("\0\x02z", 3));
  s.mutable_nested()->set_b("\"\\");
  const std::string json = translator.to_json(s);
  const std::string check = testbed::run_python(R"(
import json, sys
obj = json.loads(sys.stdin.buffer.read().decode("utf-8"))
expected = {"i32": -5, "i64": -9007199254740993, "u32": 4294967295, "u64": 18446744073709551615,
            "money": 1234567.5, "flag": False, "hue": 1,
            "text": "quote\" back\\slash\n\r\t\b\f\x01\x1f 中文 \x7f end", "raw": "\x00\x02z",
            "nested": {"a": 0, "b": "\"\\"}, "path": "/endpoint?"}
assert obj == expected, obj
print("ok")
)",
                                                json);
  EXPECT_EQ(check, "ok\n") << json;
}

TEST(to_json, unwritable_messages_give_an_empty_text_and_one_log_line) {
  log_capture_t log;
  json_translator_t translator(log.function());
  webtest::with_float f;
  f.set_ratio(0.5f);
  EXPECT_EQ(translator.to_json(f), "");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].second,
            "translate message[ratio: 0.5]->json error[not support this type to json string]");

  // A message type that contains itself is written as deep as the bound, then refused (not a
  // stack overflow).
  EXPECT_EQ(translator.to_json(webtest::tree()), "");
  EXPECT_EQ(log.lines.size(), 2u);

  // Credentials never reach the log line.
  webtest::float_and_secret secret;
  secret.set_password("PW-SECRET");
  secret.set_ratio(1.5f);
  secret.mutable_holder()->set_operator_token("OP-SECRET");
  secret.set_user("operator");
  EXPECT_EQ(translator.to_json(secret), "");
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(
      log.lines[2].second,
      "translate message[password: \"***\" ratio: 1.5 holder { operator_token: \"***\" } user: \"operator\"]"
      "->json error[not support this type to json string]");
}

TEST(mask_json_credentials, masks_values_of_credential_members_only) {
  EXPECT_EQ(mask_json_credentials(
                R"({"operator_token":"a\"b","x":"password","password" : 12, "n": {"netbar_token": null}})"),
            R"({"operator_token":"***","x":"password","password" : "***", "n": {"netbar_token": "***"}})");
  EXPECT_EQ(mask_json_credentials(R"(["password", {"opt_pwd":"p"}])"), R"(["password", {"opt_pwd":"***"}])");
  EXPECT_EQ(mask_json_credentials(R"({"password)"), R"({"password)");
}

}  // namespace
