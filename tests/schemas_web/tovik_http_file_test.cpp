// tovik_http.proto as a whole: its registration, the order of its groups of messages, the
// conventions that hold across every message it holds, and the figures of the finished file.
// The file grows one fragment at a time, so the conventions are checked over the messages that
// are there; the whole-file figures apply once the last message (#223) is.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "schema_check.h"

namespace pb = google::protobuf;

namespace {

// Checks tovik_http.proto as one schema through its descriptors, without building any of its
// messages. The tables at the top list the requests with their sessions and the exceptions to the
// naming, pairing and numbering rules; the tests walk the messages in file order and hold each one
// to the rules or to its listed exception. The suffix of a name, _req or _ack, decides which rules
// apply. Most tests work on however many messages are present, while the last one compares totals
// and skips itself below the full count. A new message therefore usually needs a table entry as
// well as new totals.
constexpr int kMessagesInFile = 224;

// Gives null when no file is registered under that name, so each test asserts the result before
// walking it.
const pb::FileDescriptor* web_file() {
  return pb::DescriptorPool::generated_pool()->FindFileByName("tovik_http.proto");
}

bool ends_with(const std::string& s, const std::string& suffix) {
  // The length test has to come first: sizes are unsigned, and the subtraction would wrap round
  // for a name shorter than the suffix.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string stem(const std::string& name) {
  // Cuts four characters, the length of both "_req" and "_ack", so "lol_rank_req" gives
  // "lol_rank". The name must end in one of the two; callers establish that with ends_with()
  // first.
  return name.substr(0, name.size() - 4);
}

// Every message type of the file, depth first (each message followed by its nested ones).
void walk(const pb::Descriptor* d, std::vector<const pb::Descriptor*>& out) {
  // The parent goes in before its children, so the list matches the order of the declarations. The
  // recursion has no depth limit, which lets the last test notice a type that is nested too deep.
  out.push_back(d);
  for (int i = 0; i < d->nested_type_count(); ++i) walk(d->nested_type(i), out);
}
std::vector<const pb::Descriptor*> all_types(const pb::FileDescriptor* file) {
  // Pointers into the generated pool; the vector owns nothing.
  std::vector<const pb::Descriptor*> out;
  for (int i = 0; i < file->message_type_count(); ++i) walk(file->message_type(i), out);
  return out;
}
std::vector<const pb::EnumDescriptor*> all_enums(const pb::FileDescriptor* file) {
  // Looks inside messages only. That is complete as long as the file declares no enum at top
  // level, which the registration test checks.
  std::vector<const pb::EnumDescriptor*> out;
  for (const pb::Descriptor* d : all_types(file))
    for (int i = 0; i < d->enum_type_count(); ++i) out.push_back(d->enum_type(i));
  return out;
}

// The default session of every request of the package; "" for the requests without one.
const std::map<std::string, std::string>& request_sessions() {
  // Built once, on the first call, by a lambda that is called on the spot. Callers get a reference
  // that stays valid for the rest of the program.
  static const std::map<std::string, std::string> table = [] {
    // Written as session to names, because that is easier to keep by hand, and turned round below
    // for lookup by request name.
    const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
        {"lol_session",
         {"lol_state_req", "lol_activilys_req", "lol_rank_activilys_req", "lol_users_rank_req",
          "lol_kill_rank_week_req", "lol_rank_req", "lol_not_archived_req", "lol_online_users_req"}},
        {"pubg_session",
         {"pubg_state_req", "pubg_activilys_req", "pubg_kill_rank_week_req", "pubg_rank_req",
          "pubg_not_archived_req", "pubg_online_users_req"}},
        {"lottery_session",
         {"turntable_user_req", "spike_user_req", "spike_countdown_req", "lottery_countdown_req",
          "lottery_rewards_history_req", "online_rewards_user_req", "online_rewards_duration_req",
          "recharge_rank_req"}},
        {"main_svr_session", {"user_online_rank_req",     "lottery_basic_config_req",
                              "lottery_activilys_req",    "turntable_basic_info_req",
                              "turntable_activily_req",   "spike_basic_config_req",
                              "spike_activilys_req",      "sign_config_req",
                              "online_points_config_req", "online_rewards_config_req",
                              "official_games_req",       "voice_basic_config_req",
                              "announcement_req",         "music_basic_config_req",
                              "member_manager_basic_req", "report_sign_rewards_req",
                              "recharge_activily_req",    "report_integral_rewards_user_req",
                              "rank_config_req",          "plugin_req",
                              "game_computer_req",        "notify_pay_complete_req"}},
        {"voice_session",
         {"volume_setting_get_req", "volume_setting_set_req", "all_broadcast_req", "broadcast_req",
          "voice_txt_req", "voice_call_req", "voice_cmd_req", "music_vod_req", "music_playlist_req",
          "random_radio_req", "random_radiolist_req", "music_blacklist_req", "add_music_to_blacklist_req",
          "erase_music_from_blacklist_req", "pause_music_req", "resume_music_req", "play_music_req",
          "stop_music_req"}},
        {"recharge_session",
         {"online_computer_req", "evasim_history_req", "evasim_clear_history_req",
          "evasim_white_list_opt_req", "evasim_white_list_req", "evasion_setting_get_req",
          "evasion_setting_set_req"}},
        {"client_session", {"evasim_computer_operate_req"}},
        {"",
         {"activily_record_req",
          "shift_config_status_req",
          "shift_req",
          "commoditys_req",
          "commoditys_update_req",
          "commoditys_query_req",
          "integral_rewards_data_req",
          "integral_rewards_history_req",
          "online_time_rank_req",
          "console_setting_get_req",
          "console_setting_set_req",
          "order_print_setting_get_req",
          "order_print_setting_set_req",
          "order_print_image_req",
          "shift_print_setting_get_req",
          "shift_print_setting_set_req",
          "share_account_status_req",
          "share_account_recovery_req",
          "share_account_user_req",
          "share_account_surplus_req",
          "chat_history_req",
          "computer_list_req",
          "maintain_computer_req",
          "server_status_req",
          "mod_song_list_name_req",
          "add_song_list_req",
          "remove_song_list_req",
          "query_song_lists_req",
          "add_music_to_song_list_req",
          "remove_music_from_song_list_req",
          "official_announcement_req"}},
    };
    std::map<std::string, std::string> t;
    // A name listed under two sessions would keep the later one without any message. The table
    // would then be smaller than the lists, which shows up when its size is compared with the
    // number of requests.
    for (const auto& g : groups)
      for (const auto& name : g.second) t[name] = g.first;
    return t;
  }();
  return table;
}

