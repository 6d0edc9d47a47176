// The message layer over the GLib default main context: one bounded queue drained by an idle
// source on the UI thread, a registry of windows by id, and timers as GLib timeout sources.
#include "platform/message_layer.h"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

namespace tovik::platform {
namespace {

struct window_entry_t {
  // The entry's map of timers has no lock. set_timer, kill_timer and unregister_window insist on
  // the UI thread, and on_timer runs there as a GLib callback; reset makes no such check, so its
  // caller must see to it.
  message_handler_t handler;
  void* native = nullptr;
  std::map<unsigned, guint> timers;  // timer id -> GLib source id
};

// What a waiting sender and the UI thread share. The sender may give up only while the
// message is still waiting; once the handler runs, the sender waits for its end (its wparam
// and lparam may point into the sender's stack).
struct send_state_t {
  // A message goes from waiting to running and then to done or dropped. From waiting it can also
  // go straight to dropped (release) or to abandoned (the sender's limit passed). Each change is
  // made under the mutex, so the sender and the UI thread cannot both claim a waiting message.
  enum class phase_t { waiting, running, done, dropped, abandoned };
  std::mutex mutex;
  std::condition_variable cv;
  phase_t phase = phase_t::waiting;
  result_t result = 0;
};

// Holds either a task or a window message; deliver looks at the task first and then ignores the
// id. A null send marks a post, for which nobody waits.
struct item_t {
  window_id_t id = no_window;
  unsigned message = 0;
  wparam_t wparam = 0;
  lparam_t lparam = 0;
  std::function<void()> task;
  std::shared_ptr<send_state_t> send;
};

// deliver takes a sender's mutex while it holds queue_mutex, so code that holds a sender's mutex
// must not take queue_mutex, or the two could deadlock.
struct layer_t {
  std::mutex registry_mutex;
  std::unordered_map<window_id_t, std::shared_ptr<window_entry_t>> windows;
  window_id_t next_id = 1;

  std::mutex queue_mutex;
  std::deque<item_t> queue;
  bool drain_scheduled = false;
  bool shut_down = false;

