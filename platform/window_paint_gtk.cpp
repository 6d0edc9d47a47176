// The window layer's painting over GTK 3 and Cairo: the paint callback, what it paints with,
// redrawing, snapshots, and the window's input shape and outline.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"
#include "platform/window_gtk_internal.h"

namespace tovik::platform {
using namespace detail;

namespace {

// The region of a shape; null for the whole window. False when it cannot be made.
bool region_of(input_shape_t shape, const void* surface, cairo_region_t*& region) {
  // A null region with a true result means no shape at all, as GTK takes it; an empty region means
  // a shape that covers nothing. The caller owns the region it gets.
  region = nullptr;
  switch (shape) {
    case input_shape_t::whole:
      break;
    case input_shape_t::none:
      region = cairo_region_create();
      break;
    case input_shape_t::opaque_pixels: {
      if (!surface) return false;
      std::vector<rect_t> rects = opaque_rects(surface);
      std::vector<cairo_rectangle_int_t> native;
      native.reserve(rects.size());
      for (const rect_t& r : rects) native.push_back(cairo_rectangle_int_t{r.x, r.y, r.width, r.height});
      // A surface with no visible pixels yields an empty region here, the same as
      // input_shape_t::none.
      region = cairo_region_create_rectangles(native.data(), static_cast<int>(native.size()));
      break;
    }
  }
  return true;
}

}  // namespace

namespace detail {

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  window_t* w = from_widget(data);
  if (!w || !w->paint) return FALSE;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // The clip's bounding box becomes the area that paint_t's blit and fill keep to, so a partial
  // redraw touches only that part.
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  rect_t area{static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2 - x1),
              static_cast<int>(y2 - y1)};
  paint_fn_t paint = w->paint;  // the callback may replace itself
  guarded_call("a window's paint callback", [&] {
    paint_t p(cr, area);
    paint(p);
  });
  return FALSE;  // native children are drawn after the window's own pixels
}

// The window system forgets shapes given before the window was first mapped.
gboolean on_mapped(GtkWidget* widget, GdkEvent*, gpointer data) {
  if (window_t* w = from_widget(data)) {
    // The flags decide, not the regions: a null region may have been set on purpose, for the whole
    // window.
    if (w->input_shaped) gtk_widget_input_shape_combine_region(widget, w->input_region);
    if (w->outlined) gtk_widget_shape_combine_region(widget, w->outline_region);
  }
  return FALSE;
}

}  // namespace detail

void paint_t::blit(const void* surface, int x, int y) {
  if (!surface) return;
  auto* cr = static_cast<cairo_t*>(m_context);
  auto* s = static_cast<cairo_surface_t*>(const_cast<void*>(surface));
  // Only where the surface lies: outside it the window keeps what it has.
  const int left = std::max(m_area.x, x);
  // The four edges are the overlap of the paint area and the surface. With an area of 100 by 100
  // at 0,0 and a 50 by 50 surface at 80,10 they are left 80, top 10, right 100, bottom 60: a 20 by
  // 50 piece.
  const int top = std::max(m_area.y, y);
  const int right = std::min(m_area.x + m_area.width, x + cairo_image_surface_get_width(s));
  const int bottom = std::min(m_area.y + m_area.height, y + cairo_image_surface_get_height(s));
  if (right <= left || bottom <= top) return;
  cairo_save(cr);
  // SOURCE replaces the window's pixels, alpha included, where the default operator would blend
  // over them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // The origin stays the unclipped x, y, so clipping on the left or top does not shift the
  // picture.
  cairo_set_source_surface(cr, s, x, y);
  cairo_rectangle(cr, left, top, right - left, bottom - top);
  cairo_fill(cr);
  cairo_restore(cr);
}

