// Frames per second over loopback for 200-byte log_message frames:
//   send:    connector_t::send (frame built per message, queued, written by the session)
//            beside a minimal writer that writes the same pre-built frame with asio::write;
//   receive: the session's reader, the connector's checks, parse and dispatch to a handler
//            beside a minimal reader that reads header and rest of each frame with asio::read.
// Both sides of each pair run against the same loopback peer in the same run; the ratios are
// printed at the end.
#include <benchmark/benchmark.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "common.pb.h"
#include "framework/network/connector.h"
#include "framework/network/frame.h"

namespace {

using asio::ip::tcp;
constexpr int k_batch = 20000;
constexpr std::size_t k_frame_size = 200;

std::shared_ptr<log_message> bench_message() {
  auto m = std::make_shared<log_message>();
  m->set_file_name("console");
  for (std::size_t pad = 0;; ++pad) {
    m->set_content(std::string(pad, 'x'));
    if (network::build_frame(*m)->size() == k_frame_size) return m;
  }
}

const std::vector<char>& bench_frame() {
  static const std::vector<char> frame = *network::build_frame(*bench_message());
  return frame;
}

// Accepts one connection and reads and discards everything, counting bytes.
class sink_t {
 public:
  sink_t() : m_acceptor(m_io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    m_thread = std::thread([this] {
      tcp::socket s(m_io);
      m_acceptor.accept(s);
      std::vector<char> buf(1 << 20);
      std::error_code ec;
      for (;;) {
        std::size_t n = s.read_some(asio::buffer(buf), ec);
        if (ec) return;
        m_bytes += n;
      }
    });
  }
  ~sink_t() { m_thread.join(); }  // ends when the client closes
  std::uint16_t port() const { return m_acceptor.local_endpoint().port(); }
  void wait_for(std::uint64_t bytes) const {
    while (m_bytes.load() < bytes) std::this_thread::yield();
  }
  std::uint64_t bytes() const { return m_bytes.load(); }

 private:
  asio::io_context m_io;
  tcp::acceptor m_acceptor;
  std::atomic<std::uint64_t> m_bytes{0};
  std::thread m_thread;
};

// Accepts one connection and writes one batch of frames per request.
class source_t {
 public:
  source_t() : m_acceptor(m_io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    for (int i = 0; i < k_batch; ++i)
      m_batch.insert(m_batch.end(), bench_frame().begin(), bench_frame().end());
    m_thread = std::thread([this] {
      tcp::socket s(m_io);
      m_acceptor.accept(s);
      std::unique_lock<std::mutex> g(m_lock);
      for (;;) {
        m_wake.wait(g, [this] { return m_requests > 0 || m_stop; });
        if (m_stop) return;
        --m_requests;
        g.unlock();
        std::error_code ec;
        asio::write(s, asio::buffer(m_batch), ec);
        g.lock();
      }
    });
  }
  ~source_t() {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  std::uint16_t port() const { return m_acceptor.local_endpoint().port(); }
  void request_batch() {
    {
      std::lock_guard<std::mutex> g(m_lock);
      ++m_requests;
    }
    m_wake.notify_all();
  }

 private:
  asio::io_context m_io;
  tcp::acceptor m_acceptor;
  std::vector<char> m_batch;
  std::mutex m_lock;
  std::condition_variable m_wake;
  int m_requests = 0;
  bool m_stop = false;
  std::thread m_thread;
};

void send_raw(benchmark::State& state) {
  sink_t sink;
  asio::io_context io;
  tcp::socket s(io);
  s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), sink.port()));
  s.set_option(tcp::no_delay(true));
  const auto& frame = bench_frame();
  std::uint64_t expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < k_batch; ++i) asio::write(s, asio::buffer(frame));
    expected += static_cast<std::uint64_t>(k_batch) * frame.size();
    sink.wait_for(expected);
  }
  state.SetItemsProcessed(state.iterations() * k_batch);
  s.close();
}

void send_connector(benchmark::State& state) {
  sink_t sink;
  connector_t connector("bench connector", {}, 30);
  if (!connector.start(
          "127.0.0.1", sink.port(), [] {}, [] {})) {
    state.SkipWithError("connect failed");
    return;
  }
  auto message = bench_message();
  std::uint64_t expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < k_batch; ++i)
      while (!connector.send(message)) std::this_thread::yield();  // queue full: wait for room
    expected += static_cast<std::uint64_t>(k_batch) * k_frame_size;
    sink.wait_for(expected);
  }
  state.SetItemsProcessed(state.iterations() * k_batch);
  connector.session().close();
}

void receive_raw(benchmark::State& state) {
  source_t source;
  asio::io_context io;
  tcp::socket s(io);
  s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), source.port()));
  for (auto _ : state) {
    source.request_batch();
    for (int i = 0; i < k_batch; ++i) {
      char header[8];
      asio::read(s, asio::buffer(header));
      auto frame = std::make_shared<std::vector<char>>(network::frame_total_length(header));
      std::memcpy(frame->data(), header, sizeof(header));
      asio::read(s, asio::buffer(frame->data() + 8, frame->size() - 8));
      benchmark::DoNotOptimize(frame);
    }
  }
  state.SetItemsProcessed(state.iterations() * k_batch);
}

void receive_connector(benchmark::State& state) {
  source_t source;
  connector_t connector("bench connector", {}, 30);
  std::atomic<std::int64_t> received{0};
  connector.dispatcher().register_handler<log_message>(
      [&](const std::shared_ptr<network::session_t>&, const std::shared_ptr<log_message>& m) {
        benchmark::DoNotOptimize(m->content().size());
        ++received;
        return std::shared_ptr<google::protobuf::Message>();
      });
  if (!connector.start(
          "127.0.0.1", source.port(), [] {}, [] {})) {
    state.SkipWithError("connect failed");
    return;
  }
  std::int64_t expected = 0;
  for (auto _ : state) {
    source.request_batch();
    expected += k_batch;
    while (received.load() < expected) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * k_batch);
  connector.session().close();
}

BENCHMARK(send_raw)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(send_connector)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(receive_raw)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(receive_connector)->UseRealTime()->Unit(benchmark::kMillisecond);

// Prints the usual table and keeps each benchmark's rate for the ratios.
class rate_reporter_t : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rates;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) rates[run.benchmark_name()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  rate_reporter_t reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* ours, const char* raw) {
    auto a = reporter.rates.find(ours), b = reporter.rates.find(raw);
    if (a == reporter.rates.end() || b == reporter.rates.end() || b->second <= 0) return;
    std::printf("%s / %s = %.2f\n", ours, raw, a->second / b->second);
  };
  ratio("send_connector/real_time", "send_raw/real_time");
  ratio("receive_connector/real_time", "receive_raw/real_time");
  benchmark::Shutdown();
  return 0;
}