// The records and the reply after each that lists them in `records`.
const std::map<std::string, std::string> kRecordReplies = {{"lol_record", "lol_records_ack"},
                                                           {"ow_record", "ow_records_ack"},
                                                           {"pubg_record", "pubg_records_ack"},
                                                           {"integral_record", "integral_records_ack"},
                                                           {"lottery_record", "lottery_records_ack"},
                                                           {"spike_record", "spike_records_ack"},
                                                           {"turntable_record", "turntable_records_ack"},
                                                           {"recharge_record", "recharge_records_ack"},
                                                           {"online_record", "online_record_ack"}};
// Messages that other messages of the file embed, and the one that nothing embeds.
const std::set<std::string> kEmbedded = {
    "volume_setting", "order_print_setting",    "shift_print_setting", "music",
    "song_list",      "evasim_white_list_info", "note_print_setting"};
// Exceptions to the pairing rule. They account for the difference between 101 requests and 98
// pairs in the totals.
const std::set<std::string> kRequestsWithoutReply = {"activily_record_req", "volume_setting_set_req",
                                                     "order_print_image_req"};
// Replies that carry session_type although their request does not.
const std::set<std::string> kRepliesWithOwnSession = {"online_time_rank_ack", "computer_list_ack",
                                                      "server_status_ack", "official_announcement_ack"};
// session_type has number 20 in these messages and 10 in the others that carry it. The tag then
// takes two bytes, since 20 * 8 = 160 no longer fits in seven bits.
const std::set<std::string> kSessionNumberedTwenty = {"volume_setting_get_req", "volume_setting_set_req",
                                                      "lol_record", "ow_record", "pubg_record"};

