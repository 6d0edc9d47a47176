// The pop-up host and the clipboard of the controls on the platform layer's windows.
#include "ui/toolkit.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/clipboard.h"
#include "platform/message_layer.h"
#include "platform/window.h"
#include "ui/canvas.h"
#include "ui/controls/clipboard.h"
#include "ui/controls/keys.h"
#include "ui/controls/popup_host.h"

namespace pf = tovik::platform;

namespace {

// A pop-up's own message: cut the window to its pixels (asked for from inside its paint).
constexpr unsigned kOutlineMessage = 2101;

uint32_t KeyModifiersOf(unsigned state) {
  return ((state & pf::mod_shift) ? kUIModShift : 0u) | ((state & pf::mod_control) ? kUIModControl : 0u);
}

class PlatformPopup final : public UIPopupWindow {
 public:
  PlatformPopup(UIPopupKind kind, UIPopupClient* client)
      : m_kind(kind), m_client(client), m_self(std::make_shared<PlatformPopup*>(this)) {}

  ~PlatformPopup() override {
    // From here on the window's messages and paints find no pop-up: no callback follows.
    *m_self = nullptr;
    if (m_grabbed) pf::release_grab(m_window);
    pf::destroy_window(m_window);
  }

  bool Create(UIWindowHandle owner) {
    m_composited = pf::screen_composited();
    pf::window_options_t options;
    options.kind = pf::window_kind_t::popup;
    options.rect = pf::rect_t{0, 0, 1, 1};
    options.title = m_kind == UIPopupKind::Tip ? "tip" : "menu";
    options.transparent = m_kind != UIPopupKind::Tip && m_composited;
    options.takes_focus = false;
    options.topmost = true;
    options.skip_taskbar = true;
    options.owner = owner;
    std::shared_ptr<PlatformPopup*> self = m_self;
    options.paint = [self](pf::paint_t& paint) {
      if (PlatformPopup* popup = *self) popup->Paint(paint);
    };
    m_window = pf::create_window(options, [self](unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) {
      if (PlatformPopup* popup = *self) popup->Handle(message, wparam, lparam);
      return pf::result_t{0};
    });
    if (!m_window) return false;
    // A tip is only a picture: every click goes to the window below it.
    if (m_kind == UIPopupKind::Tip) pf::set_input_shape(m_window, pf::input_shape_t::none);
    return true;
  }

  void SetRect(const UIRect& r) override {
    m_rect = UIRect{r.x, r.y, std::max(r.width, 1), std::max(r.height, 1)};
    pf::move_window(m_window, pf::rect_t{m_rect.x, m_rect.y, m_rect.width, m_rect.height});
  }

  void Show() override {
    pf::show_window(m_window, pf::show_t::show_inactive);
    pf::raise_window(m_window);
  }

  void Hide() override {
    if (m_grabbed) {
      m_grabbed = false;
      pf::release_grab(m_window);
    }
    m_inside = false;
    pf::show_window(m_window, pf::show_t::hide);
  }

  bool IsShown() override { return pf::is_visible(m_window); }

  bool Grab() override {
    if (m_kind != UIPopupKind::Menu || !IsShown() || !pf::grab_input(m_window)) return false;
    m_grabbed = true;
    return true;
  }

  void Invalidate() override { pf::invalidate(m_window); }

  bool SetTimer(uint32_t timer_id, uint32_t interval_ms) override {
    return pf::set_timer(m_window, timer_id, interval_ms);
  }

  void KillTimer(uint32_t timer_id) override { pf::kill_timer(m_window, timer_id); }

  UIWindowHandle handle() override { return m_window; }

 private:
  bool Inside(pf::point_t p) const {
    return p.x >= 0 && p.y >= 0 && p.x < m_rect.width && p.y < m_rect.height;
  }

  void Paint(pf::paint_t& paint) {
    if (!m_canvas || m_canvas->Width() != m_rect.width || m_canvas->Height() != m_rect.height)
      m_canvas = std::make_unique<UICanvas>(m_rect.width, m_rect.height);
    m_canvas->ResetStates();
    // Menus and balloons have transparent corners; a tip is opaque.
    m_canvas->Clear(m_kind == UIPopupKind::Tip ? 0xFFFFFFFF : 0);
    std::shared_ptr<PlatformPopup*> alive = m_self;
    m_client->PopupPaint(*m_canvas);
    if (!*alive) return;
    m_canvas->ResetStates();
    paint.blit(m_canvas->Bitmap().NativeSurface(), 0, 0);
    // Without a compositing manager the transparent corners would show black: the window is
    // cut to its pixels instead (outside the window system's drawing).
    if (m_kind != UIPopupKind::Tip && !m_composited) pf::post(m_window, kOutlineMessage);
  }

