#include "tallyra/msg_handler.h"

#include <mutex>

#include "common.pb.h"
#include "core.pb.h"
#include "framework/logger/masked_text.h"
#include "framework/logger/utf8_text.h"
#include "framework/network/connector.h"
#include "framework/network/core_server.h"
#include "framework/util/util.h"

namespace tovik {

using google::protobuf::Message;
using session_ptr = std::shared_ptr<network::session_t>;

struct msg_handler_t::impl {
  logger::log_fn_t log;
  task::scheduler_t* scheduler;
  tallyra::venue_state_t* venue;
  update_plan_t update;
  std::unique_ptr<connector_t> connector;
  std::string server;  // narrow text, GBK: the connector and the log lines name it so
  std::function<void(bool)> notify;

  std::mutex lock;  // guards the two below
  std::shared_ptr<task::timer_handle_t> update_timer;
  bool stopped = false;

  impl(logger::log_fn_t log_fn, task::scheduler_t* sched, tallyra::venue_state_t* state, update_plan_t plan)
      : log(std::move(log_fn)), scheduler(sched), venue(state), update(std::move(plan)) {
    msg_dispatcher_t handlers;
    handlers.register_handler<failed>(
        [this](const session_ptr&, const std::shared_ptr<failed>& m) { return on_login_failed(*m); });
    handlers.register_handler<core::netbar_info>(
        [this](const session_ptr&, const std::shared_ptr<core::netbar_info>& m) {
          return on_netbar_info(*m);
        });
    handlers.register_handler<core::http_svr_info>(
        [this](const session_ptr&, const std::shared_ptr<core::http_svr_info>& m) {
          return on_http_svr_info(*m);
        });
    connector = std::make_unique<connector_t>("tallyra", log, std::move(handlers));
  }

  void on_connected() {
    write_log(log, logger::info, "load data from main server[%s]...", server);
    auto announce = std::make_shared<session_type>();
    announce->set_type(tallyra_session);
    connector->send_msg(announce);
  }

  void on_disconnected() { write_log(log, logger::info, "disconnect main server[%s]...", server); }

  std::shared_ptr<Message> on_login_failed(const failed& message) {
    write_log(log, logger::info, "login_failed[%s]", logger::masked_short_text(message));
    return {};
  }

  std::shared_ptr<Message> on_netbar_info(const core::netbar_info& message) {
    // The content holds the venue's token: only the arrival is logged.
    write_log(log, logger::info, "rec netbar_info ok:");
    venue->set_venue(tallyra::venue_t{message.netbar_id(), message.netbar_token()});
    if (notify) notify(true);
    return {};
  }

  std::shared_ptr<Message> on_http_svr_info(const core::http_svr_info& message) {
    const auto port = tallyra::parse_web_port(message.port());
    if (!port) {
      // The last good port (if any) stays in use.
      write_log(log, logger::error, "refuse web port[%s]", message.port());
      return {};
    }
    if (venue->set_port(*port) && notify) notify(true);
    if (update.enabled) start_update_task();
    return {};
  }

  void start_update_task() {
    std::lock_guard<std::mutex> guard(lock);
    if (update_timer || stopped) return;
    // The task keeps no pointer to this handler: a run may still be under way on the worker
    // when the handler is stopped and destroyed.
    tallyra::venue_state_t* state = venue;
    const std::int64_t interval = update.interval;
    auto run = update.run;
    update_timer = scheduler->schedule(task::system_ticks_now(), [state, interval, run]() -> std::int64_t {
      const auto now = state->snapshot();
      if (now.port != 0 && run) run(tallyra::web_base(now.host, now.port));
      return interval;
    });
  }

  void stop() {
    std::shared_ptr<task::timer_handle_t> timer;
    {
      std::lock_guard<std::mutex> guard(lock);
      if (stopped) return;
      stopped = true;
      timer = std::move(update_timer);
    }
    scheduler->cancel(timer);
    connector->stop();
  }
};

msg_handler_t::msg_handler_t(logger::log_fn_t log, task::scheduler_t* scheduler,
                             tallyra::venue_state_t* venue, update_plan_t update)
    : m_impl(std::make_unique<impl>(std::move(log), scheduler, venue, std::move(update))) {}

msg_handler_t::~msg_handler_t() {
  m_impl->stop();
}

bool msg_handler_t::connect(const std::string& server, std::function<void(bool)> notify) {
  impl& h = *m_impl;
  // The address is read from the settings file, UTF-8: name resolution and the page address
  // take it as it stands; only the log lines show it in GBK.
  h.server = server;
  h.notify = std::move(notify);
  h.venue->set_host(server);
  write_log(h.log, logger::info, "connect main server[%s]...", logger::utf8_text(server));
  return h.connector->start(
      h.server, network::k_core_server_port, [&h] { h.on_connected(); }, [&h] { h.on_disconnected(); });
}

void msg_handler_t::stop() {
  m_impl->stop();
}

}  // namespace tovik
