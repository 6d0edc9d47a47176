// CAccExcDlg: the console's account-rights notice. When the core server reports another venue
// than the one the console is logged on to, the main window shows it with the text
// "帐号权限异常，请重新登录". Confirming it (the OK button or Enter) asks the main window to
// show the relogon window (MAIN_SHOW_RELOGIN); the close button only hides it. It is made once,
// on first use, and then hidden and shown again; it is modeless.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/message_layer.h"
#include "ui/controls/button.h"
#include "ui/frame.h"

namespace tovik {

class CAccExcDlg : public UIFrame {
 public:
  static constexpr int32_t k_width = 400;
  static constexpr int32_t k_height = 210;
  // The one reason the dialog is shown with: the account rights of another venue.
  static constexpr int32_t k_code_account = 2128;
  static constexpr int32_t k_result_confirmed = 1010;

  CAccExcDlg();
  // `owner` is the window the confirmation is posted to (the main window).
  explicit CAccExcDlg(platform::window_id_t owner);

  // Makes the window (hidden) with its buttons.
  bool Create(int32_t x, int32_t y, int32_t width, int32_t height, const wchar_t* caption,
              std::unique_ptr<UIImage> shadow_image);

  void set_code(int32_t code) { m_code = code; }
  int32_t code() const { return m_code; }
  int32_t result() const { return m_result; }
  // The confirmation: the OK button and Enter.
  void Confirm();

  void Paint(UICanvas& canvas) override;
  void Destroy() override;
  intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

  UIButton3* close_button() const { return m_close.get(); }
  UIFlatButtonEx* ok_button() const { return m_ok.get(); }

 private:
  void OnCreate();

  int32_t m_result = 0;
  UIRef<UIButton3> m_close;
  UIRef<UIFlatButtonEx> m_ok;
  std::wstring m_title = L"系统提示";
  std::unique_ptr<UIImage> m_image;
  platform::window_id_t m_owner = platform::no_window;
  int32_t m_code = 0;
};

}  // namespace tovik