  void ApplyOutline() {
    if (!m_canvas) return;
    std::vector<pf::rect_t> shape = pf::opaque_rects(m_canvas->Bitmap().NativeSurface());
    if (shape == m_outline) return;  // the outline changes the window, which paints it again
    m_outline = std::move(shape);
    pf::set_outline(m_window, pf::input_shape_t::opaque_pixels, m_canvas->Bitmap().NativeSurface());
  }

  // The grab ended without the toolkit asking for it; the client hears of it once.
  void Dismiss() {
    if (!m_grabbed) return;
    m_grabbed = false;
    pf::release_grab(m_window);
    m_client->PopupDismissed();
  }

  void Handle(unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) {
    // Any client call may destroy this pop-up; nothing of it is touched after that.
    std::shared_ptr<PlatformPopup*> alive = m_self;
    const pf::point_t p = pf::point_of(lparam);
    switch (message) {
      case pf::msg::mouse_move: {
        const bool inside = Inside(p);
        const bool left = m_inside && !inside;
        m_inside = inside;
        m_client->PopupMouseMove(p.x, p.y);
        if (left && *alive) m_client->PopupMouseLeave();
        break;
      }
      case pf::msg::mouse_leave:
        if (m_inside) {
          m_inside = false;
          m_client->PopupMouseLeave();
        }
        break;
      case pf::msg::left_down:
      case pf::msg::right_down:
      case pf::msg::middle_down:
        // With the grab every press of the display comes here; one outside closes the menu.
        if (m_grabbed && !Inside(p)) Dismiss();
        break;
      case pf::msg::left_up:
        m_client->PopupButtonUp(p.x, p.y);
        break;
      case pf::msg::key_down:
        UISetKeyModifiers(KeyModifiersOf(static_cast<unsigned>(lparam)));
        m_client->PopupKeyDown(static_cast<uint32_t>(wparam));
        UISetKeyModifiers(0);
        break;
      case pf::msg::grab_lost:
        Dismiss();
        break;
      case pf::msg::shown:
        // Hidden by something other than Hide while it held the grab: the grab is gone too.
        if (wparam == 0) Dismiss();
        break;
      case pf::timer_message:
        if (!m_client->PopupTimer(static_cast<uint32_t>(wparam)) && *alive)
          pf::kill_timer(m_window, static_cast<unsigned>(wparam));
        break;
      case kOutlineMessage:
        ApplyOutline();
        break;
      default:
        break;
    }
  }

  UIPopupKind m_kind;
  UIPopupClient* m_client;
  // The pop-up as its window's callbacks find it; null once it is being destroyed.
  std::shared_ptr<PlatformPopup*> m_self;
  pf::window_id_t m_window = pf::no_window;
  UIRect m_rect{0, 0, 1, 1};
  std::unique_ptr<UICanvas> m_canvas;
  std::vector<pf::rect_t> m_outline;
  bool m_composited = false;
  bool m_grabbed = false;
  bool m_inside = false;
};

class PlatformPopupHost final : public UIPopupHost {
 public:
  std::unique_ptr<UIPopupWindow> CreatePopup(UIPopupKind kind, UIWindowHandle owner,
                                             UIPopupClient* client) override {
    if (!client) return nullptr;
    auto popup = std::make_unique<PlatformPopup>(kind, client);
    if (!popup->Create(owner)) return nullptr;
    return popup;
  }

  UIRect WorkAreaAt(UIPoint screen_point) override {
    const pf::rect_t r = pf::work_area_at(pf::point_t{screen_point.x, screen_point.y});
    return UIRect{r.x, r.y, r.width, r.height};
  }

  void RunNestedLoop(const std::function<bool()>& keep_running) override { pf::run_loop_while(keep_running); }
};

}  // namespace

bool UIStartToolkit() {
  // Opening the display makes the calling thread the user-interface thread.
  if (!pf::display_available()) return false;
  pf::require_ui_thread("UIStartToolkit");
  static PlatformPopupHost* host = nullptr;
  if (host) return true;
  host = new PlatformPopupHost();  // never destroyed: pop-ups may outlive any owner
  UISetPopupHost(host);
  UISetClipboard(UIClipboard{[] { return pf::clipboard_text(); },
                             [](const std::string& utf8) { return pf::set_clipboard_text(utf8); }});
  return true;
}
