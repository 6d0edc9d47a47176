/*
 * Connects a view tree to one host window. EnsureWindow creates the window, and only then can it
 * be placed, shown or given timers; after Destroy it is not created again. The timer map ties each
 * timer id to the view that set it, and PopupTimer uses it to pass a tick on. Input and paint
 * calls from the window go to the root view's own handlers.
 */
#include "ui/controls/popup_root.h"

#include <utility>

namespace {

// Not owned: the installer has to keep the host alive while it is set here.
UIPopupHost* g_host = nullptr;

}  // namespace

void UISetPopupHost(UIPopupHost* host) {
  g_host = host;
}

UIPopupHost* UIGetPopupHost() {
  return g_host;
}

UIPopupRoot::UIPopupRoot(UIPopupKind kind) : UIView(nullptr, 0), m_kind(kind) {}

UIPopupRoot::~UIPopupRoot() = default;

void UIPopupRoot::Destroy() {
  // Set first, so that nothing run by the teardown below can make a new window through
  // EnsureWindow.
  m_destroyed = true;
  UIView::Destroy();
  for (auto& entry : m_timers)
    if (m_window) m_window->KillTimer(entry.first);
  // Moved out first: the timer map holds views whose release may come back here.
  auto timers = std::move(m_timers);
  timers.clear();
  m_window.reset();
}

bool UIPopupRoot::EnsureWindow(UIWindowHandle owner) {
  if (m_window) return true;
  if (m_destroyed || !g_host) return false;
  m_window = g_host->CreatePopup(m_kind, owner, this);
  return m_window != nullptr;
}

void UIPopupRoot::PlaceWindow(const UIRect& screen_rect) {
  m_screen_rect = screen_rect;
  // The view tree starts at (0, 0) inside the window; the screen position is kept in m_screen_rect
  // alone.
  SetRect(0, 0, screen_rect.width, screen_rect.height);
  if (m_window) m_window->SetRect(screen_rect);
}

void UIPopupRoot::HideWindow() {
  if (m_window) m_window->Hide();
}

bool UIPopupRoot::SetTimer(UIView* view, uint32_t timer_id, uint32_t interval_ms) {
  if (!m_window || !m_window->SetTimer(timer_id, interval_ms)) return false;
  // Ids are shared by the whole pop-up: a second view using the same id takes the timer over. The
  // map's reference keeps the view alive until the timer is killed.
  m_timers[timer_id] = view;
  return true;
}

bool UIPopupRoot::KillTimers(UIView* view) {
  bool any = false;
  for (auto it = m_timers.begin(); it != m_timers.end();) {
    if (it->second == view) {
      if (m_window) m_window->KillTimer(it->first);
      // Holds the reference past the erase, so the view is not released while the map is being
      // changed.
      UIRef<UIView> entry = std::move(it->second);
      it = m_timers.erase(it);
      any = true;
    } else {
      ++it;
    }
  }
  return any;
}

bool UIPopupRoot::KillTimer(uint32_t timer_id) {
  if (m_window) m_window->KillTimer(timer_id);
  auto it = m_timers.find(timer_id);
  if (it != m_timers.end()) {
    UIRef<UIView> entry = std::move(it->second);
    m_timers.erase(it);
  }
  return true;
}

void UIPopupRoot::ClientToView(UIPoint& point, UIView* view) {
  const UIRect rect = view->GetFrameRect();
  point.x -= rect.x;
  point.y -= rect.y;
}

void UIPopupRoot::InvalidateView(UIView* /*view*/) {
  // A pop-up is small and repainted whole.
  if (m_window) m_window->Invalidate();
}

void UIPopupRoot::InvalidateAll() {
  if (m_window) m_window->Invalidate();
}

UIWindowHandle UIPopupRoot::GetHwnd() {
  return m_window ? m_window->handle() : 0;
}

void UIPopupRoot::PopupPaint(UICanvas& canvas) {
  if (width() < 1 || height() < 1) return;
  PaintBackground(canvas);
  Paint(canvas);
  PaintOverlay(canvas);
}

bool UIPopupRoot::PopupTimer(uint32_t timer_id) {
  auto it = m_timers.find(timer_id);
  if (it == m_timers.end()) return false;
  // A counted copy, since OnTimer may kill this very timer and drop the map's reference.
  UIRef<UIView> view = it->second;
  if (view->OnTimer(timer_id)) return true;
  KillTimer(timer_id);
  return false;
}