bool is_record_reply(const std::string& name) {
  // The map is keyed by record, so the reply names have to be searched. They can't be derived by a
  // rule either: most use the plural, as in lol_records_ack, but online_record goes with
  // online_record_ack.
  for (const auto& r : kRecordReplies)
    if (r.second == name) return true;
  return false;
}

// Null means the message has no session, and several tests use the result simply as a yes or no.
const pb::FieldDescriptor* session_of(const pb::Descriptor* d) {
  return d->FindFieldByName("session_type");
}

}  // namespace

TEST(TovikHttpFile, RegistersUnderItsBareNameWithTheTenImportsInOrder) {
  const pb::FileDescriptor* file = web_file();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->package(), "tovik_http");
  EXPECT_EQ(file->syntax(), pb::FileDescriptor::SYNTAX_PROTO2);
  std::vector<std::string> imports;
  // Gathered in declaration order, so a reordered import list fails just as a missing import does.
  for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
  EXPECT_EQ(imports, (std::vector<std::string>{"common.proto", "lol.proto", "voice_cli.proto", "core.proto",
                                               "luck_draw.proto", "big_screen.proto", "voice.proto",
                                               "pubg.proto", "plugin.proto", "extend_http.proto"}));
  // Nothing but messages at top level, and no options anywhere.
  EXPECT_EQ(file->enum_type_count(), 0);
  // Services and extensions would escape the walks over message types used everywhere else, so
  // their absence is settled here.
  EXPECT_EQ(file->service_count(), 0);
  EXPECT_EQ(file->extension_count(), 0);
  // An options message with nothing set takes no bytes, so a size of zero covers every option at
  // once.
  EXPECT_EQ(file->options().ByteSizeLong(), 0u);
  // extend_http.proto brings charge_svr.proto into the pool with it.
  EXPECT_NE(pb::DescriptorPool::generated_pool()->FindFileByName("charge_svr.proto"), nullptr);

  // Every type is found by its full name, with its generated class as the factory's prototype.
  for (const pb::Descriptor* d : all_types(file)) {
    SCOPED_TRACE(d->full_name());
    // Compares pointers: the pool keeps one descriptor for each type, so finding it by name must
    // lead back to the same object.
    EXPECT_EQ(pb::DescriptorPool::generated_pool()->FindMessageTypeByName(d->full_name()), d);
    // A prototype exists for types with a generated class linked into the program. Its descriptor
    // must again be the same object.
    const pb::Message* prototype = pb::MessageFactory::generated_factory()->GetPrototype(d);
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(prototype->GetDescriptor(), d);
    EXPECT_EQ(prototype->GetReflection()->GetUnknownFields(*prototype).field_count(), 0);
  }
}

// Checks the first and last message of each group by position, which catches a message inserted,
// dropped or moved between two boundaries without listing every name.
TEST(TovikHttpFile, GroupsOfMessagesStartAndEndWhereTheyBelong) {
  const pb::FileDescriptor* file = web_file();
  ASSERT_NE(file, nullptr);
  const int count = file->message_type_count();
  EXPECT_GE(count, 52) << "the first group of messages ends at #51";
  EXPECT_LE(count, kMessagesInFile);
  // Indices count from zero, and most entries come in pairs, the start of a group and its end.
  // Inserting a message shifts every boundary after it.
  const std::vector<std::pair<int, std::string>> boundaries = {
      {0, "lol_state_req"},         {7, "lol_users_rank_ack"},       {8, "lol_kill_rank_week_req"},
      {15, "lol_online_users_ack"}, {16, "pubg_state_req"},          {27, "pubg_online_users_ack"},
      {28, "turntable_user_req"},   {35, "lottery_countdown_ack"},   {36, "user_online_rank_req"},
      {51, "spike_activilys_ack"},  {52, "sign_config_req"},         {92, "turntable_records_ack"},
      {93, "recharge_record"},      {223, "notify_pay_complete_ack"}};
  for (const auto& b : boundaries) {
    // Boundaries beyond the present end are passed over. A file of 93 messages is checked up to
    // #92 and not for #93 or #223.
    if (b.first < count) {
      EXPECT_EQ(file->message_type(b.first)->name(), b.second) << "#" << b.first;
    }
  }
}

