/*
 * Runs one small window drawn by hand. A single shared record holds its window id, its text and
 * whether the button is held down. Showing stores the text and creates a window only when none is
 * open. Painting reads the text back from the record, so a changed text needs only a repaint.
 * Mouse, key and close messages end in one closing routine.
 */
#include "console/pages/message_box.h"

#include <memory>
#include <vector>

#include "bridge/script_text.h"
#include "framework/text/text.h"
#include "platform/window.h"
#include "ui/canvas.h"

namespace tovik {
namespace pf = platform;
namespace {

constexpr int box_width = 420;
constexpr int box_height = 180;
constexpr int max_lines = 6;
// The OK button, in client coordinates.
constexpr pf::rect_t ok_button{box_width - 110, box_height - 46, 90, 30};

struct box_t {
  pf::window_id_t window = pf::no_window;
  std::string text;
  bool pressed = false;
};

box_t& box() {
  static box_t instance;
  return instance;
}

// Splits at line feeds and drops carriage returns, so "a\r\nb" gives "a" and "b", and an empty
// text gives one empty line. Nothing is wrapped, and lines past max_lines are dropped.
std::vector<std::wstring> lines_of(const std::string& text) {
  std::vector<std::wstring> lines;
  const std::wstring wide = utf8_to_wstring(bridge::valid_utf8(text));
  std::wstring line;
  for (wchar_t c : wide) {
    if (c == L'\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != L'\r') {
      line += c;
    }
  }
  lines.push_back(line);
  if (lines.size() > max_lines) lines.resize(max_lines);
  return lines;
}

void paint(pf::paint_t& p) {
  UICanvas canvas(box_width, box_height);
  canvas.Clear(0xFFF0F0F0);
  const auto font = UICreateFont(14);
  int y = 20;
  for (const std::wstring& line : lines_of(box().text)) {
    canvas.DrawText(line, 0xFF000000, 20, y, box_width - 40, 20, kUITextEllipsis, font.get());
    y += 20;
  }
  canvas.FillRect(box().pressed ? 0xFFC8C8C8 : 0xFFE1E1E1, ok_button.x, ok_button.y, ok_button.width,
                  ok_button.height);
  canvas.DrawRect(1, 0xFF707070, ok_button.x, ok_button.y, ok_button.width, ok_button.height);
  canvas.DrawText(L"OK", 0xFF000000, ok_button.x, ok_button.y, ok_button.width, ok_button.height,
                  kUITextCenter | kUITextVCenter, font.get());
  p.blit(canvas.Bitmap().NativeSurface(), 0, 0);
}

pf::result_t handle(unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) {
  box_t& b = box();
  switch (message) {
    case pf::msg::left_down:
      b.pressed = ok_button.contains(pf::point_of(lparam).x, pf::point_of(lparam).y);
      pf::invalidate(b.window);
      return 0;
    case pf::msg::left_up: {
      const bool on_button = ok_button.contains(pf::point_of(lparam).x, pf::point_of(lparam).y);
      // Press and release must both fall on the button. A press that slides off it before release
      // only resets the button's look.
      const bool close = b.pressed && on_button;
      b.pressed = false;
      if (close)
        close_message_box();
      else
        pf::invalidate(b.window);
      return 0;
    }
    case pf::msg::key_down:
      if (wparam == pf::key_return || wparam == pf::key_escape || wparam == pf::key_space)
        close_message_box();
      return 0;
    case pf::msg::close:
      close_message_box();
      return 0;
    // Forgets a window that went without close_message_box, so the next text creates a new one.
    case pf::msg::destroyed:
      b.window = pf::no_window;
      return 0;
    default:
      return 0;
  }
}

}  // namespace

void show_message_box(const std::string& text) {
  pf::require_ui_thread("show_message_box");
  box_t& b = box();
  b.text = text;
  if (b.window == pf::no_window) {
    pf::window_options_t options;
    options.kind = pf::window_kind_t::top_level;
    options.decorated = true;
    options.title = "Error";
    const pf::rect_t area = pf::work_area_at(pf::cursor_position());
    // Centres the box in the work area under the pointer: an area of 1920 by 1040 at 0,0 puts it
    // at x = 750, y = 430.
    options.rect = pf::rect_t{area.x + (area.width - box_width) / 2, area.y + (area.height - box_height) / 2,
                              box_width, box_height};
    options.paint = paint;
    b.window = pf::create_window(options, handle);
    if (b.window == pf::no_window) return;
  }
  pf::invalidate(b.window);
  pf::show_window(b.window, pf::show_t::show);
  pf::raise_window(b.window);
}

pf::window_id_t message_box_window() {
  return box().window;
}

std::string message_box_text() {
  // The record keeps its text after closing, so the window id decides whether there is a text to
  // report.
  return box().window == pf::no_window ? std::string() : box().text;
}

void close_message_box() {
  box_t& b = box();
  if (b.window == pf::no_window) return;
  const pf::window_id_t window = b.window;
  // Cleared before the window is destroyed, so a nested call finds no open box and cannot destroy
  // it twice.
  b.window = pf::no_window;
  pf::destroy_window(window);
}

}  // namespace tovik
