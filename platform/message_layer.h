// The UI-thread message layer. Every window of the suite registers a handler under a window
// id; any thread may post (window id, message, wparam, lparam) to it, and the handler runs on
// the UI thread (the thread that runs the GLib main loop of the default main context).
//
// - Windows are addressed by id, never by pointer: a post is resolved when it is delivered,
//   and a message for a window that is gone by then is dropped.
// - send() waits for the handler when called from another thread, with a bound: it gives up
//   when the window goes away, when the layer shuts down or when the time limit passes. On the
//   UI thread it calls the handler directly.
// - The queue is bounded; a post that does not fit is refused (post returns false).
// - Timers deliver timer_message (wparam = the timer's id) to their window on the UI thread
//   and end with the window.
// - Handlers, tasks and timers run inside guarded_call (message_layer_guard.h): an exception
//   one of them throws is reported and contained, and the rest of the queue is delivered.
// - "UI thread only" is checked in every build type: such an operation called from another
//   thread reports itself and ends the process.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/message_layer_guard.h"

namespace tovik::platform {

using window_id_t = std::uint64_t;  // 0 is never a window
using wparam_t = std::uintptr_t;
using lparam_t = std::intptr_t;
using result_t = std::intptr_t;
using message_handler_t = std::function<result_t(unsigned message, wparam_t wparam, lparam_t lparam)>;

constexpr window_id_t no_window = 0;
// Delivered by the timers below; wparam is the timer id.
constexpr unsigned timer_message = 0x113;
// How many messages may wait for the UI thread at once.
constexpr std::size_t queue_limit = 65536;
// Default bound of a cross-thread send().
constexpr std::chrono::milliseconds default_send_limit{10000};

// Makes the calling thread the UI thread. The first register_window() does it implicitly.
void attach_ui_thread();
bool is_ui_thread();
// The check that opens every UI-thread-only operation, here and in the layers above: off the
// UI thread (or before there is one) it reports "<operation> called off the UI thread" and
// aborts. It stays on in every build type.
void require_ui_thread(const char* operation);

// UI thread only. `native` is an opaque pointer the window's owner may want found again
// (its toolkit widget); the layer never dereferences it.
window_id_t register_window(message_handler_t handler, void* native = nullptr);
// UI thread only. Cancels the window's timers; messages still queued for it are dropped
// when their turn comes, and senders waiting on them are released.
void unregister_window(window_id_t id);
// Any thread.
bool window_exists(window_id_t id);
// UI thread only: the opaque pointer given at registration (nullptr when gone or none),
// and the reverse lookup.
void* native_of(window_id_t id);
window_id_t find_window(void* native);

// Any thread. False when the window is gone, the queue is full or the layer is shut down.
bool post(window_id_t id, unsigned message, wparam_t wparam = 0, lparam_t lparam = 0);
// Runs `task` on the UI thread (not bound to a window). False when refused as above.
bool post_task(std::function<void()> task);
// Any thread. The handler's result, or nothing when the window is gone (or goes before its
// turn), the layer shut down, the queue is full, the limit passed before delivery began, or
// the handler threw (from another thread; on the UI thread the exception reaches the caller).
std::optional<result_t> send(window_id_t id, unsigned message, wparam_t wparam = 0, lparam_t lparam = 0,
                             std::chrono::milliseconds limit = default_send_limit);

// UI thread only. Starts (or restarts) timer `timer_id` of the window; interval in
// milliseconds (0 is taken as 1). False when the window is gone.
bool set_timer(window_id_t id, unsigned timer_id, unsigned interval_ms);
// UI thread only. False when there was no such timer.
bool kill_timer(window_id_t id, unsigned timer_id);

// The exit path: refuses further posts, drops everything queued and releases every waiting
// sender. Any thread; idempotent.
void shutdown();
// For tests and restarts: undoes shutdown() and forgets every window (UI thread).
void reset();

// Counters for tests and diagnostics.
std::size_t pending_messages();
std::size_t window_count();

}  // namespace tovik::platform
