/*
 * Builds and paints a small notice window in which the OK button and Enter both lead to Confirm,
 * while the close button sets the result to 0 and hides it. Create makes the frame first and then
 * the picture and buttons through OnCreate. Paint reads the code set by set_code, so a changed
 * code needs a repaint to show.
 */
#include "console/windows/acc_exc_dlg.h"

#include "console/core/constants.h"
#include "console/core/data_transfer_impl.h"
#include "platform/window.h"
#include "ui/canvas.h"
#include "ui/font.h"
#include "ui/lang.h"
#include "ui/res_manager.h"

namespace tovik {

CAccExcDlg::CAccExcDlg() = default;

CAccExcDlg::CAccExcDlg(platform::window_id_t owner) : m_owner(owner) {}

bool CAccExcDlg::Create(int32_t x, int32_t y, int32_t width, int32_t height, const wchar_t* caption,
                        std::unique_ptr<UIImage> shadow_image) {
  if (!UIFrame::Create(x, y, width, height, caption, std::move(shadow_image))) return false;
  OnCreate();
  return true;
}

void CAccExcDlg::OnCreate() {
  m_image = UIResManager::Instance().LoadImage(L"consoleskin/excdlg/roadblock.png");
  m_close = new UIButton3(this, 1009, 0, 0,
                          UIResManager::Instance().LoadStateImage(L"consoleskin/frame-close-n.png",
                                                                  L"consoleskin/frame-close-m.png",
                                                                  L"consoleskin/frame-close-p.png"));
  m_close->SetAnchors(-1, 10, 5, -1, 12, 12);
  m_close->set_click_handler([this] {
    m_result = 0;
    HideWindow();
  });
  m_ok = new UIFlatButtonEx(this, 2200, 0, 0, 100, 30, UILang::Global().GetText(L"确定"));
  m_ok->SetAnchors(-1, -1, 5, 5, 100, 30);
  m_ok->set_font_size(12);
  m_ok->set_text_colour(0xFFFCFCFC);
  m_ok->set_background_colour(0xFF01A2CA);
  m_ok->set_click_handler([this] { Confirm(); });
}

void CAccExcDlg::Confirm() {
  // With another code, such as the initial 0, nothing is posted and the notice just hides with the
  // confirmed result.
  if (m_code == k_code_account) post_command(m_owner, WM_MAIN_COMMAND, MAIN_SHOW_RELOGIN, 0);
  m_result = k_result_confirmed;
  HideWindow();
}

intptr_t CAccExcDlg::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == platform::msg::key_down && wparam == platform::key_return) {
    UIRef<UIFrame> keep(this);
    Confirm();
  }
  return UIFrame::WindowProc(message, wparam, lparam);
}

void CAccExcDlg::Paint(UICanvas& canvas) {
  const int32_t w = width();
  const int32_t h = height();
  canvas.FillRect(0xFFFFFFFF, 0, 0, w, h);
  canvas.FillRect(0xFFEAECED, 0, 0, w, 35);
  // At the height of 210 this 50-pixel band ends exactly at the bottom edge.
  canvas.FillRect(0xFFEAECED, 0, 160, w, 50);
  const auto title_font = UICreateFont(12);
  canvas.DrawText(m_title, 0xFF000000, 15, 5, w - 37, 24, kUITextVCenter | kUITextEllipsis, title_font.get());
  // Without a picture the width counts as 0 and the text starts at 60. With one 50 wide, the
  // picture covers 40 to 90 and the text starts at 110, a gap of 20.
  const int32_t image_width = m_image ? m_image->Width() : 0;
  if (m_image)
    canvas.DrawImage(m_image.get(), m_code == k_code_account ? 40 : 10, 60, m_image->Width(),
                     m_image->Height());
  if (m_code == k_code_account) {
    const auto font = UICreateFont(14);
    canvas.DrawText(L"帐号权限异常，请重新登录", 0xFF000000, image_width + 60, 80, w, 30,
                    kUITextVCenter | kUITextEllipsis, font.get());
  }
}

void CAccExcDlg::Destroy() {
  UIFrame::Destroy();
  // The references are dropped after the frame's own teardown; from then on close_button and
  // ok_button return null.
  m_close.reset();
  m_ok.reset();
}

}  // namespace tovik
