// The clipboard's text through GTK.
#include <gtk/gtk.h>

#include <memory>

#include "platform/clipboard.h"
#include "platform/window.h"
#include "platform/window_guard.h"

namespace tovik::platform {
namespace {

// Shared between the waiting call and the answer, which may come after the call gave up.
struct request_t {
  GMainLoop* loop = nullptr;
  bool answered = false;
  std::optional<std::string> text;
  ~request_t() { g_main_loop_unref(loop); }
};

// The heap-held shared_ptr in data keeps request_t alive for an answer that comes after
// clipboard_text has returned, so it is deleted only here.
void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  auto* holder = static_cast<std::shared_ptr<request_t>*>(data);
  request_t& request = **holder;
  request.answered = true;
  // Null means no text: the wait still ends, with text left empty.
  if (text) request.text = std::string(text);
  g_main_loop_quit(request.loop);
  delete holder;
}

gboolean on_limit(gpointer data) {
  g_main_loop_quit(static_cast<GMainLoop*>(data));
  return G_SOURCE_REMOVE;
}

}  // namespace

bool set_clipboard_text(const std::string& utf8) {
  if (!display_available()) return false;
  require_ui_thread("set_clipboard_text");
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, utf8.data(), static_cast<gint>(utf8.size()));
  // Asks a clipboard manager to keep the text after this program exits.
  gtk_clipboard_store(clipboard);
  return true;
}

std::optional<std::string> clipboard_text(std::chrono::milliseconds limit) {
  if (!display_available()) return std::nullopt;
  require_ui_thread("clipboard_text");
  auto request = std::make_shared<request_t>();
  request->loop = g_main_loop_new(nullptr, FALSE);
  gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), guarded_callback<on_text>(),
                             new std::shared_ptr<request_t>(request));
  // The answer can come during the request call itself; g_main_loop_quit before g_main_loop_run
  // has no effect, so running the loop then would wait out the limit.
  if (!request->answered) {
    // The timer holds its own loop reference, released by the destroy notify whether it fires or
    // is removed.
    guint timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()), guarded_callback<on_limit, G_SOURCE_REMOVE>(),
        g_main_loop_ref(request->loop), [](gpointer p) { g_main_loop_unref(static_cast<GMainLoop*>(p)); });
    g_main_loop_run(request->loop);
    // On the limit the source has already ended, so this returns before g_source_remove.
    if (!request->answered) return std::nullopt;
    g_source_remove(timer);
  }
  return request->text;
}

}  // namespace tovik::platform
