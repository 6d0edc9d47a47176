/*
 * Checks how messages are packed into frames, how frames are taken apart again, and what a
 * connector does with a frame it is handed. The helpers build raw bytes, patch single length
 * fields and recompute the checksum, so a test can break one field and still get past the checksum
 * comparison. The later tests push such frames through a connector's receive step and then read
 * what the handlers and the log function recorded. The traffic-line test counts memory allocations
 * instead, to show that log texts are not built when nobody receives them. The receive tests rely
 * on on_message finishing its work before it returns.
 */
#include "framework/network/frame.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "common.pb.h"
#include "console.pb.h"
#include "framework/logger/masked_text.h"
#include "framework/network/connector.h"
#include "messaging_test.pb.h"
#include "thread_allocations.h"

namespace {

using bytes = std::vector<char>;

// Reads two digits per byte and skips ' ' and '|' between bytes. On a separator the pointer steps
// back one and the loop adds two, so it moves on by one character: in "ba 03" it goes from the
// space to '0'. A single leftover character at the end stops the loop and is dropped.
bytes hex_bytes(const char* hex) {
  bytes out;
  for (const char* p = hex; p[0] && p[1]; p += 2) {
    if (*p == ' ' || *p == '|') {
      --p;
      continue;
    }
    // stoi gives 0 to 255 and the cast keeps the bit pattern, so bytes from 0x80 up compare equal
    // to the same bytes in a frame.
    out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
  }
  return out;
}

// Writes v with the lowest byte first, the byte order of the number fields in a frame: 1000
// (0x3e8) becomes e8 03 00 00. It overwrites in place and never grows the buffer; at() throws if
// the four bytes do not fit.
void put_u32(bytes& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<char>(v >> (8 * i));
}

// A frame with the checksum recomputed after editing.
bytes sealed(bytes b) {
  // The sum starts at byte 8, so neither the checksum itself nor the total length at bytes 4 to 7
  // is covered. The buffer must hold at least 8 bytes, or size() - 8 wraps around.
  put_u32(b, 0, network::adler32_of(b.data() + 8, b.size() - 8));
  return b;
}

// The groups are checksum, total length, name length, name and body length. 0x19 is 25 = 4 + 4 + 4
// + 9 + 4, and the body is empty, so nothing follows its zero length.
TEST(Frame, HeartbeatIsTheKnown25Bytes) {
  auto frame = network::build_frame(heartbeat());
  EXPECT_EQ(*frame, hex_bytes("ba03be21 19000000 09000000 686561727462656174 00000000"));
  EXPECT_EQ(*connector_t::heartbeat_frame(), *frame);
}

TEST(Frame, RoundTripAndLayout) {
  log_message m;
  m.set_file_name("console");
  // The explicit length of 8 keeps the NUL and the 0xff after it; without it the string would end
  // at the NUL.
  m.set_content(std::string("line\r\n\0\xff", 8));
  auto frame = network::build_frame(m);
  std::string body;
  m.SerializePartialToString(&body);
  // 16 is the four 4-byte numbers: checksum, total length, name length and body length. With the
  // 11 letters of the name, the frame is 27 bytes plus the body.
  ASSERT_EQ(frame->size(), 16 + std::strlen("log_message") + body.size());
  EXPECT_EQ(network::frame_total_length(frame->data()), frame->size());
  // The name starts at byte 12, after three numbers, and has no terminator, so its length is given
  // here.
  EXPECT_EQ(std::string(frame->data() + 12, 11), "log_message");
  auto parsed = network::parse_frame(frame->data(), frame->size());
  // There is one descriptor per compiled message type, so comparing the pointers proves that the
  // right type was created from the name.
  ASSERT_EQ(parsed->GetDescriptor(), log_message::descriptor());
  EXPECT_EQ(parsed->ShortDebugString(), m.ShortDebugString());

  // Bytes after the body inside the stated total are ignored.
  bytes longer(frame->begin(), frame->end());
  longer.insert(longer.end(), {'x', 'y', 'z'});
  // The total must grow with the added bytes, and the checksum must be redone because it runs to
  // the end of the frame. The body length stays as it was, which is what leaves the three bytes
  // outside the body.
  put_u32(longer, 4, static_cast<std::uint32_t>(longer.size()));
  longer = sealed(longer);
  EXPECT_EQ(network::parse_frame(longer.data(), longer.size())->ShortDebugString(), m.ShortDebugString());
}

// Compares the project's checksum with zlib's for 90 lengths, 16 start offsets and 2 contents,
// 2880 comparisons in total. Length 0 is among them, where the Adler-32 value is 1.
TEST(Frame, ChecksumAgreesWithZlibForEveryLengthAndContent) {
  // Lengths around the sixteen-byte steps and the 5552-byte blocks, worst-case bytes (0xff),
  // pseudo-random bytes, and starts at every alignment.
  std::vector<char> noise(3 * 5552 + 64);
  // A fixed seed gives the same bytes on every run, so a failure can be repeated. The top byte of
  // the state is used because the low bits of such a generator repeat after short periods.
  std::uint32_t state = 12345;
  for (auto& b : noise) {
    state = state * 1103515245u + 12345u;
    b = static_cast<char>(state >> 24);
  }
  // 0xff is the largest value a byte can add, so the running sums grow as fast as they can between
  // two modulo reductions; an overflow there would show up in this buffer first.
  const std::vector<char> ones(noise.size(), static_cast<char>(0xff));
  auto zlib_sum = [](const char* p, std::size_t n) {
    // The inner call with Z_NULL returns the starting value of the sum, which the outer call then
    // continues over the data.
    return static_cast<std::uint32_t>(
        ::adler32(::adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n)));
  };
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 80; ++n) lengths.push_back(n);
  // The longest read is offset 15 plus length 16700, that is 16715 bytes, which stays inside the
  // 16720 bytes of each buffer. Enlarge the buffers before adding a longer length.
  for (std::size_t n : {5535u, 5551u, 5552u, 5553u, 5568u, 11104u, 11105u, 16656u, 16700u})
    lengths.push_back(n);
  const std::vector<char>* sources[] = {&noise, &ones};
  for (const auto* source : sources)
    for (std::size_t offset = 0; offset < 16; ++offset)
      for (std::size_t n : lengths) {
        const char* p = source->data() + offset;
        // ASSERT stops at the first mismatch, so a broken checksum reports one length and offset
        // and not thousands.
        ASSERT_EQ(network::adler32_of(p, n), zlib_sum(p, n)) << "length " << n << " offset " << offset;
      }
}