TEST(TovikHttpFile, EveryReplyStandsDirectlyAfterItsRequest) {
  const pb::FileDescriptor* file = web_file();
  ASSERT_NE(file, nullptr);
  const int count = file->message_type_count();
  // Gives an empty name outside the file, so asking for the neighbour before the first or after
  // the last message is allowed. A request standing last without its reply then fails the
  // comparison instead of reading past the end.
  auto name_at = [&](int i) { return i >= 0 && i < count ? file->message_type(i)->name() : std::string(); };
  for (int i = 0; i < count; ++i) {
    const pb::Descriptor* d = file->message_type(i);
    const std::string name = d->name();
    SCOPED_TRACE("#" + std::to_string(i) + " " + name);
    // The suffixes are tested before the record table, and a name that fits none of the branches
    // must be one of the listed embedded messages. Every top-level message thus falls into exactly
    // one kind.
    if (ends_with(name, "_req")) {
      if (kRequestsWithoutReply.count(name)) {
        // Searches the whole file and not just the next position, so a reply added anywhere shows
        // that the exception is out of date.
        EXPECT_EQ(file->FindMessageTypeByName(stem(name) + "_ack"), nullptr);
      } else {
        EXPECT_EQ(name_at(i + 1), stem(name) + "_ack");
      }
    } else if (ends_with(name, "_ack")) {
      if (is_record_reply(name)) {
        // The other side of the exception: a reply that lists records must not have a request of
        // its own anywhere in the file.
        EXPECT_EQ(file->FindMessageTypeByName(stem(name) + "_req"), nullptr);
      } else {
        // Looks back from the reply, while the request branch looks forward. Both are needed,
        // since a reply whose request is missing altogether would not be noticed from the request
        // side.
        EXPECT_EQ(name_at(i - 1), stem(name) + "_req");
      }
    } else if (kRecordReplies.count(name)) {
      // A record stands before the reply that lists it.
      ASSERT_EQ(name_at(i + 1), kRecordReplies.at(name));
      const pb::FieldDescriptor* records = file->message_type(i + 1)->FindFieldByName("records");
      ASSERT_NE(records, nullptr);
      EXPECT_TRUE(records->is_repeated());
      // The list must hold this very record type, not another message of the same shape.
      EXPECT_EQ(records->message_type(), d);
    } else {
      EXPECT_EQ(kEmbedded.count(name), 1u) << "neither a request, a reply, a record nor an embedded message";
    }
  }
}

TEST(TovikHttpFile, SessionTypeStandsLastWithTheDefaultOfItsKind) {
  const pb::FileDescriptor* file = web_file();
  ASSERT_NE(file, nullptr);
  // The enum is found by a bare name because it belongs to no package.
  const pb::EnumDescriptor* sessions =
      pb::DescriptorPool::generated_pool()->FindEnumTypeByName("remote_session_type");
  ASSERT_NE(sessions, nullptr);
  for (int i = 0; i < file->message_type_count(); ++i) {
    const pb::Descriptor* d = file->message_type(i);
    const std::string name = d->name();
    SCOPED_TRACE(name);
    // Starts at 1 so that each field can be compared with the one before it. Strictly rising
    // numbers, together with the check on the last position below, mean that session_type also has
    // the highest number of its message.
    for (int f = 1; f < d->field_count(); ++f)
      EXPECT_LT(d->field(f - 1)->number(), d->field(f)->number()) << "fields in ascending order";

    const pb::FieldDescriptor* session = session_of(d);
    if (session != nullptr) {
      EXPECT_EQ(session->index(), d->field_count() - 1) << "session_type is the last field";
      EXPECT_EQ(session->label(), pb::FieldDescriptor::LABEL_OPTIONAL);
      // Fatal, because the later name checks only mean something if the default comes from this
      // enum.
      ASSERT_EQ(session->enum_type(), sessions);
      EXPECT_TRUE(session->has_default_value());
      // The one place where the two possible numbers are told apart; the table of exceptions
      // decides.
      EXPECT_EQ(session->number(), kSessionNumberedTwenty.count(name) ? 20 : 10);
    }

    if (ends_with(name, "_req")) {
      auto it = request_sessions().find(name);
      // A request missing from the table stops the test here, before the iterator is used. That is
      // the usual sign that a new request still needs its entry.
      ASSERT_NE(it, request_sessions().end()) << "a request the package does not have";
      if (it->second.empty()) {
        EXPECT_EQ(session, nullptr) << "carries a session_type";
      } else {
        ASSERT_NE(session, nullptr) << "has no session_type";
        // Compared by name, so renumbering the sessions would not show here.
        EXPECT_EQ(session->default_value_enum()->name(), it->second);
      }
    } else if (ends_with(name, "_ack")) {
      // A reply carries it whenever its request does (and four replies on their own).
      const pb::Descriptor* request = file->FindMessageTypeByName(stem(name) + "_req");
      // Null for the replies that list records, as they have no request; the pairing rule doesn't
      // apply to them.
      if (request != nullptr) {
        // Both sides are booleans, so the check works in both directions. computer_list_ack has to
        // carry a session although its request has none, and a reply outside that table may not do
        // so.
        EXPECT_EQ(session != nullptr,
                  session_of(request) != nullptr || kRepliesWithOwnSession.count(name) > 0);
      }
      // The name is read only when the field exists, and a reply of either kind that has one must
      // use the same default.
      if (session != nullptr) {
        EXPECT_EQ(session->default_value_enum()->name(), "http_session");
      }
    } else if (kRecordReplies.count(name)) {
      ASSERT_NE(session, nullptr) << "a record without session_type";
      EXPECT_EQ(session->default_value_enum()->name(), "http_session");
    } else {
      EXPECT_EQ(session, nullptr) << "an embedded message carries a session_type";
    }
  }
  // Nested messages never carry one.
  for (const pb::Descriptor* d : all_types(file)) {
    // Top-level messages have no containing type and were dealt with above.
    if (d->containing_type() != nullptr) {
      EXPECT_EQ(session_of(d), nullptr) << d->full_name();
    }
  }
}

