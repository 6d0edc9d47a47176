// The console's page windows as the program reaches them: the page bridge, the page interfaces
// and the main window, all made after the logon. They carry the browser stack (WebKitGTK and
// the many libraries beneath it), which the console loads only then, so that its logon window
// shows sooner: the page windows are a module of their own in the program folder,
// k_console_pages_module, whose one entry point (k_console_pages_entry) makes this object. The
// module calls the console's own platform, framework and toolkit, which the program exports
// (console/CMakeLists.txt); it is never unloaded.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "page_window/page_geometry.h"

namespace tovik {

class console_context_t;

// What the main window asks of the console program.
struct main_window_services_t {
  // The layout box: the rectangle in which the console places its windows.
  std::function<screen_rect_t()> console_rect;
  // Shows the hidden relogon window (when it is not shown already).
  std::function<void()> show_relogin_dialog;
  // Shows the account-rights error dialog.
  std::function<void()> show_account_dialog;
};

// UI thread only; the console context must outlive it. As it goes, the page interfaces forget
// the main window and both go; the page bridge stays with the context until the context goes.
class console_pages_t {
 public:
  virtual ~console_pages_t() = default;
  // Makes the page bridge (which hears of the web server the connection has announced
  // meanwhile), registers the page interfaces, and makes and shows the main window. False
  // with the reason in `error` when the bridge or the window cannot be made.
  virtual bool start(const main_window_services_t& services, std::string& error) = 0;
};

// The module's file in the program folder and its entry point, a function of the type
// make_console_pages_fn that makes the page windows of the context (the caller owns them).
inline constexpr const char* k_console_pages_module = "console_pages.so";
inline constexpr const char* k_console_pages_entry = "tovik_make_console_pages";
using make_console_pages_fn = console_pages_t* (*)(console_context_t& context);

}  // namespace tovik
