/*
 * Runs the worker thread that makes the core-server link, and prepares messages for the page. Each
 * pass of worker_loop builds a new dispatcher; a failed pass discards it and tries again, a
 * successful one fills the page model and sleeps until m_stopping is set. m_lock guards the state
 * shared with shutdown(), while m_sink_lock covers just the network log sink, which
 * on_web_server() has created and forward_line() feeds. shutdown() sets the flag, wakes or
 * interrupts the worker, joins it and then destroys what it used.
 */
#include "centerlink/context.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

#include <exception>
#include <vector>

#include "framework/translate/json_translator.h"
#include "framework/util/util.h"

namespace tovik {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// Fields that hold a password: a page has no use for one.
bool is_password(const FieldDescriptor* field) {
  // Bytes fields count as strings here too. Names are compared exactly, so a password field under
  // another name has to be added to this list.
  return field->cpp_type() == FieldDescriptor::CPPTYPE_STRING &&
         (field->name() == "password" || field->name() == "opt_pwd");
}

void clear_passwords(Message& message) {
  const google::protobuf::Reflection* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  // Lists just the fields that are set, so the descent below creates no empty submessages, and the
  // list is complete before clearing starts.
  reflection->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    if (is_password(field)) {
      reflection->ClearField(&message, field);
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (field->is_repeated()) {
        for (int i = 0; i < reflection->FieldSize(message, field); ++i)
          clear_passwords(*reflection->MutableRepeatedMessage(&message, field, i));
      } else {
        clear_passwords(*reflection->MutableMessage(&message, field));
      }
    }
  }
}

}  // namespace

std::string page_json(const Message& message, const logger::log_fn_t& log) {
  // The original may be shared with the page model's store, so the passwords are cleared in a copy
  // of the same concrete type.
  std::unique_ptr<Message> copy(message.New());
  copy->CopyFrom(message);
  clear_passwords(*copy);
  json_translator_t translator(log);
  return translator.to_json(*copy);
}

std::pair<center_t::message_fn_t, center_t::message_fn_t> make_page_pushes(page_calls_t calls,
                                                                           logger::log_fn_t log) {
  auto page = std::make_shared<const page_calls_t>(std::move(calls));
  center_t::message_fn_t call = [page, log](const center_t::message_ptr& message) {
    if (!message || !page->call_by_cpp) return;
    page->call_by_cpp(message->GetDescriptor()->full_name(), page_json(*message, log));
  };
  center_t::message_fn_t storage = [page, log](const center_t::message_ptr& message) {
    if (!message || !page->set_local_storage) return;
    page->set_local_storage(message->GetDescriptor()->full_name(), page_json(*message, log));
  };
  return {std::move(call), std::move(storage)};
}

app_context_t::app_context_t(program_values_t values, link_settings_t settings)
    : m_values(std::move(values)), m_settings(std::move(settings)) {
  m_logger = m_settings.debug ? std::make_unique<logger::logger>(*m_settings.debug)
                              : std::make_unique<logger::logger>();
  m_log = logger::make_log_function(*m_logger);
  m_scheduler = std::make_unique<task::scheduler_t>(m_log);
  // Its midnight task runs once the first connection attempt starts the scheduler.
  m_file_sink = std::make_unique<logger::sink::per_day_file_t>(m_logger.get(), m_scheduler.get());
  m_file_sink->start(m_values.log_file_name);
  // The sink captures this, so the destructor removes it before the members it uses go.
  m_forward_sink = m_logger->add_sink([this](const std::string& line) { forward_line(line); });
}

app_context_t::~app_context_t() {
  shutdown();
  m_logger->remove_sink(m_forward_sink);
  m_file_sink.reset();
  m_scheduler.reset();
}

center_t* app_context_t::center() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_center.get();
}

std::string app_context_t::local_address() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_local_address;
}

bool app_context_t::start_worker(platform::window_id_t main_window, page_calls_t page) {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_worker_started || m_stopping) return false;
  m_worker_started = true;
  m_center = std::make_unique<center_t>(m_log, m_values.session, m_values.pages);
  m_center->set_main_window(main_window);
  m_worker = std::thread([this, page = std::move(page)]() mutable { worker_loop(std::move(page)); });
  return true;
}

