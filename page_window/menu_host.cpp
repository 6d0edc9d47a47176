/*
 * Gives the toolkit's menus and tips real platform windows. Each pop-up passes its painting,
 * mouse, key and timer events on to its client, which decides what they mean. Showing a pop-up
 * makes it the host's active window, and the nested loop runs on that window while a menu is open.
 */
#include "page_window/menu_host.h"

#include "ui/canvas.h"

namespace tovik {
namespace pf = platform;
namespace {

// Host and client are plain pointers that are not owned here; both must outlive the pop-up.
class popup_window_t : public UIPopupWindow {
 public:
  popup_window_t(menu_host_t* host, UIPopupKind kind, UIPopupClient* client)
      : m_host(host), m_kind(kind), m_client(client) {}
  ~popup_window_t() override {
    if (m_window != pf::no_window) {
      const pf::window_id_t window = m_window;
      // The member is cleared before the window is destroyed, so nothing that runs during the
      // destruction finds the old id. If the platform destroyed the window earlier, the destroyed
      // message has cleared it already.
      m_window = pf::no_window;
      pf::destroy_window(window);
    }
  }

  bool Make(UIWindowHandle owner) {
    pf::window_options_t options;
    options.kind = pf::window_kind_t::popup;
    options.transparent = m_kind != UIPopupKind::Tip;
    options.takes_focus = false;
    options.topmost = true;
    options.skip_taskbar = true;
    options.owner = owner;
    // A placeholder size until SetRect gives the real one.
    options.rect = pf::rect_t{0, 0, 1, 1};
    // Both callbacks hold this object's address, so it must stay in place while the window exists;
    // CreatePopup keeps it on the heap.
    options.paint = [this](pf::paint_t& paint) { Paint(paint); };
    m_window = pf::create_window(options, [this](unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) {
      return Handle(message, wparam, lparam);
    });
    if (m_window == pf::no_window) return false;
    // A tip takes no mouse input, so it does not get in the way of what lies under it.
    if (m_kind == UIPopupKind::Tip) pf::set_input_shape(m_window, pf::input_shape_t::none);
    return true;
  }

  void SetRect(const UIRect& r) override {
    m_rect = r;
    pf::move_window(m_window, pf::rect_t{r.x, r.y, r.width, r.height});
    // The cut-out outline belongs to the old size, so the next paint has to make it again.
    m_outline_done = false;
  }
  void Show() override {
    pf::show_window(m_window, pf::show_t::show_inactive);
    // A pop-up shown later, such as a submenu, takes this place in turn.
    m_host->set_active(m_window);
  }
  void Hide() override {
    // The grab goes first, so that a hidden window does not keep hold of the input.
    pf::release_grab(m_window);
    pf::show_window(m_window, pf::show_t::hide);
  }
  bool IsShown() override { return pf::is_visible(m_window); }
  bool Grab() override { return pf::grab_input(m_window); }
  void Invalidate() override { pf::invalidate(m_window); }
  bool SetTimer(uint32_t timer_id, uint32_t interval_ms) override {
    return pf::set_timer(m_window, timer_id, interval_ms);
  }
  void KillTimer(uint32_t timer_id) override { pf::kill_timer(m_window, timer_id); }
  UIWindowHandle handle() override { return m_window; }

 private:
  void Paint(pf::paint_t& paint) {
    if (m_rect.width < 1 || m_rect.height < 1) return;
    UICanvas canvas(m_rect.width, m_rect.height);
    // Menus start fully transparent, so pixels the client leaves alone stay see-through; a tip
    // starts opaque white.
    canvas.Clear(m_kind == UIPopupKind::Tip ? 0xFFFFFFFF : 0x00000000);
    m_client->PopupPaint(canvas);
    paint.blit(canvas.Bitmap().NativeSurface(), 0, 0);
    // Without a compositing manager the transparent corners would show black: the window is
    // cut to its pixels instead (once per size; the outline does not change with the items).
    if (m_kind != UIPopupKind::Tip && !m_outline_done && !pf::screen_composited()) {
      m_outline_done = true;
      pf::set_outline(m_window, pf::input_shape_t::opaque_pixels, canvas.Bitmap().NativeSurface());
    }
  }

  pf::result_t Handle(unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) {
    const pf::point_t p = pf::point_of(lparam);
    // With the input grabbed, presses elsewhere on the screen arrive here too, in the window's own
    // coordinates. For a width of 120, x = 119 is inside, while x = -1 and x = 120 are outside.
    const bool outside = p.x < 0 || p.y < 0 || p.x >= m_rect.width || p.y >= m_rect.height;
    switch (message) {
      case pf::msg::mouse_move:
        m_client->PopupMouseMove(p.x, p.y);
        return 0;
      case pf::msg::mouse_leave:
        m_client->PopupMouseLeave();
        return 0;
      case pf::msg::left_down:
      case pf::msg::right_down:
        // A press inside does nothing yet: the client acts when the left button is released.
        if (outside && pf::has_grab(m_window)) m_client->PopupDismissed();
        return 0;
      case pf::msg::left_up:
        m_client->PopupButtonUp(p.x, p.y);
        return 0;
      case pf::msg::key_down:
        m_client->PopupKeyDown(static_cast<uint32_t>(wparam));
        return 0;
      case pf::timer_message:
        // The client answers false when it no longer wants the timer.
        if (!m_client->PopupTimer(static_cast<uint32_t>(wparam)))
          pf::kill_timer(m_window, static_cast<unsigned>(wparam));
        return 0;
      case pf::msg::grab_lost:
        // Losing the grab closes the menu just as a press outside does, since later presses
        // outside would no longer be seen.
        m_client->PopupDismissed();
        return 0;
      case pf::msg::destroyed:
        m_window = pf::no_window;
        return 0;
      default:
        return 0;
    }
  }

  menu_host_t* m_host;
  UIPopupKind m_kind;
  UIPopupClient* m_client;
  pf::window_id_t m_window = pf::no_window;
  UIRect m_rect;
  bool m_outline_done = false;
};

}  // namespace

std::unique_ptr<UIPopupWindow> menu_host_t::CreatePopup(UIPopupKind kind, UIWindowHandle owner,
                                                        UIPopupClient* client) {
  auto window = std::make_unique<popup_window_t>(this, kind, client);
  // After a failed Make the object holds no window, so freeing it destroys nothing, and the caller
  // gets null.
  if (!window->Make(owner)) return nullptr;
  return window;
}

UIRect menu_host_t::WorkAreaAt(UIPoint screen_point) {
  const pf::rect_t area = pf::work_area_at(pf::point_t{screen_point.x, screen_point.y});
  return UIRect{area.x, area.y, area.width, area.height};
}

void menu_host_t::RunNestedLoop(const std::function<bool()>& keep_running) {
  // The loop runs on the pop-up that is open; it ends when the pop-up is hidden (the menu
  // closed), destroyed, or the program is asked to quit (which stays asked).
  while (keep_running() && !pf::quit_requested()) {
    // Tested anew on each round, because m_active may have become another pop-up while the modal
    // loop ran.
    if (m_active == pf::no_window || !pf::is_visible(m_active)) return;
    if (pf::run_modal(m_active) == pf::modal_end_t::quit) return;
  }
}

menu_host_t& install_menu_host() {
  // The host is static because the toolkit keeps a pointer to it. A host that is already set stays
  // in use; the returned one is this function's own in either case.
  static menu_host_t host;
  if (!UIGetPopupHost()) UISetPopupHost(&host);
  return host;
}

}  // namespace tovik
