// The network log sink against the stand-in core server over loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common.pb.h"
#include "console.pb.h"
#include "core_server_fixture.h"
#include "framework/logger/logger.h"
#include "framework/network/connector.h"
#include "framework/network/log_connector.h"

namespace {

struct Received {
  std::string file_name;
  std::string content;
};

std::vector<Received> log_lines(core_server_t& server, int* bad_frames) {
  Json::Value r = server.cmd("log_lines");
  *bad_frames = r["bad_frames"].asInt();
  std::vector<Received> out;
  for (const auto& l : r["lines"]) out.push_back({l[0].asString(), base64_decode(l[1].asString())});
  return out;
}

// Whether the log connection came up within a (generous) bound.
bool wait_connected(const log_connector_t& sink) {
  for (int i = 0; i < 500 && !sink.connected(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return sink.connected();
}

// Making the log connector returns before the connection is up: the lines written right after
// it (a program writes its version line there) are kept and arrive first, in order.
TEST(LogConnectorE2E, LinesWrittenWhileTheConnectionIsMadeArriveFirstInOrder) {
  core_server_t server;
  auto sink = log_connector_t::create("hubrello_127.0.0.1", "127.0.0.1", server.port());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(sink->send("early " + std::to_string(i)));
  ASSERT_TRUE(wait_connected(*sink));
  EXPECT_TRUE(sink->send("late"));
  ASSERT_EQ(server.wait_frames(4, "log_message"), 4);
  int bad = -1;
  auto lines = log_lines(server, &bad);
  EXPECT_EQ(bad, 0);
  ASSERT_EQ(lines.size(), 4u);
  const char* expected[] = {"early 0", "early 1", "early 2", "late"};
  for (std::size_t k = 0; k < lines.size(); ++k) {
    EXPECT_EQ(lines[k].file_name, "hubrello_127.0.0.1");
    EXPECT_EQ(lines[k].content, expected[k]);
  }
}

// 8 threads log 10,000 lines each through the logger into the network log sink, while a
// connector of the program traces credentials at debug level into the same logger.
TEST(LogConnectorE2E, LinesFromManyThreadsArriveWholeInOrderAndWithoutCredentials) {
  core_server_t server;
  logger::logger lg(/*debug=*/true);
  auto sink = log_connector_t::create("console", "127.0.0.1", server.port());
  ASSERT_TRUE(wait_connected(*sink));
  lg.add_sink([&](const std::string& line) { sink->send(line); });
  auto log = logger::make_log_function(lg);

  constexpr int k_threads = 8, k_lines = 10000;
  connector_t traced("console connector", log, 30);
  ASSERT_TRUE(traced.start(
      "127.0.0.1", server.port(), [] {}, [] {}));
  std::vector<std::thread> threads;
  for (int t = 0; t < k_threads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < k_lines; ++i) {
        write_log(log, logger::info, "thread=%d seq=%d", t, i);
        if (i % 2500 == 0) {
          auto login = std::make_shared<console::login_bar_info>();
          login->set_netbar_id(7);
          login->set_netbar_token("tok-in-clear");
          login->set_password("pw-in-clear");
          traced.send_msg(login);
        }
      }
    });
  for (auto& th : threads) th.join();
  write_log(log, logger::info, "%s", "");  // an empty text still travels
  sink->send("");                          // and so does an empty line

  traced.stop();
  // + the traced debug lines, the two empty ones, and the traced connector's start and stop lines
  const int total = k_threads * k_lines + 4 * k_threads + 2 + 3;
  ASSERT_GE(server.wait_frames(total, "log_message", 120), total);
  int bad = -1;
  auto lines = log_lines(server, &bad);
  EXPECT_EQ(bad, 0);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(total));

  std::vector<int> next(k_threads, 0);
  int traces = 0;
  for (const auto& l : lines) {
    EXPECT_EQ(l.file_name, "console");
    EXPECT_EQ(l.content.find("in-clear"), std::string::npos) << l.content;
    if (l.content.empty()) continue;
    ASSERT_GE(l.content.size(), 22u);
    EXPECT_EQ(l.content.substr(l.content.size() - 3), "]\r\n") << l.content;
    int t = -1, i = -1;
    auto at = l.content.find(" info [thread=");
    if (at != std::string::npos &&
        std::sscanf(l.content.c_str() + at, " info [thread=%d seq=%d]", &t, &i) == 2) {
      ASSERT_TRUE(t >= 0 && t < k_threads);
      EXPECT_EQ(i, next[t]) << "thread " << t << " out of order";
      next[t] = i + 1;
    } else if (l.content.find(" debug [send_msg:netbar_id: 7 netbar_token: \"***\" password: \"***\"]") !=
               std::string::npos) {
      ++traces;
    }
  }
  for (int t = 0; t < k_threads; ++t) EXPECT_EQ(next[t], k_lines);
  EXPECT_EQ(traces, 4 * k_threads);
}

