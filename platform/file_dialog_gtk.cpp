/*
 * Opens a native save chooser and hands its outcome to a callback later, without blocking.
 * ask_save_path moves the callback into a heap pending_t that travels as the signal's data, and
 * on_response takes it back and frees it. The response arrives through the UI thread's main loop,
 * so that loop must keep running.
 */
#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "platform/file_dialog.h"
#include "platform/message_layer_guard.h"

namespace tovik::platform {
namespace {

struct pending_t {
  std::function<void(std::optional<std::string>)> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<pending_t> pending(static_cast<pending_t*>(data));
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = file;
      g_free(file);
    }
  }
  // Drops the reference gtk_file_chooser_native_new gave; path is already a copy, so done runs
  // without needing the dialog.
  g_object_unref(dialog);
  guarded_call("save dialog", [&] { pending->done(std::move(path)); });
}

}  // namespace

bool ask_save_path(const save_dialog_t& dialog, std::function<void(std::optional<std::string>)> done) {
  require_ui_thread("ask_save_path");
  if (!gdk_display_get_default()) return false;
  GtkWindow* parent = nullptr;
  // A widget outside a window is its own toplevel, hence the GTK_IS_WINDOW check; with no parent
  // found the dialog is shown non-modal.
  if (dialog.owner != no_window)
    if (auto* widget = static_cast<GtkWidget*>(native_of(dialog.owner)))
      if (GtkWidget* top = gtk_widget_get_toplevel(widget); GTK_IS_WINDOW(top)) parent = GTK_WINDOW(top);
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(dialog.title.c_str(), parent,
                                                              GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), parent != nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  if (!dialog.folder.empty())
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dialog.folder.c_str());
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), dialog.name.c_str());
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), new pending_t{std::move(done)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  return true;
}

}  // namespace tovik::platform
