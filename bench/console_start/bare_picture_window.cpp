// The peer of the console's start-up benchmark: a bare GTK program that maps an undecorated
// window of the given size showing one PNG picture, and then waits to be ended.
//   bare_picture_window <picture.png> <width> <height>
#include <cairo.h>
#include <gtk/gtk.h>

#include <cstdlib>

namespace {

gboolean draw(GtkWidget*, cairo_t* cr, gpointer picture) {
  cairo_set_source_surface(cr, static_cast<cairo_surface_t*>(picture), 0, 0);
  cairo_paint(cr);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  gtk_init(&argc, &argv);
  cairo_surface_t* picture = cairo_image_surface_create_from_png(argv[1]);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
  gtk_widget_set_app_paintable(window, TRUE);
  g_signal_connect(window, "draw", G_CALLBACK(draw), picture);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show(window);
  gtk_main();
  cairo_surface_destroy(picture);
  return 0;
}
