// The pop-up host of the toolkit's menus and tips over the window layer: pop-up windows that
// never take the focus, painted by the toolkit, with the pointer and keyboard grab for menus.
// The console installs it before it shows its tray menu. UI thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/window.h"
#include "ui/controls/popup_host.h"

namespace tovik {

class menu_host_t : public UIPopupHost {
 public:
  std::unique_ptr<UIPopupWindow> CreatePopup(UIPopupKind kind, UIWindowHandle owner,
                                             UIPopupClient* client) override;
  UIRect WorkAreaAt(UIPoint screen_point) override;
  void RunNestedLoop(const std::function<bool()>& keep_running) override;

  // The pop-up shown last (a menu's nested loop runs on it while it is on the screen).
  void set_active(platform::window_id_t window) { m_active = window; }
  platform::window_id_t active() const { return m_active; }

 private:
  platform::window_id_t m_active = platform::no_window;
};

// Installs the process's one host when no host is installed yet; returns it.
menu_host_t& install_menu_host();

}  // namespace tovik