void paint_t::fill(uint32_t argb) {
  auto* cr = static_cast<cairo_t*>(m_context);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // The colour is taken as not premultiplied: 0x80FF0000 is full red at alpha 128/255, about half.
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                        (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
  cairo_rectangle(cr, m_area.x, m_area.y, m_area.width, m_area.height);
  cairo_fill(cr);
  cairo_restore(cr);
}

bool invalidate(window_id_t id) {
  window_t* w = find(id);
  if (!w) return false;
  // Only queues the redraw; on_draw runs later from the main loop, or at once through update_now.
  gtk_widget_queue_draw(w->widget);
  return true;
}

bool invalidate(window_id_t id, rect_t r) {
  window_t* w = find(id);
  if (!w) return false;
  // An empty rectangle leaves nothing to redraw but still counts as success.
  if (!r.empty()) gtk_widget_queue_draw_area(w->widget, r.x, r.y, r.width, r.height);
  return true;
}

bool update_now(window_id_t id) {
  GdkWindow* g = gdk_of(find(id));
  if (!g) return false;
  // Runs the pending redraws now, and with them the paint callback, which may destroy the window:
  // hence the second lookup for the result. The macros silence the warning for a call GTK 3
  // deprecates.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_process_updates(g, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return find(id) != nullptr;
}

bool set_shadow_margins(window_id_t id, int left, int top, int right, int bottom) {
  GdkWindow* g = gdk_of(find(id));
  if (!g) return false;
  // GDK takes left, right, top, bottom, not this function's order.
  gdk_window_set_shadow_width(g, left, right, top, bottom);
  return true;
}

bool set_input_shape(window_id_t id, input_shape_t shape, const void* surface) {
  window_t* w = find(id);
  cairo_region_t* region = nullptr;
  // The new region is made before anything changes, so a failure leaves the present shape in
  // force.
  if (!w || !region_of(shape, surface, region)) return false;
  gtk_widget_input_shape_combine_region(w->widget, region);
  if (w->input_region) cairo_region_destroy(w->input_region);
  // The window keeps the region so that on_mapped can apply it again; it is freed when the next
  // shape replaces it.
  w->input_region = region;
  w->input_shaped = true;
  return true;
}

bool set_outline(window_id_t id, input_shape_t shape, const void* surface) {
  window_t* w = find(id);
  cairo_region_t* region = nullptr;
  if (!w || !region_of(shape, surface, region)) return false;
  // Unlike the input shape, this one also cuts what is seen of the window.
  gtk_widget_shape_combine_region(w->widget, region);
  if (w->outline_region) cairo_region_destroy(w->outline_region);
  w->outline_region = region;
  w->outlined = true;
  return true;
}

std::vector<rect_t> opaque_rects(const void* surface) {
  std::vector<rect_t> rects;
  auto* s = static_cast<cairo_surface_t*>(const_cast<void*>(surface));
  // The scan below reads each pixel as one 32-bit word with alpha in the top byte, which holds for
  // ARGB32 image surfaces; other surfaces give no rectangles.
  if (!s || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32)
    return rects;
  // Cairo requires a flush before the pixels are read directly.
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int width = cairo_image_surface_get_width(s);
  const int height = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  if (!data) return rects;
  // Runs of pixels with alpha above 0, row by row; a run that repeats the run of the row above
  // exactly extends that rectangle downwards.
  std::vector<rect_t> open;  // rectangles that reach the previous row
  for (int y = 0; y < height; ++y) {
    // The stride is in bytes and may exceed four times the width, so each row is found from it.
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    std::vector<rect_t> runs;
    for (int x = 0; x < width;) {
      if ((row[x] >> 24) == 0) {
        ++x;
        continue;
      }
      int end = x;
      while (end < width && (row[end] >> 24) != 0) ++end;
      runs.push_back(rect_t{x, y, end - x, 1});
      x = end;
    }
    std::vector<rect_t> next;
    for (rect_t run : runs) {
      auto same = std::find_if(open.begin(), open.end(), [&](const rect_t& r) {
        return r.x == run.x && r.width == run.width && r.y + r.height == y;
      });
      if (same != open.end()) {
        run = *same;
        run.height += 1;
        // A continued rectangle leaves the open list, so what remains there after the loop ended
        // on the row above.
        open.erase(same);
      }
      next.push_back(run);
    }
    // For rows .XX. .XX. XXXX the first two runs merge into x 1, y 0, 2 wide, 2 high; the third
    // row matches nothing, so that rectangle is finished here and x 0, y 2, 4 wide, 1 high is
    // opened.
    rects.insert(rects.end(), open.begin(), open.end());
    open.swap(next);
  }
  // Rectangles that reach the bottom row have no later row to finish them.
  rects.insert(rects.end(), open.begin(), open.end());
  return rects;
}

// Paints the window afresh into an image instead of copying the screen, so native children do not
// appear and pixels the callback leaves alone stay transparent.
bool snapshot_png(window_id_t id, const std::string& path) {
  window_t* w = find(id);
  if (!w || !w->paint) return false;
  const rect_t r = w->rect;
  // An image of at least 1 by 1 is made even for an empty window rectangle; the callback still
  // gets the real size.
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(r.width, 1), std::max(r.height, 1));
  cairo_t* cr = cairo_create(surface);
  paint_fn_t paint = w->paint;
  guarded_call("a window's paint callback", [&] {
    paint_t p(cr, rect_t{0, 0, r.width, r.height});
    paint(p);
  });
  cairo_destroy(cr);
  const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

}  // namespace tovik::platform
