// Every callback that GLib, GDK or GTK makes into the window layer, the tray and the clipboard
// goes through the message layer's one guard (guarded_call): an exception thrown below it is
// reported to the exception log and contained, so it never unwinds through their C frames.
// Hand GLib guarded_callback<on_event>() where it would take on_event.
#pragma once

#include <type_traits>

#include "platform/message_layer_guard.h"

namespace tovik::platform {
namespace detail {

template <auto Fn, auto Fallback, typename Signature = decltype(Fn)>
struct guarded_callback_t;

template <auto Fn, auto Fallback, typename R, typename... Args>
struct guarded_callback_t<Fn, Fallback, R (*)(Args...)> {
  static R call(Args... args) {
    if constexpr (std::is_void_v<R>)
      guarded_call("a window-system callback", [&] { Fn(args...); });
    else
      return guarded_call("a window-system callback", static_cast<R>(Fallback), [&] { return Fn(args...); });
  }
};

}  // namespace detail

// The guarded form of a callback function; one with a result answers `Fallback` when it threw.
template <auto Fn, auto Fallback = 0>
constexpr auto guarded_callback() {
  return &detail::guarded_callback_t<Fn, Fallback>::call;
}

}  // namespace tovik::platform
