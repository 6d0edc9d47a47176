// CMainWnd: the message centre's one window. A frameless page window (the page window base in
// the message centre's variant: a resizing border, Escape hides) with the page browser
// "console_sarvello", titled "Vemora-Ostrelle", that lives in the notification area.
//
//   tray icon   shows whether the core server is connected (pictures 128 and 312); it is there
//               from creation until close and is added again whenever the window hides
//   flash       the page's "flash_ico": while the window is hidden or minimised the icon
//               blinks, its picture and no picture taking turns every 250 ms; a left click
//               on the icon shows the window, stops the blinking and shows the picture again
//   hide        the page's "close_win", Escape and a close request hide the window to the tray
//   front       a later start of the program (hand-over) shows the window in front of the
//               others; the blinking goes on
//   close       the tray menu's "退出" or a close request: hidden, blinking stopped, tray icon
//               removed, the message loop asked to end
//
// Messages: WM_HTTP_PORT_READY (the next load of the centre page pushes the values again; the
// centre page loads), WM_CORE_CONNECTION (the icon follows), WM_NAVIGATE_PAGE (the centre page
// loads again), WM_TRAY_NOTIFY (the icon's clicks), WM_BRING_TO_FRONT.
//
// UI thread only.
#pragma once

#include <memory>
#include <string>

#include "browser/web.h"
#include "framework/logger/write_log.h"
#include "page_window/page_window.h"
#include "platform/tray.h"
#include "ui/image.h"

namespace tovik::hubrello {

class CConsoleSarvelloApp;

// The tray icon's clicks (wparam the icon id, lparam the kind of click).
constexpr unsigned WM_TRAY_NOTIFY = 0x600;
// Show the window in front of the others (wparam 0).
constexpr unsigned WM_BRING_TO_FRONT = 0x601;
// The blinking timer and its period.
constexpr unsigned k_flash_timer = 1000;
constexpr unsigned k_flash_period_ms = 250;
// The window's title (also the tray icon's tip).
constexpr const char* k_window_title = "Vemora-Ostrelle";
// The window's size before the screen's scale.
constexpr int k_window_width = 510;
constexpr int k_window_height = 361;

class CMainWnd : public Glimmet {
 public:
  CMainWnd(CConsoleSarvelloApp& app, cef::web_t& web, logger::log_fn_t log);
  ~CMainWnd() override;

  // Creates the window centred on the screen with the "Connecting..." page, not yet shown.
  bool CreateCentered();

  // Starts the blinking when the window is hidden or minimised; otherwise nothing.
  void flash() override;
  // Adds the tray icon (again), hides the window and its browser.
  void hide_to_tray();
  // Escape and the base class's hiding go to the tray.
  void Hide() override { hide_to_tray(); }

  platform::tray_id_t tray_icon() const { return m_tray; }
  bool connected() const { return m_connected; }
  bool blinking() const { return m_blinking; }

 protected:
  bool OnInitDialog() override;
  platform::result_t WindowProc(unsigned message, platform::wparam_t wparam,
                                platform::lparam_t lparam) override;

 private:
  void AddTrayIcon();
  void SetConnected(bool connected);
  void OnTrayNotify(platform::lparam_t what);
  void ShowTrayMenu();
  void BringToFront();
  void Blink();
  void StopBlinking();
  void LoadCenterPage();
  void OnClose();
  const UIImage* CurrentPicture() const;

  CConsoleSarvelloApp& m_app;
  logger::log_fn_t m_log;
  std::unique_ptr<UIImage> m_connected_picture;
  std::unique_ptr<UIImage> m_disconnected_picture;
  std::unique_ptr<UIImage> m_blank_picture;
  bool m_connected = false;
  platform::tray_id_t m_tray = platform::no_tray_icon;
  bool m_blinking = false;
  // Whether the blinking icon shows its picture now; the first blink takes it away.
  bool m_icon_shown = true;
  bool m_closed = false;
};

}  // namespace tovik::hubrello