// The limit is inclusive: 1 << 30 is returned as it is and one more gives 0. A stated total of 0
// gives 0 as well, so a caller cannot tell the two apart. Eight bytes of header are enough for the
// call.
TEST(Frame, TotalLengthAboveTwoToThe30IsZero) {
  bytes h(8, 0);
  for (std::uint32_t v : {0u, 8u, 1u << 30, (1u << 30) + 1, 0xffffffffu}) {
    put_u32(h, 4, v);
    EXPECT_EQ(network::frame_total_length(h.data()), v > (1u << 30) ? 0u : v);
  }
}

TEST(Frame, MalformedFramesFailWithTheirTexts) {
  auto good = network::build_frame(session_type());  // the required type is missing: body empty
  failed f;
  f.set_msg("x");
  auto good_failed = network::build_frame(f);
  // This frame is 25 bytes: 16 for the numbers, 6 for "failed" and 3 for the body (tag, length and
  // 'x'). The broken copies below start from it, each with one thing changed.
  bytes base(good_failed->begin(), good_failed->end());

  bytes checksum_off = base;
  put_u32(checksum_off, 0, network::adler32_of(base.data() + 8, base.size() - 8) + 1);
  bytes name_past_end = base;
  // The name length sits at byte 8. It is inside the summed range, so the frame is sealed again;
  // otherwise the checksum error would hide the length error.
  put_u32(name_past_end, 8, 1000);
  name_past_end = sealed(name_past_end);
  bytes body_past_end = base;
  // The body length follows the name: 12 bytes of numbers plus the 6 letters of "failed" put it at
  // byte 18.
  put_u32(body_past_end, 12 + 6, 1000);
  body_past_end = sealed(body_past_end);
  // The total 0x17 is 23 = 16 + 7, so lengths and checksum are consistent and the type name is the
  // one thing left to fail on.
  bytes unknown = sealed(hex_bytes("00000000 17000000 07000000 6e6f2e73756368 00000000"));  // "no.such"
  // The total of 8 matches the real size, so the parser gets as far as the name length and finds
  // no bytes for it.
  bytes header_only = sealed(hex_bytes("00000000 08000000"));
  bytes total_past_end = base;
  // Not sealed again, because the total lies outside the summed bytes and the old checksum still
  // fits them.
  put_u32(total_past_end, 4, static_cast<std::uint32_t>(base.size() + 1));
  bytes bad_body = base;
  bad_body[bad_body.size() - 2] = 0x0f;  // field 1 with the wire type 7, which does not exist
  bad_body = sealed(bad_body);

  // The texts are compared in full, so rewording an exception breaks this table. In the parse
  // errors the last brackets hold the body size: 0 for the empty session_type and 3 for failed.
  struct Case {
    const char* what;
    bytes frame;
    std::string text;
  } cases[] = {
      {"checksum off by one", checksum_off, "check sum error"},
      {"name length past the end", name_past_end, "sizeof(T) + pos_ > bufLen_"},
      {"body length past the end", body_past_end, "sizeof(T) + pos_ > bufLen_"},
      {"stated total past the end", total_past_end, "sizeof(T) + pos_ > bufLen_"},
      {"header only", header_only, "sizeof(T) + pos_ > bufLen_"},
      {"short header", bytes(5, 0), "sizeof(T) + pos_ > bufLen_"},
      {"unknown type", unknown, "create message error [no.such]"},
      {"missing required field", bytes(good->begin(), good->end()), "parse message error [session_type] [0]"},
      {"body does not parse", bad_body, "parse message error [failed] [3]"},
  };
  for (const auto& c : cases) {
    try {
      // When no exception comes, the next line records a failure and the loop goes on, so one run
      // reports every case that went wrong.
      network::parse_frame(c.frame.data(), c.frame.size());
      ADD_FAILURE() << c.what;
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.text) << c.what;
    }
  }
}