void app_context_t::worker_loop(page_calls_t page) {
  // The page model stays until shutdown() has joined this thread.
  center_t* const center = this->center();
  bool scheduler_started = false;
  for (;;) {
    link_options_t options;
    options.host = m_settings.host;
    options.heartbeat_seconds = m_settings.heartbeat_seconds;
    options.start_scheduler = !scheduler_started;
    auto link = std::make_shared<dispatcher_t>(m_log, center, m_scheduler.get(), options);
    // The page model now shares ownership of the link, which lasts at least until the sender is
    // cleared; the retry path and finish() both do that.
    center->set_sender([link](const center_t::message_ptr& message) { link->send(message); });
    bool stopping = false;
    {
      // Testing the flag and publishing the link happen under one lock: shutdown() either set the
      // flag before, and the loop ends here, or it finds the link with m_connecting set and
      // interrupts it. In two steps, a stop could slip between them and have to wait for the whole
      // attempt.
      std::lock_guard<std::mutex> g(m_lock);
      stopping = m_stopping;
      if (!stopping) {
        m_link = link;
        m_connecting = true;
      }
    }
    if (stopping) {
      finish(*link);
      return;
    }
    bool connected = false;
    try {
      connected = link->start([this](const std::string& host) { on_web_server(host); }, [] {});
    } catch (const std::exception& e) {
      // A failure of the connection's own event loop counts as a failed attempt.
      write_log(m_log, logger::error, "connect main server error[%s]", e.what());
    }
    // Set after a failed or thrown attempt too, because start() starts the scheduler before it
    // connects and the next dispatcher must not start it again.
    scheduler_started = true;

    std::unique_lock<std::mutex> g(m_lock);
    m_connecting = false;
    if (!connected) {
      // With the default of 10000 ms the next attempt begins ten seconds later. A stop set during
      // the attempt makes the wait return at once.
      m_wake.wait_for(g, m_settings.retry_interval, [this] { return m_stopping; });
      if (m_stopping) {
        g.unlock();
        finish(*link);
        return;
      }
      m_link.reset();
      g.unlock();
      // close() and not stop(): the shared scheduler has to keep running for the next attempt.
      link->close();
      center->set_sender(nullptr);
      continue;
    }
    g.unlock();

    const std::string address = link->local_address();
    {
      std::lock_guard<std::mutex> lg(m_lock);
      m_local_address = address;
    }
    center->set_local_address(address);
    // page can be moved out because this path leaves the loop; after a failed attempt it is still
    // whole for the next pass.
    auto pushes = make_page_pushes(std::move(page), m_log);
    center->set_page_pushes(std::move(pushes.first), std::move(pushes.second));
    center->retry_queue().start();

    g.lock();
    m_wake.wait(g, [this] { return m_stopping; });
    g.unlock();
    finish(*link);
    return;
  }
}

// The last steps of the worker: retry queue, connection, scheduler.
void app_context_t::finish(dispatcher_t& link) {
  if (center_t* center = this->center()) {
    center->retry_queue().stop();
    center->set_sender(nullptr);
  }
  link.stop();
  std::lock_guard<std::mutex> g(m_lock);
  m_link.reset();
}

void app_context_t::on_web_server(const std::string& host) {
  bool make = false;
  std::string client_name;
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_log_sink_made && !m_stopping) {
      // The flag is claimed under the lock, so repeated server messages create one sink; a failed
      // creation is not tried again.
      m_log_sink_made = make = true;
      client_name = m_values.log_client_prefix + (m_link ? m_link->local_address() : std::string());
    }
  }
  // Made before the version line is written: the log connector returns at once and keeps the
  // lines written while it connects, so the version line reaches the server too.
  if (make) create_log_sink(client_name, host);
  write_log(m_log, logger::info, "%s", version_info_text());
}

void app_context_t::create_log_sink(const std::string& client_name, const std::string& host) {
  // Built without holding m_sink_lock: construction may take long, and lines logged meanwhile go
  // through forward_line(), which needs that lock.
  std::unique_ptr<log_connector_t> sink;
  try {
    sink = std::make_unique<log_connector_t>(client_name, host, network::k_core_server_port,
                                             m_settings.log_sink);
  } catch (const std::exception& e) {
    write_log(m_log, logger::error, "create log connector error[%s]", e.what());
    return;
  }
  std::lock_guard<std::mutex> g(m_sink_lock);
  m_log_sink = std::move(sink);
}

void app_context_t::forward_line(const std::string& line) {
  std::lock_guard<std::mutex> g(m_sink_lock);
  if (m_log_sink) m_log_sink->send(line);
}

void app_context_t::shutdown() {
  std::shared_ptr<dispatcher_t> connecting;
  std::thread worker;
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_stopping = true;
    if (m_connecting) connecting = m_link;
    // Moving the thread out makes a second call find nothing to join.
    worker = std::move(m_worker);
  }
  m_wake.notify_all();
  // A connection attempt in progress ends now rather than at its time-out.
  if (connecting) connecting->interrupt();
  // m_lock must be free here, as the worker takes it on its way out.
  if (worker.joinable()) worker.join();
  // The dispatcher holds a bare pointer to the page model, so this reference goes before the model
  // does.
  connecting.reset();

  std::unique_ptr<log_connector_t> sink;
  {
    std::lock_guard<std::mutex> g(m_sink_lock);
    sink = std::move(m_log_sink);
  }
  sink.reset();
  std::unique_ptr<center_t> center;
  {
    std::lock_guard<std::mutex> g(m_lock);
    center = std::move(m_center);
  }
  center.reset();
}

}  // namespace tovik