// Compares each message with its partner, so every pair is looked at twice, once from either side.
// The number may differ within a pair; only presence has to agree.
TEST(TovikHttpFile, IpStandsInARequestExactlyWhenItsReplyHasOne) {
  const pb::FileDescriptor* file = web_file();
  ASSERT_NE(file, nullptr);
  for (int i = 0; i < file->message_type_count(); ++i) {
    const pb::Descriptor* d = file->message_type(i);
    const std::string name = d->name();
    SCOPED_TRACE(name);
    const pb::FieldDescriptor* ip = d->FindFieldByName("ip");
    // Kept because it also decides which suffix the partner has.
    const bool request = ends_with(name, "_req");
    if (!request && !ends_with(name, "_ack")) continue;  // records and embedded messages have their own
    if (ip != nullptr) {
      EXPECT_EQ(ip->label(), pb::FieldDescriptor::LABEL_OPTIONAL);
      EXPECT_EQ(ip->type(), pb::FieldDescriptor::TYPE_STRING);
      EXPECT_GE(ip->number(), 1);
      // ip may move within a message, but it stays among the first four numbers.
      EXPECT_LE(ip->number(), 4);
    }
    const pb::Descriptor* twin = file->FindMessageTypeByName(stem(name) + (request ? "_ack" : "_req"));
    // Applies to the requests without a reply and to the replies that list records. With no
    // partner to compare with, the rule for them is to have no ip at all.
    if (twin == nullptr) {
      EXPECT_EQ(ip, nullptr) << "an unpaired message carries ip";
    } else {
      EXPECT_EQ(ip != nullptr, twin->FindFieldByName("ip") != nullptr) << "ip in one of the pair only";
    }
  }
}

// Keeps the schema free of values that would be read without having been sent. The single
// exception is session_type, whose default the session test checks by name.
TEST(TovikHttpFile, DeclaresNoEndpointsAndNoDefaultsButTheSessions) {
  const pb::FileDescriptor* file = web_file();
  ASSERT_NE(file, nullptr);
  for (const pb::Descriptor* d : all_types(file)) {
    // With no oneof in the file, setting one field never clears another.
    EXPECT_EQ(d->oneof_decl_count(), 0) << d->full_name();
    EXPECT_EQ(d->options().ByteSizeLong(), 0u) << d->full_name();
    for (int i = 0; i < d->field_count(); ++i) {
      const pb::FieldDescriptor* f = d->field(i);
      SCOPED_TRACE(f->full_name());
      EXPECT_NE(f->name(), "url");
      EXPECT_NE(f->name(), "retry_times");
      EXPECT_EQ(f->options().ByteSizeLong(), 0u);
      // Tests the name and not the type, so any other field is refused a default even if it uses
      // the session enum.
      if (f->name() != "session_type") {
        EXPECT_FALSE(f->has_default_value()) << "declares a default";
      }
    }
  }
}

