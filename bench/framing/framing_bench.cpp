// Frames per second over loopback for 200-byte log_message frames, the connector beside the
// strongest plain asio programs we know how to write for the same traffic, all in one run:
//
// send (the caller's thread hands over 20,000 messages, then waits until the peer has them all)
//   send_connector          connector_t::send of the message
//   send_plain_prebuilt     (a) a plain asio writer with a write queue that batches: the caller
//                           copies the ready-made frame into the pending batch under a lock, the
//                           writer thread swaps the batch out and writes it whole
//   send_plain_building     (a) with the frame built by the caller from the message, serialised
//                           and summed in place in the batch (the same work as the connector)
//
// receive (a peer writes 20,000 frames at once; the reader takes them all)
//   receive_connector       the session's reader and the connector's receive step (checksum,
//                           parse, dispatch to a handler) with the program's log function over a
//                           logger whose debug switch is off
//   receive_plain_cut       (b) a plain asio reader that reads large chunks and cuts the frames
//                           out in place, doing nothing more with them
//   receive_plain_parsing   (b) that also checks each checksum, checks that the frame names the
//                           one type it expects, parses a new message of that type and hands
//                           it to a handler (the connector's work, without its generality)
//
// The ratios connector / peer are printed at the end (medians when run with repetitions).
#include <benchmark/benchmark.h>
#include <google/protobuf/descriptor.h>

#include <asio/connect.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "common.pb.h"
#include "framework/logger/write_log.h"
#include "framework/network/connector.h"
#include "framework/network/frame.h"

namespace {

using asio::ip::tcp;
constexpr int k_batch = 20000;
constexpr std::size_t k_frame_size = 200;
constexpr std::size_t k_chunk_size = 256 * 1024;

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

std::uint32_t u32_at(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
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
        std::lock_guard<std::mutex> g(m_lock);
        m_bytes += n;
        if (m_bytes >= m_target) m_arrived.notify_all();
      }
    });
  }
  ~sink_t() { m_thread.join(); }  // ends when the client closes
  std::uint16_t port() const { return m_acceptor.local_endpoint().port(); }
  // Sleeps until that many bytes have arrived in all.
  void wait_for(std::uint64_t bytes) {
    std::unique_lock<std::mutex> g(m_lock);
    m_target = bytes;
    m_arrived.wait(g, [&] { return m_bytes >= bytes; });
  }

 private:
  asio::io_context m_io;
  tcp::acceptor m_acceptor;
  std::mutex m_lock;
  std::condition_variable m_arrived;
  std::uint64_t m_bytes = 0;
  std::uint64_t m_target = 0;
  std::thread m_thread;
};

// Counts what a handler received; the benchmark's thread sleeps until a count is reached. The
// handler takes the lock only when it may have reached the awaited count.
class counter_t {
 public:
  void add() {
    if (++m_count < m_target.load()) return;
    std::lock_guard<std::mutex> g(m_lock);
    m_reached.notify_all();
  }
  // Sets the count to wait for; called before the frames are asked for.
  void expect(std::int64_t count) {
    std::lock_guard<std::mutex> g(m_lock);
    m_target = count;
  }
  void wait() {
    std::unique_lock<std::mutex> g(m_lock);
    m_reached.wait(g, [&] { return m_count.load() >= m_target.load(); });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_reached;
  std::atomic<std::int64_t> m_count{0};
  std::atomic<std::int64_t> m_target{INT64_MAX};  // nobody waits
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

// Peer (a): a plain asio writer with a write queue. Callers append frames to the pending batch
// under a lock; the writer thread swaps it with the outgoing batch and writes that whole, so
// every write takes all that has gathered meanwhile. Both batches keep their memory.
class plain_writer_t {
 public:
  explicit plain_writer_t(std::uint16_t port) : m_socket(m_io) {
    m_socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    m_socket.set_option(tcp::no_delay(true));
    m_thread = std::thread([this] {
      auto work = asio::make_work_guard(m_io);
      m_io.run();
    });
  }
  ~plain_writer_t() {
    m_io.stop();
    m_thread.join();
  }

  // Appends `size` bytes that fill(char*) writes in place.
  template <typename Fill>
  void send(std::size_t size, Fill&& fill) {
    {
      std::lock_guard<std::mutex> g(m_lock);
      const std::size_t at = m_pending.size();
      m_pending.resize(at + size);
      fill(m_pending.data() + at);
      if (m_writing) return;
      m_writing = true;
    }
    asio::post(m_io, [this] { write_pending(); });
  }

 private:
  void write_pending() {
    {
      std::lock_guard<std::mutex> g(m_lock);
      std::swap(m_pending, m_outgoing);
    }
    asio::async_write(m_socket, asio::buffer(m_outgoing), [this](const std::error_code& ec, std::size_t) {
      m_outgoing.clear();
      if (ec) return;
      {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_pending.empty()) {
          m_writing = false;
          return;
        }
      }
      write_pending();
    });
  }

  asio::io_context m_io;
  tcp::socket m_socket;
  std::mutex m_lock;
  std::vector<char> m_pending, m_outgoing;
  bool m_writing = false;
  std::thread m_thread;
};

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

void send_plain_prebuilt(benchmark::State& state) {
  sink_t sink;
  plain_writer_t writer(sink.port());
  const std::vector<char>& frame = bench_frame();
  std::uint64_t expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < k_batch; ++i)
      writer.send(frame.size(), [&](char* at) { std::memcpy(at, frame.data(), frame.size()); });
    expected += static_cast<std::uint64_t>(k_batch) * k_frame_size;
    sink.wait_for(expected);
  }
  state.SetItemsProcessed(state.iterations() * k_batch);
}