  std::mutex thread_mutex;
  std::thread::id ui_thread;
  bool ui_thread_set = false;
};

layer_t& layer() {
  static layer_t* instance = new layer_t;  // never destroyed: worker threads may post at exit
  return *instance;
}

void release(const std::shared_ptr<send_state_t>& state) {
  if (!state) return;
  std::lock_guard<std::mutex> lock(state->mutex);
  // Only a waiting message may be dropped here. One that is running keeps its phase, and deliver
  // sets the final one when the handler ends.
  if (state->phase == send_state_t::phase_t::waiting) state->phase = send_state_t::phase_t::dropped;
  state->cv.notify_all();
}

// The returned reference keeps the entry, and so its handler, alive even when that handler
// unregisters its own window.
std::shared_ptr<window_entry_t> lookup(window_id_t id) {
  auto& l = layer();
  std::lock_guard<std::mutex> lock(l.registry_mutex);
  auto it = l.windows.find(id);
  return it == l.windows.end() ? nullptr : it->second;
}

void deliver(item_t& item) {
  {
    // drain has already taken the whole batch off the queue, so shutdown cannot find these items
    // there. Checking before each one stops the rest of the batch when a handler in it calls
    // shutdown.
    auto& l = layer();
    std::lock_guard<std::mutex> lock(l.queue_mutex);
    if (l.shut_down) {
      release(item.send);
      return;
    }
  }
  if (item.task) {
    guarded_call("a task on the UI thread", item.task);
    return;
  }
  // The window may have gone since the message was queued. Releasing the sender at once saves it
  // from waiting out its limit.
  auto entry = lookup(item.id);
  if (!entry || !entry->handler) {
    release(item.send);
    return;
  }
  if (!item.send) {
    guarded_call("a window's message handler",
                 [&] { entry->handler(item.message, item.wparam, item.lparam); });
    return;
  }
  {
    // The lock covers only the claim, not the handler's run. Whichever side changes the phase
    // first wins: either the handler runs and the sender stays, or the sender has left and the
    // handler is skipped.
    std::lock_guard<std::mutex> lock(item.send->mutex);
    if (item.send->phase != send_state_t::phase_t::waiting) return;  // the sender gave up
    item.send->phase = send_state_t::phase_t::running;
  }
  // A handler that throws leaves its sender without a result.
  bool handled = false;
  result_t result = 0;
  guarded_call("a window's message handler", [&] {
    result = entry->handler(item.message, item.wparam, item.lparam);
    handled = true;
  });
  std::lock_guard<std::mutex> lock(item.send->mutex);
  item.send->result = result;
  item.send->phase = handled ? send_state_t::phase_t::done : send_state_t::phase_t::dropped;
  item.send->cv.notify_all();
}

// The swap and the cleared flag share one lock, so an item queued at the same moment is either in
// this batch or schedules a new drain. Messages posted by the batch's own handlers wait for the
// next drain, which lets GLib serve other sources in between.
gboolean drain(gpointer) {
  auto& l = layer();
  std::deque<item_t> batch;
  {
    std::lock_guard<std::mutex> lock(l.queue_mutex);
    batch.swap(l.queue);
    l.drain_scheduled = false;
  }
  // Each message on its own: one that fails never costs the others their delivery.
  for (auto& item : batch) guarded_call("the message queue", [&] { deliver(item); });
  return G_SOURCE_REMOVE;
}

// False means the item was not queued, and the caller has to deal with its sender. The limit
// counts waiting items, not those drain has already taken.
bool enqueue(item_t item) {
  auto& l = layer();
  std::lock_guard<std::mutex> lock(l.queue_mutex);
  if (l.shut_down || l.queue.size() >= queue_limit) return false;
  l.queue.push_back(std::move(item));
  // One source serves all that is queued before it runs: five posts in a row attach one idle
  // source, not five.
  if (!l.drain_scheduled) {
    l.drain_scheduled = true;
    // Attaching a source to the default context wakes it from any thread.
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  }
  return true;
}

// Holds ids instead of a pointer to the entry, so a tick for a window that is gone finds nothing
// instead of freed memory.
struct timer_data_t {
  window_id_t id;
  unsigned timer_id;
};

gboolean on_timer(gpointer data) {
  return guarded_call("a window's timer", G_SOURCE_CONTINUE, [&]() -> gboolean {
    auto* timer = static_cast<timer_data_t*>(data);
    auto entry = lookup(timer->id);
    guint self = g_source_get_id(g_main_current_source());
    if (!entry) return G_SOURCE_REMOVE;
    auto it = entry->timers.find(timer->timer_id);
    // The source must still be the one on record. After set_timer has replaced a timer, a tick of
    // the old source sees another id in the map and ends itself.
    if (it == entry->timers.end() || it->second != self) return G_SOURCE_REMOVE;
    // A handler that throws is reported; the timer keeps ticking.
    guarded_call("a window's timer", [&] { entry->handler(timer_message, timer->timer_id, 0); });
    return G_SOURCE_CONTINUE;
  });
}

void drop_timers(window_entry_t& entry) {
  for (auto& [timer_id, source] : entry.timers) g_source_remove(source);
  entry.timers.clear();
}

}  // namespace

void attach_ui_thread() {
  auto& l = layer();
  std::lock_guard<std::mutex> lock(l.thread_mutex);
  l.ui_thread = std::this_thread::get_id();
  l.ui_thread_set = true;
}

// False on every thread until a UI thread is set, so a send before that takes the queued way.
bool is_ui_thread() {
  auto& l = layer();
  std::lock_guard<std::mutex> lock(l.thread_mutex);
  return l.ui_thread_set && l.ui_thread == std::this_thread::get_id();
}

void require_ui_thread(const char* operation) {
  if (is_ui_thread()) return;
  report_fault(std::string(operation) + " called off the UI thread");
  std::abort();
}

window_id_t register_window(message_handler_t handler, void* native) {
  auto& l = layer();
  {
    // Without an earlier attach_ui_thread, the first thread to register a window becomes the UI
    // thread. The lock must end before require_ui_thread, which takes the same mutex.
    std::lock_guard<std::mutex> lock(l.thread_mutex);
    if (!l.ui_thread_set) {
      l.ui_thread = std::this_thread::get_id();
      l.ui_thread_set = true;
    }
  }
  require_ui_thread("register_window");
  auto entry = std::make_shared<window_entry_t>();
  entry->handler = std::move(handler);
  entry->native = native;
  std::lock_guard<std::mutex> lock(l.registry_mutex);
  // Ids count up, and reset does not restart them, so a late message for a closed window does not
  // reach a newer one.
  window_id_t id = l.next_id++;
  l.windows.emplace(id, std::move(entry));
  return id;
}

// Messages still queued for the window stay in the queue; deliver drops them when its lookup finds
// no entry.
void unregister_window(window_id_t id) {
  require_ui_thread("unregister_window");
  auto& l = layer();
  std::shared_ptr<window_entry_t> entry;
  {
    std::lock_guard<std::mutex> lock(l.registry_mutex);
    auto it = l.windows.find(id);
    if (it == l.windows.end()) return;
    entry = std::move(it->second);
    l.windows.erase(it);
  }
  drop_timers(*entry);
}

bool window_exists(window_id_t id) {
  return lookup(id) != nullptr;
}

void* native_of(window_id_t id) {
  require_ui_thread("native_of");
  auto entry = lookup(id);
  return entry ? entry->native : nullptr;
}

window_id_t find_window(void* native) {
  require_ui_thread("find_window");
  // Windows may be registered with a null native, so a null search would match one of them by
  // accident.
  if (!native) return no_window;
  auto& l = layer();
  std::lock_guard<std::mutex> lock(l.registry_mutex);
  for (auto& [id, entry] : l.windows)
    if (entry->native == native) return id;
  return no_window;
}

// True means queued, not handled: the window may still go before delivery. Whatever wparam or
// lparam point to must live until then.
bool post(window_id_t id, unsigned message, wparam_t wparam, lparam_t lparam) {
  if (!window_exists(id)) return false;
  item_t item;
  item.id = id;
  item.message = message;
  item.wparam = wparam;
  item.lparam = lparam;
  return enqueue(std::move(item));
}

bool post_task(std::function<void()> task) {
  // An empty task would look like a window message to deliver, which tells the two apart by
  // whether the task is set.
  if (!task) return false;
  item_t item;
  item.task = std::move(task);
  return enqueue(std::move(item));
}

std::optional<result_t> send(window_id_t id, unsigned message, wparam_t wparam, lparam_t lparam,
                             std::chrono::milliseconds limit) {
  // On the UI thread a queued send would wait for a drain that cannot run meanwhile, so the
  // handler is called directly. It then runs ahead of queued messages, the limit does not apply,
  // and an exception reaches the caller.
  if (is_ui_thread()) {
    auto entry = lookup(id);
    if (!entry || !entry->handler) return std::nullopt;
    return entry->handler(message, wparam, lparam);
  }
  if (!window_exists(id)) return std::nullopt;
  auto state = std::make_shared<send_state_t>();
  item_t item;
  item.id = id;
  item.message = message;
  item.wparam = wparam;
  item.lparam = lparam;
  item.send = state;
  if (!enqueue(std::move(item))) return std::nullopt;

  using phase_t = send_state_t::phase_t;
  std::unique_lock<std::mutex> lock(state->mutex);
  state->cv.wait_for(lock, limit,
                     [&] { return state->phase == phase_t::done || state->phase == phase_t::dropped; });
  // The limit bounds only the wait for the start. With 100 ms, a handler that starts after 90 ms
  // and runs for 500 ms holds the sender for about 590 ms; one not started by 100 ms is abandoned
  // and will not run.
  if (state->phase == phase_t::waiting) {
    state->phase = phase_t::abandoned;
    return std::nullopt;
  }
  // Delivery began before the limit: the handler may be using the sender's data, so wait
  // for its end (or for shutdown, which never interrupts a running handler).
  state->cv.wait(lock, [&] { return state->phase == phase_t::done || state->phase == phase_t::dropped; });
  if (state->phase != phase_t::done) return std::nullopt;
  return state->result;
}

bool set_timer(window_id_t id, unsigned timer_id, unsigned interval_ms) {
  require_ui_thread("set_timer");
  auto entry = lookup(id);
  if (!entry) return false;
  auto it = entry->timers.find(timer_id);
  // The old source goes before its id is overwritten. Removing it also frees its timer_data_t
  // through the destroy function given to GLib.
  if (it != entry->timers.end()) g_source_remove(it->second);
  auto* data = new timer_data_t{id, timer_id};
  guint source = g_timeout_add_full(G_PRIORITY_DEFAULT, interval_ms ? interval_ms : 1, on_timer, data,
                                    [](gpointer p) { delete static_cast<timer_data_t*>(p); });
  entry->timers[timer_id] = source;
  return true;
}

bool kill_timer(window_id_t id, unsigned timer_id) {
  require_ui_thread("kill_timer");
  auto entry = lookup(id);
  if (!entry) return false;
  auto it = entry->timers.find(timer_id);
  if (it == entry->timers.end()) return false;
  g_source_remove(it->second);
  entry->timers.erase(it);
  return true;
}

// Windows and timers stay; only the queue closes. The items are swapped out so that senders are
// released, and the tasks' captures destroyed, without holding the queue lock.
void shutdown() {
  auto& l = layer();
  std::deque<item_t> dropped;
  {
    std::lock_guard<std::mutex> lock(l.queue_mutex);
    l.shut_down = true;
    dropped.swap(l.queue);
  }
  for (auto& item : dropped) release(item.send);
}

void reset() {
  auto& l = layer();
  shutdown();
  std::unordered_map<window_id_t, std::shared_ptr<window_entry_t>> windows;
  {
    std::lock_guard<std::mutex> lock(l.registry_mutex);
    windows.swap(l.windows);
  }
  for (auto& [id, entry] : windows) drop_timers(*entry);
  std::lock_guard<std::mutex> lock(l.queue_mutex);
  // drain_scheduled is left alone: if a source is still attached, it will also drain what is
  // queued from now on.
  l.shut_down = false;
}

std::size_t pending_messages() {
  auto& l = layer();
  std::lock_guard<std::mutex> lock(l.queue_mutex);
  return l.queue.size();
}

std::size_t window_count() {
  auto& l = layer();
  std::lock_guard<std::mutex> lock(l.registry_mutex);
  return l.windows.size();
}

}  // namespace tovik::platform