TEST(TovikHttpFile, EnumsNumberTheirValuesFromOneWithoutGaps) {
  const pb::FileDescriptor* file = web_file();
  ASSERT_NE(file, nullptr);
  // Remembers the enums declared in this file, so that the second half can tell them from imported
  // ones.
  std::set<const pb::EnumDescriptor*> own;
  for (const pb::EnumDescriptor* e : all_enums(file)) {
    own.insert(e);
    SCOPED_TRACE(e->full_name());
    ASSERT_GT(e->value_count(), 0);
    // The value at position i must have the number i + 1, as in not_started 1, running 2, over 3.
    // Zero is thus never declared, and a zero on the wire ends up among the unknown fields.
    for (int i = 0; i < e->value_count(); ++i) EXPECT_EQ(e->value(i)->number(), i + 1);
  }
  // A field of one of them reads the value 1 until it is set.
  for (const pb::Descriptor* d : all_types(file)) {
    for (int i = 0; i < d->field_count(); ++i) {
      const pb::FieldDescriptor* f = d->field(i);
      // Leaves out fields with imported enums. session_type is one of those and does declare a
      // default.
      if (f->enum_type() != nullptr && own.count(f->enum_type())) {
        EXPECT_FALSE(f->has_default_value()) << f->full_name();
      }
    }
  }
}