void send_plain_building(benchmark::State& state) {
  sink_t sink;
  plain_writer_t writer(sink.port());
  auto message = bench_message();
  std::uint64_t expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < k_batch; ++i) {
      const network::frame_plan_t plan = network::plan_frame(*message);
      writer.send(plan.total, [&](char* at) { network::write_frame(at, *message, plan); });
    }
    expected += static_cast<std::uint64_t>(k_batch) * k_frame_size;
    sink.wait_for(expected);
  }
  state.SetItemsProcessed(state.iterations() * k_batch);
}

void receive_connector(benchmark::State& state) {
  source_t source;
  logger::logger log(false);  // the program's logger with its debug switch off
  connector_t connector("bench connector", logger::make_log_function(log), 30);
  counter_t received;
  connector.dispatcher().register_handler<log_message>(
      [&](const std::shared_ptr<network::session_t>&, const std::shared_ptr<log_message>& m) {
        benchmark::DoNotOptimize(m->content().size());
        received.add();
        return std::shared_ptr<google::protobuf::Message>();
      });
  if (!connector.start(
          "127.0.0.1", source.port(), [] {}, [] {})) {
    state.SkipWithError("connect failed");
    return;
  }
  std::int64_t expected = 0;
  for (auto _ : state) {
    expected += k_batch;
    received.expect(expected);
    source.request_batch();
    received.wait();
  }
  state.SetItemsProcessed(state.iterations() * k_batch);
  connector.session().close();
}

// Peer (b): reads chunks of 256 KiB and hands each whole frame in them, in place, to on_frame;
// the part of a frame at a chunk's end moves to the front before the next read.
template <typename OnFrame>
void receive_plain(benchmark::State& state, OnFrame on_frame) {
  source_t source;
  asio::io_context io;
  tcp::socket s(io);
  s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), source.port()));
  std::vector<char> chunk(k_chunk_size);
  std::size_t begin = 0, end = 0;
  for (auto _ : state) {
    source.request_batch();
    for (int frames = 0; frames < k_batch;) {
      end += s.read_some(asio::buffer(chunk.data() + end, chunk.size() - end));
      while (end - begin >= 8) {
        const std::uint32_t total = u32_at(chunk.data() + begin + 4);
        if (end - begin < total) break;
        on_frame(chunk.data() + begin, total);
        begin += total;
        ++frames;
      }
      std::memmove(chunk.data(), chunk.data() + begin, end - begin);
      end -= begin;
      begin = 0;
    }
  }
  state.SetItemsProcessed(state.iterations() * k_batch);
}

void receive_plain_cut(benchmark::State& state) {
  std::uint64_t bytes = 0;
  receive_plain(state, [&](const char*, std::size_t size) { bytes += size; });
  benchmark::DoNotOptimize(bytes);
}

void receive_plain_parsing(benchmark::State& state) {
  const std::string& type = log_message::descriptor()->full_name();
  counter_t received;  // the same handler body as the connector's (nobody waits on it here)
  auto handler = [&](std::unique_ptr<log_message> m) {
    benchmark::DoNotOptimize(m->content().size());
    received.add();
  };
  receive_plain(state, [&](const char* p, std::size_t size) {
    if (network::adler32_of(p + 8, size - 8) != u32_at(p)) return;
    const std::uint32_t name_size = u32_at(p + 8);
    if (name_size != type.size() || std::memcmp(p + 12, type.data(), name_size) != 0) return;
    const char* body = p + 12 + name_size;
    auto m = std::make_unique<log_message>();
    if (!m->ParseFromArray(body + 4, static_cast<int>(u32_at(body)))) return;
    handler(std::move(m));
  });
}

BENCHMARK(send_connector)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(send_plain_prebuilt)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(send_plain_building)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(receive_connector)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(receive_plain_cut)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(receive_plain_parsing)->UseRealTime()->Unit(benchmark::kMillisecond);

// Prints the usual table and keeps each benchmark's rate for the ratios: the median of the
// repetitions when there are several, else the one run's.
class rate_reporter_t : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rates;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it == run.counters.end()) continue;
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") m_medians[name] = it->second;
      } else {
        rates[name] = it->second;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double rate(const std::string& name) const {
    auto m = m_medians.find(name);
    if (m != m_medians.end()) return m->second;
    auto r = rates.find(name);
    return r == rates.end() ? 0 : r->second;
  }

 private:
  std::map<std::string, double> m_medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  rate_reporter_t reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* ours, const char* peer) {
    const double a = reporter.rate(ours), b = reporter.rate(peer);
    if (a <= 0 || b <= 0) return;
    std::printf("%-18s / %-22s = %.2f\n", ours, peer, a / b);
  };
  ratio("send_connector", "send_plain_prebuilt");
  ratio("send_connector", "send_plain_building");
  ratio("receive_connector", "receive_plain_cut");
  ratio("receive_connector", "receive_plain_parsing");
  benchmark::Shutdown();
  return 0;
}
