// The connector and its session against the stand-in core server over loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "common.pb.h"
#include "core_server_fixture.h"
#include "framework/logger/write_log.h"
#include "framework/network/connector.h"
#include "framework/network/frame.h"
#include "thread_allocations.h"

namespace {

using std::chrono::steady_clock;
using Message = google::protobuf::Message;
using session_ptr = std::shared_ptr<network::session_t>;

const char* const k_heartbeat_hex = "ba03be21190000000900000068656172746265617400000000";
const std::string k_name = "console connector";

std::string err(const std::string& text) {
  return "connector[" + k_name + "] handle message error[" + text + "]";
}

std::shared_ptr<Message> announcement() {
  auto m = std::make_shared<session_type>();
  m->set_type(console_session);
  return m;
}

double seconds_since(steady_clock::time_point t) {
  return std::chrono::duration<double>(steady_clock::now() - t).count();
}

// A console-like link: announces itself on every connect, counts its callbacks, and records
// the `failed` messages it receives.
struct Link {
  log_capture_t log;
  std::atomic<int> connects{0}, disconnects{0};
  std::mutex lock;
  std::vector<std::string> failures;
  connector_t connector;  // last: it stops before the members its callbacks use go away

  explicit Link(std::int64_t heartbeat_seconds = 1) : connector(k_name, log.fn(), heartbeat_seconds) {
    connector.dispatcher().register_handler<failed>(
        [this](const session_ptr&, const std::shared_ptr<failed>& m) {
          {
            std::lock_guard<std::mutex> g(lock);
            failures.push_back(m->msg());
          }
          log.poke();
          return std::shared_ptr<Message>();
        });
  }
  bool start(std::uint16_t port) {
    return connector.start(
        "127.0.0.1", port,
        [this] {
          ++connects;
          connector.send_msg(announcement());
          log.poke();
        },
        [this] {
          ++disconnects;
          log.poke();
        });
  }
  bool wait_failure(const std::string& msg) {
    return log.wait([&](const std::vector<std::string>&) {
      std::lock_guard<std::mutex> g(lock);
      return std::find(failures.begin(), failures.end(), msg) != failures.end();
    });
  }
  std::size_t failure_count() {
    std::lock_guard<std::mutex> g(lock);
    return failures.size();
  }
};

TEST(ConnectorE2E, AnnouncesFirstThenSendsHeartbeatsEveryInterval) {
  core_server_t server;
  Link link(1);
  auto started = steady_clock::now();
  ASSERT_TRUE(link.start(server.port()));
  EXPECT_EQ(link.connects, 1);
  EXPECT_EQ(link.connector.local_address(), "127.0.0.1");

  ASSERT_GE(server.wait_frames(2, "heartbeat"), 2);
  double elapsed = seconds_since(started);
  Json::Value frames = server.frames();
  Json::Value expected(Json::objectValue);
  expected["type"] = "console_session";
  EXPECT_EQ(frames[0]["hex"].asString(), server.frame_hex("session_type", expected));
  EXPECT_EQ(frames[1]["hex"].asString(), k_heartbeat_hex);
  EXPECT_EQ(frames[2]["hex"].asString(), k_heartbeat_hex);
  EXPECT_GE(elapsed, 1.9);  // two heartbeats take two intervals, never less
  for (const auto& f : frames) EXPECT_TRUE(f["checksum_ok"].asBool());

  link.connector.stop();
  auto lines = link.log.lines();
  std::string where = "127.0.0.1 " + std::to_string(server.port());
  EXPECT_EQ(lines[0], "[" + k_name + "] connect server[" + where + "]...");
  EXPECT_EQ(lines[1], "start connector[" + k_name + " " + where + "]...");
  EXPECT_EQ(lines[2], "send_msg:type: console_session");
  EXPECT_EQ(lines.back(), "stop connector[" + k_name + " " + where + "]...");
  EXPECT_EQ(link.connector.local_address(), "0.0.0.0");
}

TEST(ConnectorE2E, ScriptedAnswersReachTheirHandlersAndRepliesGoBack) {
  core_server_t server;
  Json::Value script(Json::arrayValue);
  Json::Value info;
  info["type"] = "http_netbar_info";
  info["fields"]["netbar_id"] = 5;
  info["fields"]["netbar_token"] = "secret-token";
  script.append(info);
  Json::Value refusal;
  refusal["type"] = "failed";
  refusal["fields"]["msg"] = "bm8=";  // "no"
  script.append(refusal);
  Json::Value set;
  set["cmd"] = "set_script";
  set["messages"] = script;
  server.cmd(set);

  Link link(30);
  std::atomic<int> infos{0};
  link.connector.dispatcher().register_handler<http_netbar_info>(
      [&](const session_ptr&, const std::shared_ptr<http_netbar_info>& m) -> std::shared_ptr<Message> {
        EXPECT_EQ(m->netbar_id(), 5u);
        ++infos;
        auto reply = std::make_shared<failed>();
        reply->set_msg("reply");
        return reply;
      });
  ASSERT_TRUE(link.start(server.port()));
  ASSERT_TRUE(link.wait_failure("no"));
  EXPECT_EQ(infos, 1);
  ASSERT_EQ(server.wait_frames(1, "failed"), 1);
  Json::Value replies = server.frames("failed");
  EXPECT_EQ(replies[0]["text"].asString(), "msg: \"reply\"");
  // The `failed` handler returned nothing: nothing else came back.
  link.connector.stop();
  EXPECT_EQ(server.frames("failed").size(), 1u);
  EXPECT_EQ(link.log.count("connector[" + k_name +
                           "] recv message[http_netbar_info netbar_id: 5 netbar_token: \"***\"]"),
            1);
  for (const auto& line : link.log.lines()) EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
}

TEST(ConnectorE2E, MalformedFramesAreDroppedAndTheNextFrameIsHandled) {
  core_server_t server;
  Link link(30);
  ASSERT_TRUE(link.start(server.port()));
  ASSERT_EQ(server.wait_frames(1, "session_type"), 1);

  auto failed_frame = [&](const std::string& base64) {
    Json::Value f(Json::objectValue);
    f["msg"] = base64;
    return server.frame_hex("failed", f);
  };
  const std::string good = failed_frame("Z29vZA==");  // "good"
  auto with = [](std::string hex, std::size_t byte, const std::string& value) {
    return hex.replace(byte * 2, value.size(), value);
  };
  // Checksum is the first u32 (little-endian); the type name length the third.
  std::string checksum_off = good;
  {
    unsigned first = static_cast<unsigned>(std::stoul(good.substr(0, 2), nullptr, 16));
    char b[3];
    std::snprintf(b, sizeof(b), "%02x", (first + 1) & 0xff);
    checksum_off = with(good, 0, b);
  }
  struct Case {
    const char* what;
    std::string hex;
    std::string line;
  } cases[] = {
      {"checksum off by one", checksum_off, err("check sum error")},
      {"unknown type", "", err("create message error [no.such]")},
      {"type without handler", server.frame_hex("ok"), err("not find this message[ok]")},
      {"total of 8", "0100000008000000", err("sizeof(T) + pos_ > bufLen_")},
  };
  {
    // "no.such" as a correctly summed frame, and a name length past the end: built by the
    // server (its own codec) from raw parts, then resealed by our checksum.
    std::vector<char> unknown = {0,   0,   0,   0,   23,  0,   0,   0, 7, 0, 0, 0,
                                 'n', 'o', '.', 's', 'u', 'c', 'h', 0, 0, 0, 0};
    std::uint32_t sum = network::adler32_of(unknown.data() + 8, unknown.size() - 8);
    for (int i = 0; i < 4; ++i) unknown[i] = static_cast<char>(sum >> (8 * i));
    cases[1].hex = to_hex(unknown);
  }
  std::vector<char> past_end = {0, 0, 0, 0, 16, 0, 0, 0, char(0xe8), 3, 0, 0, 'a', 'b', 'c', 'd'};
  std::uint32_t sum = network::adler32_of(past_end.data() + 8, past_end.size() - 8);
  for (int i = 0; i < 4; ++i) past_end[i] = static_cast<char>(sum >> (8 * i));

  std::size_t handled = 0;
  auto expect_dropped_then_handled = [&](const std::string& what, const std::string& hex,
                                         const std::string& line) {
    int before = link.log.count(line);
    server.send_hex(hex);
    server.send_hex(good);
    ++handled;
    ASSERT_TRUE(link.log.wait([&](const std::vector<std::string>&) {
      return link.failure_count() >= handled;
    })) << what;
    EXPECT_EQ(link.log.count(line), before + 1) << what;
  };
  for (const auto& c : cases) expect_dropped_then_handled(c.what, c.hex, c.line);
  expect_dropped_then_handled("name length past the end", to_hex(past_end),
                              err("sizeof(T) + pos_ > bufLen_"));

  // A frame split into single bytes arrives once, whole.
  server.send_hex(failed_frame("c3BsaXQ="), /*split=*/true);  // "split"
  ASSERT_TRUE(link.wait_failure("split"));

  // The largest accepted total is read and delivered.
  Json::Value big;
  big["cmd"] = "send_sized";
  big["total"] = network::k_max_frame_length;
  server.cmd(big);
  ASSERT_TRUE(link.log.wait([&](const std::vector<std::string>&) {
    std::lock_guard<std::mutex> g(link.lock);
    return !link.failures.empty() && link.failures.back().size() > 10000000;
  }));
  EXPECT_EQ(link.connects, 1);  // nothing above closed the connection
  EXPECT_EQ(link.disconnects, 0);
}

TEST(ConnectorE2E, ForbiddenTotalsCloseTheConnectionSilentlyAndTheLinkComesBack) {
  core_server_t server;
  Link link(1);
  ASSERT_TRUE(link.start(server.port()));
  ASSERT_EQ(server.wait_frames(1, "session_type"), 1);
  int connections = 1;
  struct Case {
    const char* what;
    std::string hex;
  } cases[] = {{"total 0", "0000000000000000"},
               {"total shorter than the header", "0000000005000000"},
               {"total 10,485,760", ""}};
  for (const auto& c : cases) {
    auto errors_before = link.log.count_prefix("connector[" + k_name + "] handle");
    if (c.hex.empty()) {
      Json::Value big;
      big["cmd"] = "send_sized";
      big["total"] = network::k_max_frame_length + 1;
      server.cmd(big);
    } else {
      server.send_hex(c.hex);
    }
    // The session closes; the next heartbeat fails and one reconnect follows.
    ++connections;
    ASSERT_EQ(server.wait_connections(connections), connections) << c.what;
    ASSERT_EQ(server.wait_frames(connections, "session_type"), connections) << c.what;
    EXPECT_EQ(link.log.count_prefix("connector[" + k_name + "] handle"), errors_before) << c.what;
    Json::Value good;
    good["cmd"] = "send";
    good["type"] = "failed";
    good["fields"]["msg"] = "YWdhaW4=";  // "again"
    std::size_t n = link.failure_count() + 1;
    server.cmd(good);
    ASSERT_TRUE(link.log.wait([&](const std::vector<std::string>&) { return link.failure_count() >= n; }))
        << c.what;
  }
  EXPECT_EQ(link.connects, connections);
}

TEST(ConnectorE2E, DefaultHandlerTakesUnregisteredTypesWithoutAnswering) {
  core_server_t server;
  log_capture_t log;
  connector_t connector(k_name, log.fn(), 30);
  std::promise<std::string> got;
  connector.dispatcher().set_default_handler(
      [&](const session_ptr&, const std::shared_ptr<Message>& m) { got.set_value(m->GetTypeName()); });
  ASSERT_TRUE(connector.start(
      "127.0.0.1", server.port(), [] {}, [] {}));
  ASSERT_EQ(server.wait_connections(1), 1);
  Json::Value send;
  send["cmd"] = "send";
  send["type"] = "ok";
  server.cmd(send);
  auto f = got.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(f.get(), "ok");
  connector.stop();
  EXPECT_EQ(server.frames().size(), 0u);
  EXPECT_EQ(log.count_prefix("connector[" + k_name + "] handle"), 0);
}

TEST(ConnectorE2E, AfterADropOneReconnectAttemptFollowsEachInterval) {
  core_server_t server;
  Link link(1);
  ASSERT_TRUE(link.start(server.port()));
  ASSERT_EQ(server.wait_frames(1, "session_type"), 1);
  server.cmd("stop_listening");
  server.cmd("drop");
  const std::string refused = "connector[" + k_name + "] error[Connection refused]";
  auto t0 = steady_clock::now();
  ASSERT_TRUE(link.log.wait([&](const std::vector<std::string>& lines) {
    return std::count(lines.begin(), lines.end(), refused) >= 3;
  }));
  double elapsed = seconds_since(t0);
  server.cmd("resume");
  ASSERT_EQ(server.wait_connections(2), 2);
  ASSERT_EQ(server.wait_frames(2, "session_type"), 2);
  link.connector.stop();

  // After the drop: each failed heartbeat is reported, announced to the owner and followed by
  // exactly one attempt; never two attempts without a failed write between them.
  std::vector<std::string> errors;
  for (const auto& l : link.log.lines())
    if (l.rfind("connector[" + k_name + "] error[", 0) == 0) errors.push_back(l);
  int attempts = 0;
  bool attempt_allowed = false;
  for (const auto& e : errors) {
    if (e == refused) {
      EXPECT_TRUE(attempt_allowed) << "two attempts without a failed write between them";
      attempt_allowed = false;
      ++attempts;
    } else {
      attempt_allowed = true;
    }
  }
  EXPECT_GE(attempts, 3);
  EXPECT_EQ(link.disconnects, attempts + 1);  // the last announcement led to the attempt that connected
  EXPECT_GE(elapsed, 1.9);                    // three attempts span at least two intervals
  EXPECT_EQ(link.connects, 2);
  Json::Value second = server.frames();
  int first_on_second = -1;
  for (Json::ArrayIndex i = 0; i < second.size(); ++i)
    if (second[i]["conn"].asInt() == 2) {
      first_on_second = static_cast<int>(i);
      break;
    }
  ASSERT_GE(first_on_second, 0);
  EXPECT_EQ(second[first_on_second]["type"].asString(), "session_type");
}

// Sending builds each frame in the write queue's own memory. Once the queue has held a burst,
// the same burst again costs the sending thread no allocation per message: at most the 64 KiB
// batches the queue may newly need if the writer lags further behind this time (two
// allocations each, four for 200 KB) and one growth of its ring. Every frame arrives whole.
TEST(ConnectorE2E, SteadySendingAllocatesNothingPerMessageOnTheSendersThread) {
  core_server_t server;
  logger::logger program_log(false);
  connector_t connector(k_name, logger::make_log_function(program_log), 30);
  ASSERT_TRUE(connector.start(
      "127.0.0.1", server.port(), [] {}, [] {}));
  auto line = std::make_shared<log_message>();
  line->set_file_name("console");
  line->set_content(std::string(180, 'x'));
  constexpr int k_burst = 1000;
  int refused = 0;
  auto burst = [&] {
    for (int i = 0; i < k_burst; ++i) refused += connector.send_msg(line) ? 0 : 1;
  };
  burst();
  ASSERT_EQ(server.wait_frames(k_burst, "log_message"), k_burst);
  const std::uint64_t allocations = testing_support::allocations_during(burst);
  ASSERT_EQ(server.wait_frames(2 * k_burst, "log_message"), 2 * k_burst);
  EXPECT_EQ(refused, 0);
  EXPECT_LE(allocations, 9u);
  Json::Value stats = server.cmd("stats");
  EXPECT_EQ(stats["bad_checksums"].asInt(), 0);
  Json::Value frames = server.frames("log_message");
  ASSERT_EQ(frames.size(), 2u * k_burst);
  for (const auto& f : frames) ASSERT_TRUE(f["parse_ok"].asBool()) << f;
  connector.stop();
}

// A buffer built in place whose building fails half-way cannot be taken back out of the
// stream: the connection is dropped with it and made again, and the server never sees its bytes.
TEST(ConnectorE2E, AFrameWhoseBuildingFailsNeverReachesTheServer) {
  core_server_t server;
  Link link(30);
  ASSERT_TRUE(link.start(server.port()));
  ASSERT_EQ(server.wait_frames(1, "session_type"), 1);
  const auto frame = network::build_frame(heartbeat());
  EXPECT_THROW(link.connector.session().write_in_place(frame->size(),
                                                       [&](char* at) {
                                                         std::memcpy(at, frame->data(), 10);
                                                         throw std::runtime_error("half-way");
                                                       }),
               std::runtime_error);
  ASSERT_EQ(server.wait_connections(2), 2);
  ASSERT_EQ(server.wait_frames(2, "session_type"), 2);  // announced again on the new connection
  EXPECT_EQ(link.disconnects, 1);
  auto m = std::make_shared<failed>();
  m->set_msg("after");
  EXPECT_TRUE(link.connector.send(m));
  ASSERT_EQ(server.wait_frames(1, "failed"), 1);
  link.connector.stop();
  EXPECT_EQ(server.cmd("stats")["bad_checksums"].asInt(), 0);
  for (const auto& f : server.frames()) EXPECT_TRUE(f["parse_ok"].asBool()) << f;
}

TEST(ConnectorE2E, AHostNameIsNotResolvedByTheFirstConnect) {
  core_server_t server;
  Link link(1);
  EXPECT_FALSE(link.connector.start(
      "localhost", server.port(), [] {}, [] {}));
  EXPECT_EQ(link.log.count_prefix("connector[" + k_name + "] error["), 1);
  EXPECT_EQ(server.wait_connections(1, 1), 0);
  auto m = std::make_shared<failed>();
  m->set_msg("x");
  EXPECT_FALSE(link.connector.send(m));  // nothing piles up on a connector that never connected
}

// close() returns within 6 seconds whatever the session is doing.
TEST(ConnectorE2E, CloseIsPromptInEveryState) {
  core_server_t server;
  constexpr double k_close_bound = 6.0;
  auto timed_close = [](connector_t& c) {
    auto t = steady_clock::now();
    c.session().close();
    return seconds_since(t);
  };
  {
    connector_t idle(k_name, {}, 1);
    EXPECT_LT(timed_close(idle), k_close_bound) << "never started";
  }
  {
    Link connected(1);
    ASSERT_TRUE(connected.start(server.port()));
    EXPECT_LT(timed_close(connected.connector), k_close_bound) << "connected";
    int after = connected.disconnects;
    EXPECT_LT(timed_close(connected.connector), 0.5) << "closed twice";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a heartbeat would be due
    EXPECT_EQ(connected.disconnects, after) << "a callback ran after close";
  }
  server.cmd("stall");
  {
    // A connect to a listener that never answers ends after the 5-second time-out.
    Link stalled(1);
    auto t = steady_clock::now();
    EXPECT_FALSE(stalled.start(server.port()));
    double took = seconds_since(t);
    EXPECT_GE(took, 4.5);
    EXPECT_LT(took, k_close_bound);
    EXPECT_EQ(stalled.log.count("connector[" + k_name + "] error[Operation aborted.]"), 1);
    EXPECT_LT(timed_close(stalled.connector), k_close_bound) << "after a failed connect";
  }
  {
    // close() from another thread while the first connect waits.
    Link stalled(1);
    std::promise<bool> result;
    auto t = steady_clock::now();
    std::thread connecting([&] { result.set_value(stalled.start(server.port())); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(timed_close(stalled.connector), k_close_bound) << "during the first connect";
    auto f = result.get_future();
    EXPECT_EQ(f.wait_for(std::chrono::seconds(6)), std::future_status::ready);
    EXPECT_FALSE(f.get());
    EXPECT_LT(seconds_since(t), k_close_bound);
    connecting.join();
  }
  server.cmd("resume");
  {
    // close() while a reconnect waits on a listener that never answers.
    Link reconnecting(1);
    ASSERT_TRUE(reconnecting.start(server.port()));
    ASSERT_EQ(server.wait_connections(2), 2);
    server.cmd("stall");
    server.cmd("drop");
    ASSERT_TRUE(
        reconnecting.log.wait([&](const std::vector<std::string>&) { return reconnecting.disconnects > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(timed_close(reconnecting.connector), k_close_bound) << "during a reconnect";
  }
}

}  // namespace