TEST(TovikHttpFile, WholeFileFigures) {
  const pb::FileDescriptor* file = web_file();
  ASSERT_NE(file, nullptr);
  // Fewer messages skip the test; more do not, and fail on the exact comparison that follows.
  if (file->message_type_count() < kMessagesInFile)
    GTEST_SKIP()
        << "the file holds " << file->message_type_count() << " of its " << kMessagesInFile
        << " top-level messages so far; its whole-file figures apply once the last fragment is there";
  ASSERT_EQ(file->message_type_count(), kMessagesInFile);

  const std::vector<const pb::Descriptor*> types = all_types(file);
  // 224 top-level messages and 23 nested ones.
  EXPECT_EQ(types.size(), 247u);
  std::map<std::string, int> nested_names;
  int fields = 0;
  std::set<std::string> required_fields;
  std::map<std::string, int> singular_message_fields;  // by the file of the field's type
  for (const pb::Descriptor* d : types) {
    if (d->containing_type() != nullptr) {
      ++nested_names[d->name()];
      // The parent of a nested type must itself stand at top level, so nesting stops after one
      // level.
      EXPECT_EQ(d->containing_type()->containing_type(), nullptr) << d->full_name() << " nested deeper";
    }
    fields += d->field_count();
    for (int i = 0; i < d->field_count(); ++i) {
      const pb::FieldDescriptor* f = d->field(i);
      if (f->is_required()) required_fields.insert(f->full_name());
      // Lists of messages are left out. The key is the file that defines the embedded type, so the
      // map shows how much each import is really used.
      if (f->message_type() != nullptr && !f->is_repeated())
        ++singular_message_fields[f->message_type()->file()->name()];
    }
  }
  // 19 + 2 + 1 + 1 = 23, the nested share of the 247 types.
  EXPECT_EQ(nested_names,
            (std::map<std::string, int>{{"info", 19}, {"print", 2}, {"style", 1}, {"broadcast_info", 1}}));
  EXPECT_EQ(fields, 717);
  EXPECT_EQ(all_enums(file).size(), 12u);
  // A set of full names instead of a count, so that a field which becomes required fails by name.
  // A sender that omits one of these cannot have its message parsed in full.
  EXPECT_EQ(required_fields,
            (std::set<std::string>{"tovik_http.report_sign_rewards_ack.ack", "tovik_http.voice_txt_req.txt",
                                   "tovik_http.voice_call_req.role", "tovik_http.evasim_history_ack.info.ip",
                                   "tovik_http.evasim_history_ack.info.start_time",
                                   "tovik_http.evasim_history_ack.info.stop_time"}));
  EXPECT_EQ(singular_message_fields, (std::map<std::string, int>{{"tovik_http.proto", 13},
                                                                 {"core.proto", 13},
                                                                 {"luck_draw.proto", 10},
                                                                 {"voice_cli.proto", 7},
                                                                 {"big_screen.proto", 6},
                                                                 {"lol.proto", 2},
                                                                 {"voice.proto", 2},
                                                                 {"extend_http.proto", 2},
                                                                 {"pubg.proto", 1},
                                                                 {"plugin.proto", 1}}));

  int requests = 0, replies = 0, pairs = 0, with_session = 0, replies_with_session = 0;
  int requests_without_session = 0, replies_without_session = 0, without_fields = 0, requests_with_ip = 0;
  int gaps = 0;
  for (int i = 0; i < file->message_type_count(); ++i) {
    const pb::Descriptor* d = file->message_type(i);
    const std::string name = d->name();
    const bool session = session_of(d) != nullptr;
    // The flag counts as 0 or 1; the counters below use the same shorthand.
    with_session += session;
    without_fields += d->field_count() == 0;
    // The number the next field should have if the numbering ran 1, 2, 3 without a hole.
    // session_type is skipped and does not advance it, since the condition stops at the name
    // before reaching the increment.
    int expected_number = 1;
    for (int f = 0; f < d->field_count(); ++f)
      if (d->field(f)->name() != "session_type" && d->field(f)->number() != expected_number++) {
        ++gaps;
        // Counts the message once, however many holes it has. lol_state_req is one such case: its
        // first field, ip, has number 2 where 1 was expected.
        break;
      }
    if (ends_with(name, "_req")) {
      ++requests;
      requests_without_session += !session;
      requests_with_ip += d->FindFieldByName("ip") != nullptr;
      pairs += file->FindMessageTypeByName(stem(name) + "_ack") != nullptr;
    } else if (ends_with(name, "_ack")) {
      ++replies;
      replies_with_session += session;
      replies_without_session += !session;
    }
  }
  // Together with the 107 replies, the 9 records and the 7 embedded messages this gives the 224 of
  // the file.
  EXPECT_EQ(requests, 101);
  // 98 of them answer a request and 9 list records.
  EXPECT_EQ(replies, 107);
  EXPECT_EQ(pairs, 98);
  // 70 requests, 73 replies and the 9 records.
  EXPECT_EQ(with_session, 152);
  // Of the 70 requests with a session, volume_setting_set_req has no reply, which leaves 69; the
  // four replies with a session of their own make it 73. None of the nine record replies carries
  // one.
  EXPECT_EQ(replies_with_session, 73);
  EXPECT_EQ(requests_without_session, 31);
  // 107 replies less the 73 that carry a session.
  EXPECT_EQ(replies_without_session, 34);
  EXPECT_EQ(without_fields, 12);
  EXPECT_EQ(requests_with_ip, 76);
  EXPECT_EQ(gaps, 12);
  // The session test makes sure that each request has an entry. Equal sizes then also rule out
  // entries for requests that don't exist.
  EXPECT_EQ(static_cast<int>(request_sessions().size()), requests);

  // The one message of the package that the receipt program uses.
  const pb::Descriptor* print_setting = file->FindMessageTypeByName("note_print_setting");
  ASSERT_NE(print_setting, nullptr);
  // Fatal, because both fields are read by position next.
  ASSERT_EQ(print_setting->field_count(), 2);
  EXPECT_EQ(print_setting->field(0)->name(), "print_name");
  EXPECT_EQ(print_setting->field(0)->type(), pb::FieldDescriptor::TYPE_STRING);
  EXPECT_EQ(print_setting->field(1)->name(), "print_num");
  EXPECT_EQ(print_setting->field(1)->type(), pb::FieldDescriptor::TYPE_UINT32);

  // Any difference in a name, number, label, type, default or order changes the size of the
  // file's descriptor.
  pb::FileDescriptorProto proto;
  // Copies the schema into its message form. Imported files appear in it by name only and comments
  // in the schema are not copied, so changes to either leave the size alone.
  file->CopyTo(&proto);
  EXPECT_EQ(proto.ByteSizeLong(), 28134u);
}