// Masking goes by field name, wherever the field stands: in a single submessage, in repeated
// submessages, in a nested message and in a repeated string field of the outer message.
TEST(MaskedShortText, CredentialsAreMaskedAtAnyDepth) {
  msgtest::envelope e;
  e.mutable_first()->set_netbar_id(12);
  e.mutable_first()->set_netbar_token("tok-1");
  e.mutable_first()->set_username("alice");
  // Every add_more() call appends a new element, so the token and the password end up in two
  // different submessages.
  e.add_more()->set_operator_token("tok-2");
  e.add_more()->set_password("pw-3");
  e.mutable_nested()->set_password("pw-4");
  e.mutable_nested()->set_id(7);
  e.add_password("pw-5");
  e.set_blob("blob");
  std::string before = e.ShortDebugString();
  std::string text = logger::masked_short_text(e);
  for (const char* secret : {"tok-1", "tok-2", "pw-3", "pw-4", "pw-5"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  for (const char* kept : {"netbar_id: 12", "username: \"alice\"", "id: 7", "blob: \"blob\"",
                           "netbar_token: \"***\"", "operator_token: \"***\"", "password: \"***\""})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " in " << text;
  EXPECT_EQ(e.ShortDebugString(), before);  // the message itself is untouched

  console::login_bar_info login;
  login.set_netbar_id(3);
  login.set_netbar_token("t0k");
  login.set_password("0123456789abcdef");
  // A 3-letter token and a 16-letter password both become three stars, so the log does not give
  // away the length of a secret.
  EXPECT_EQ(logger::masked_short_text(login), "netbar_id: 3 netbar_token: \"***\" password: \"***\"");
  failed plain;
  plain.set_msg("no secret");
  EXPECT_EQ(logger::masked_short_text(plain), plain.ShortDebugString());
}

// The receive step on its own (the connection is exercised against the stand-in server).
struct Receive : ::testing::Test {
  std::mutex lock;
  std::vector<std::pair<logger::level_t, std::string>> lines;
  // Declared after lock and lines because its log function uses both: members are destroyed in
  // reverse order, so the connector goes first and cannot log into a destroyed vector.
  connector_t connector{"console connector", [this](logger::level_t l, const std::string& t) {
                          std::lock_guard<std::mutex> g(lock);
                          lines.emplace_back(l, t);
                        }};
  // Hands the connector its own copy of the frame, so a test can go on changing or feeding the
  // same bytes.
  void feed(const bytes& b) { connector.on_message(std::make_shared<bytes>(b)); }
  std::string last() { return lines.empty() ? "" : lines.back().second; }
};

TEST_F(Receive, DispatchesLogsAndRecoversFromBadFrames) {
  std::vector<std::string> seen;
  connector.dispatcher().register_handler<failed>(
      [&](const std::shared_ptr<network::session_t>& s, const std::shared_ptr<failed>& m) {
        // No connection exists when on_message is called directly, so the handler gets a null
        // session and must not use it.
        EXPECT_EQ(s, nullptr);
        seen.push_back(m->msg());
        if (m->msg() == "throw") throw std::runtime_error("handler failed");
        // An int is not a std::exception, so it takes the path that has no text to report and ends
        // in "handle unknown error".
        if (m->msg() == "throw int") throw 5;
        return std::shared_ptr<google::protobuf::Message>();
      });
  failed f;
  f.set_msg("hello");
  auto frame = network::build_frame(f);
  bytes good(frame->begin(), frame->end());
  feed(good);
  EXPECT_EQ(seen, std::vector<std::string>{"hello"});
  EXPECT_EQ(lines.back(),
            std::make_pair(logger::debug,
                           std::string("connector[console connector] recv message[failed msg: \"hello\"]")));

  bytes off = good;
  // Flips one bit of the stored checksum and leaves the content intact, so the frame is refused
  // before it reaches the handler.
  off[0] ^= 1;
  feed(off);
  EXPECT_EQ(last(), "connector[console connector] handle message error[check sum error]");
  feed(good);  // the next frame is handled
  EXPECT_EQ(seen.size(), 2u);

  // Neither a handler for heartbeat nor a default handler is set here, so dispatching fails and
  // the type name is put into the error line.
  feed(*network::build_frame(heartbeat()));
  EXPECT_EQ(last(), "connector[console connector] handle message error[not find this message[heartbeat]]");

  for (const char* text : {"throw", "throw int"}) {
    f.set_msg(text);
    auto t = network::build_frame(f);
    feed(bytes(t->begin(), t->end()));
  }
  // Both frames log a "recv message" line before their error line. Counted from the end, the lines
  // are the unknown error, the receive line of "throw int", and then the error of "throw".
  EXPECT_EQ(lines[lines.size() - 3].second,
            "connector[console connector] handle message error[handler failed]");
  EXPECT_EQ(last(), "connector[console connector] handle unknown error");
  EXPECT_EQ(lines.back().first, logger::error);
  connector.on_message(nullptr);  // nothing
}

TEST_F(Receive, DefaultHandlerTakesUnregisteredTypes) {
  std::vector<std::string> seen;
  connector.dispatcher().set_default_handler(
      [&](const std::shared_ptr<network::session_t>&, const std::shared_ptr<google::protobuf::Message>& m) {
        seen.push_back(m->GetTypeName());
      });
  auto frame = network::build_frame(heartbeat());
  feed(bytes(frame->begin(), frame->end()));
  EXPECT_EQ(seen, std::vector<std::string>{"heartbeat"});
  // The space before the bracket is the separator between type name and text; the text of a
  // heartbeat is empty.
  EXPECT_EQ(last(), "connector[console connector] recv message[heartbeat ]");
}

// The masked texts of the traffic lines cost more than the rest of the receive step; with the
// program's log function and its debug switch off they are not built at all (the step
// allocates exactly what it does without any log function), and with the switch on the lines
// are the same as ever.
TEST(TrafficLines, TextsAreBuiltOnlyWhenDebugLinesGoAnywhere) {
  auto reply = std::make_shared<console::login_bar_info>();
  reply->set_netbar_id(3);
  reply->set_netbar_token("t0k");
  const auto frame = network::build_frame(*reply);
  auto handle = [](const std::shared_ptr<network::session_t>&,
                   const std::shared_ptr<console::login_bar_info>&) {
    return std::shared_ptr<google::protobuf::Message>();
  };

  logger::logger debug_off(false), debug_on(true);
  std::vector<std::string> lines;
  debug_on.add_sink([&](const std::string& line) { lines.push_back(line); });
  // An empty log function is the baseline: what this connector allocates is the cost of receiving
  // alone.
  connector_t silent("console connector", logger::log_fn_t());
  connector_t filtered("console connector", logger::make_log_function(debug_off));
  connector_t verbose("console connector", logger::make_log_function(debug_on));
  // Index 0 is silent, 1 is filtered and 2 is verbose, in the order of the connectors array.
  std::uint64_t received[3], sent[3];
  connector_t* connectors[] = {&silent, &filtered, &verbose};
  for (int i = 0; i < 3; ++i) {
    connector_t& c = *connectors[i];
    c.dispatcher().register_handler<console::login_bar_info>(handle);
    c.on_message(frame);  // the first frame of a type fills the caches
    received[i] = testing_support::allocations_during([&] { c.on_message(frame); });
    // Never connected: the frame is refused, after the debug line when there is one.
    sent[i] = testing_support::allocations_during([&] { EXPECT_FALSE(c.send_msg(reply)); });
  }
  // Compared with the baseline and not with zero, because parsing the frame allocates anyway. The
  // refused sends below can be held to zero.
  EXPECT_EQ(received[1], received[0]);
  EXPECT_EQ(sent[1], 0u);
  EXPECT_EQ(sent[0], 0u);
  EXPECT_GT(received[2], received[0]);

  const std::string text = "netbar_id: 3 netbar_token: \"***\"";
  // The verbose connector logs the warm-up frame, the measured frame and the send, in that order.
  ASSERT_EQ(lines.size(), 3u);
  // The time takes 19 characters and " debug [" another 8, so the text itself starts at 27, where
  // the comparisons below cut.
  for (const auto& line : lines) EXPECT_EQ(line.substr(19, 8), " debug [") << line;
  // The first closing bracket belongs to "recv message[" and the second is the logger's own. The
  // send line below has just the logger's bracket.
  EXPECT_EQ(lines[0].substr(27),
            "connector[console connector] recv message[console.login_bar_info " + text + "]]\r\n");
  // Compared from 19 on, because the clock may move to the next second between the two lines.
  EXPECT_EQ(lines[1].substr(19), lines[0].substr(19));
  EXPECT_EQ(lines[2].substr(27), "send_msg:" + text + "]\r\n");
}

TEST_F(Receive, SendOnAConnectorThatNeverConnectedFails) {
  auto m = std::make_shared<failed>();
  m->set_msg("x");
  EXPECT_FALSE(connector.send_msg(m));
  EXPECT_FALSE(connector.send(m));
  EXPECT_EQ(connector.local_address(), "0.0.0.0");
}

}  // namespace
