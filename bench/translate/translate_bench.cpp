// The translators side by side with protobuf's own JSON conversion, and md5_hex side by side
// with OpenSSL's MD5. Compare each pair's items_per_second (translators) or bytes_per_second
// (MD5): ours / theirs is the ratio.

#include <benchmark/benchmark.h>
#include <google/protobuf/util/json_util.h>
#include <openssl/evp.h>

#include "core.pb.h"
#include "framework/translate/json_translator.h"
#include "framework/translate/md5.h"

namespace {

namespace pbu = google::protobuf::util;

logger::log_fn_t quiet() {
  return [](logger::level_t, const std::string&) {};
}

core::netbar_info make_netbar_info() {
  core::netbar_info info;
  info.set_netbar_id(100234);
  info.set_netbar_name("星海网咖 (Riverside)");
  info.set_netbar_address("No. 18, Harbour Road, District 3");
  info.set_contacts("Li Wei");
  info.set_phone("+86 21 5555 0101");
  info.set_qq("10001");
  info.set_netbar_token("5f2c9e0b7a4d4c1e8f3b2a6d9c0e1f47");
  info.set_forward_ip("10.0.0.8");
  info.set_area_name("Shanghai");
  info.set_outdate(1767225600);
  info.set_update_xml_url("http://10.0.0.8:8080/console/console.xml");
  info.set_weather_id(101020100);
  info.set_login_svr("10.0.0.8:22201");
  info.set_is_vip(true);
  info.set_agent_id("agent-0042");
  return info;
}

core::push_official_announcement make_announcements(int count) {
  core::push_official_announcement list;
  for (int i = 0; i < count; ++i) {
    auto* info = list.add_infos();
    info->set_id(1000000 + i);
    for (int t = 0; t < 3; ++t) info->add_times(1767225600 + i * 60 + t);
    info->set_url("http://10.0.0.8:8080/notice/" + std::to_string(i));
    info->set_content("Maintenance tonight from 02:00 to 04:00; thank you for your patience. #" +
                      std::to_string(i));
  }
  return list;
}

pbu::JsonPrintOptions print_options() {
  pbu::JsonPrintOptions options;
  options.always_print_primitive_fields = true;  // ours writes every field too
  options.preserve_proto_field_names = true;
  return options;
}

template <typename Message>
void to_json_ours(benchmark::State& state, const Message& message) {
  json_translator_t translator(quiet());
  for (auto _ : state) benchmark::DoNotOptimize(translator.to_json(message));
  state.SetItemsProcessed(state.iterations());
}

template <typename Message>
void to_json_protobuf(benchmark::State& state, const Message& message) {
  const auto options = print_options();
  for (auto _ : state) {
    std::string out;
    benchmark::DoNotOptimize(pbu::MessageToJsonString(message, &out, options));
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}

// The reply as the web API sends it: status and msg beside the message's own members.
template <typename Message>
std::string reply_of(const Message& message) {
  json_translator_t translator(quiet());
  return R"({"status":0, "msg":"", )" + translator.to_json(message).substr(1);
}

template <typename Message>
void parse_ours(benchmark::State& state, const Message& message) {
  json_translator_t translator(quiet());
  const std::string reply = reply_of(message);
  const std::string type = Message::descriptor()->full_name();
  if (translator.parse_reply(reply, type)->GetDescriptor() != Message::descriptor())
    state.SkipWithError("not parsed");
  for (auto _ : state) benchmark::DoNotOptimize(translator.parse_reply(reply, type));
  state.SetItemsProcessed(state.iterations());
}

template <typename Message>
void parse_protobuf(benchmark::State& state, const Message& message) {
  json_translator_t translator(quiet());
  const std::string json = translator.to_json(message);
  pbu::JsonParseOptions options;
  options.ignore_unknown_fields = true;
  {
    Message check;
    if (!pbu::JsonStringToMessage(json, &check, options).ok()) state.SkipWithError("not parsed");
  }
  for (auto _ : state) {
    auto parsed = std::make_shared<Message>();  // parse_reply hands out a shared message too
    benchmark::DoNotOptimize(pbu::JsonStringToMessage(json, parsed.get(), options));
  }
  state.SetItemsProcessed(state.iterations());
}

const core::netbar_info k_netbar = make_netbar_info();
const core::push_official_announcement k_large = make_announcements(1000);

void BM_to_json_ours_netbar_info(benchmark::State& s) {
  to_json_ours(s, k_netbar);
}
void BM_to_json_protobuf_netbar_info(benchmark::State& s) {
  to_json_protobuf(s, k_netbar);
}
void BM_to_json_ours_repeated_1000(benchmark::State& s) {
  to_json_ours(s, k_large);
}
void BM_to_json_protobuf_repeated_1000(benchmark::State& s) {
  to_json_protobuf(s, k_large);
}
void BM_parse_ours_netbar_info(benchmark::State& s) {
  parse_ours(s, k_netbar);
}
void BM_parse_protobuf_netbar_info(benchmark::State& s) {
  parse_protobuf(s, k_netbar);
}
void BM_parse_ours_repeated_1000(benchmark::State& s) {
  parse_ours(s, k_large);
}
void BM_parse_protobuf_repeated_1000(benchmark::State& s) {
  parse_protobuf(s, k_large);
}
BENCHMARK(BM_to_json_ours_netbar_info);
BENCHMARK(BM_to_json_protobuf_netbar_info);
BENCHMARK(BM_to_json_ours_repeated_1000);
BENCHMARK(BM_to_json_protobuf_repeated_1000);
BENCHMARK(BM_parse_ours_netbar_info);
BENCHMARK(BM_parse_protobuf_netbar_info);
BENCHMARK(BM_parse_ours_repeated_1000);
BENCHMARK(BM_parse_protobuf_repeated_1000);

std::string input_of(benchmark::State& state) {
  std::string data(static_cast<size_t>(state.range(0)), '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + 7);
  return data;
}

void BM_md5_ours(benchmark::State& state) {
  const std::string data = input_of(state);
  for (auto _ : state) benchmark::DoNotOptimize(md5_hex(data.data(), static_cast<int>(data.size())));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// OpenSSL's MD5, with the same conversion of the digest to 32 hexadecimal characters.
void BM_md5_openssl(benchmark::State& state) {
  const std::string data = input_of(state);
  static const char hex[] = "0123456789abcdef";
  for (auto _ : state) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
      text[2 * i] = hex[digest[i] >> 4];
      text[2 * i + 1] = hex[digest[i] & 0x0f];
    }
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_md5_ours)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_md5_openssl)->Arg(64)->Arg(4096)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