// A line whose text came from outside reaches the core server as the one line it is.
TEST(LogConnectorE2E, TextFromOutsideArrivesAsOneEscapedLine) {
  core_server_t server;
  logger::logger lg(false);
  auto sink = log_connector_t::create("tallyra", "127.0.0.1", server.port());
  lg.add_sink([&](const std::string& line) { sink->send(line); });
  lg.write(logger::error,
           "[update] refuse file name[%root%\\x\r\n2026-01-01 00:00:00 error [forged]\x1b[0m]");
  ASSERT_EQ(server.wait_frames(1, "log_message"), 1);
  int bad = -1;
  auto lines = log_lines(server, &bad);
  EXPECT_EQ(bad, 0);
  ASSERT_EQ(lines.size(), 1u);
  const std::string& content = lines[0].content;
  ASSERT_GT(content.size(), 19u);
  EXPECT_EQ(
      content.substr(19),
      " error [[update] refuse file name[%root%\\x\\r\\n2026-01-01 00:00:00 error [forged]\\x1B[0m]]\r\n");
}

// A program that ends right after its last lines (the reason it ends, say) still sends them:
// the lines taken before the log connector goes reach the server, in order.
TEST(LogConnectorE2E, TheLastLinesBeforeTheEndArrive) {
  core_server_t server;
  constexpr int k_lines = 2000;
  const std::string filler(1000, 'x');
  {
    auto sink = log_connector_t::create("console", "127.0.0.1", server.port());
    ASSERT_TRUE(wait_connected(*sink));
    for (int i = 0; i < k_lines; ++i) ASSERT_TRUE(sink->send(std::to_string(i) + " " + filler));
  }
  EXPECT_EQ(server.wait_frames(k_lines, "log_message"), k_lines);
  int bad = -1;
  auto lines = log_lines(server, &bad);
  EXPECT_EQ(bad, 0);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(k_lines));
  for (int i = 0; i < k_lines; ++i) EXPECT_EQ(lines[i].content, std::to_string(i) + " " + filler);
}

TEST(LogConnectorE2E, BacklogWhileTheServerIsAwayKeepsTheNewestLinesInOrder) {
  core_server_t server;
  server.cmd("stop_listening");
  log_connector_t::options_t options;
  options.heartbeat_seconds = 1;
  options.retry_seconds = 1;
  options.backlog_limit = 100;
  log_connector_t sink("tallyra", "127.0.0.1", server.port(), options);
  EXPECT_FALSE(sink.connected());
  for (int i = 0; i < 150; ++i) EXPECT_TRUE(sink.send("line " + std::to_string(i)));
  server.cmd("resume");
  ASSERT_EQ(server.wait_frames(100, "log_message"), 100);
  for (int i = 150; i < 160; ++i) sink.send("line " + std::to_string(i));
  ASSERT_EQ(server.wait_frames(110, "log_message"), 110);
  int bad = -1;
  auto lines = log_lines(server, &bad);
  ASSERT_EQ(lines.size(), 110u);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    EXPECT_EQ(lines[k].file_name, "tallyra");
    EXPECT_EQ(lines[k].content, "line " + std::to_string(50 + k));
  }

  // Messages from the server on the log connection get no answer.
  Json::Value send;
  send["cmd"] = "send";
  send["type"] = "failed";
  send["fields"]["msg"] = "eA==";
  server.cmd(send);
  sink.send("after");
  ASSERT_EQ(server.wait_frames(111, "log_message"), 111);
  for (const auto& f : server.frames())
    EXPECT_TRUE(f["type"].asString() == "log_message" || f["type"].asString() == "heartbeat") << f["type"];

  // After the server drops the connection, lines wait and follow once it is back.
  server.cmd("drop");
  ASSERT_EQ(server.wait_connections(2), 2);
  sink.send("back");
  ASSERT_EQ(server.wait_frames(112, "log_message"), 112);
  EXPECT_EQ(log_lines(server, &bad).back().content, "back");
}

}  // namespace
