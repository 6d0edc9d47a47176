// CefOvlaDlg: glimmet's one window. A frameless toolkit frame that shows one web page, named by
// the program's command line, in the browser "web_main_view"; it opens centred on the screen
// with the caption "Vemora-" + app_name, is cut to a rounded rectangle, can be dragged by the
// strip along its top edge (drag_strip.h) and closes on Esc. The page covers the window, so the
// drag runs on the copies of the page's mouse messages, as in the other page windows.
//
//   constructed   the command line is parsed (params.h) and logged with credentials masked
//   created       centred, not scaled for the screen's resolution; the program's core-server
//                 worker starts, then the browser with the page address
//   running       WM_NAVIGATE_PAGE loads the page again; the page model's and the browser's
//                 notices (WM_HTTP_PORT_READY, WM_CORE_CONNECTION, load ends) are ignored; the
//                 starter's "_glimmet_exec_start_param" brings the window to the front
//   closed        by Esc or a close request: hidden, the message loop asked to end, the browser
//                 hidden and the window destroyed
#pragma once

#include <optional>
#include <string>

#include "browser/web.h"
#include "framework/logger/write_log.h"
#include "glimmet/drag_strip.h"
#include "glimmet/params.h"
#include "ui/frame.h"

namespace tovik::glimmet {

// The name of the page browser.
constexpr const char* k_browser_name = "web_main_view";
// The caption is this followed by the command line's app_name.
constexpr const char* k_caption_prefix = "Vemora-";

class CGlimmetApp;

class CefOvlaDlg : public UIFrame {
 public:
  // Parses the command line's first argument (none: nothing is parsed, an error is logged and
  // the window opens with the defaults and no page).
  CefOvlaDlg(CGlimmetApp& app, cef::web_t& web, logger::log_fn_t log,
             const std::optional<std::string>& argument);
  ~CefOvlaDlg() override;

  // Creates the window centred on the screen at the parsed size; false when it cannot be made.
  bool CreateCentered();
  // Shows the window normally (out of the minimised or hidden state) in front of the others,
  // without keeping it on top, and gives it the focus where the window manager lets it.
  void BringToFront();
  // The starter's "_glimmet_exec_start_param": the window comes to the front.
  void OnExecStartParam();

  const ovla_params_t& params() const { return m_params; }
  std::string svr_info() const { return m_params.svr_info; }
  // The page address: the command line's url when it is an http or https address, else empty.
  const std::string& url() const { return m_url; }
  std::string browser_name() const { return m_browser_name; }

  void Relayout() override;
  void Destroy() override;
  intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
  void PaintBackground(UICanvas& canvas) override;

 private:
  void OnCreate();
  void OnClose();
  bool HandleDrag(unsigned message, intptr_t lparam);
  void ApplyRoundOutline();

  CGlimmetApp& m_app;
  cef::web_t& m_web;
  logger::log_fn_t m_log;
  std::string m_browser_name = k_browser_name;
  ovla_params_t m_params;
  std::string m_url;
  drag_strip_t m_drag;
  int m_outline_width = 0;
  int m_outline_height = 0;
  std::unique_ptr<UIImage> m_icon;
};

}  // namespace tovik::glimmet
