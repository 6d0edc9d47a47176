// A download waits for the operator's answer in the save dialog: cancelled, nothing is written;
// accepted, the file goes where the operator said, replacing a file there only when the
// operator agreed in the dialog.
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "browser/download.h"
#include "browser/web.h"
#include "browser/web_gtk_internal.h"
#include "platform/file_dialog.h"
#include "platform/message_layer_guard.h"

namespace tovik::cef {
namespace {

// The title of the save dialog.
constexpr char save_title[] = "另存为";

// What the signal handlers receive. The client is a bare pointer, to be used only while alive has
// not expired.
struct watch_t {
  event_handler_t* client;
  std::weak_ptr<int> alive;
};

// The user's Documents folder, created when missing.
std::string documents_folder() {
  const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  // GLib gives null when no Documents folder is configured, and the one under the home folder is
  // used instead. The mode 0700 applies only to folders created by the next call.
  std::string folder = docs ? docs : std::string(g_get_home_dir()) + "/Documents";
  g_mkdir_with_parents(folder.c_str(), 0700);
  return folder;
}

void set_destination(WebKitDownload* download, const std::string& path, bool overwrite) {
  // GLib makes a URI only from an absolute path. When that fails the download is cancelled, as it
  // would otherwise go on waiting for a destination.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) {
    webkit_download_cancel(download);
    return;
  }
  webkit_download_set_allow_overwrite(download, overwrite ? TRUE : FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  return platform::guarded_call("download destination", TRUE, [&]() -> gboolean {
    auto* watch = static_cast<watch_t*>(data);
    platform::save_dialog_t dialog;
    dialog.title = save_title;
    dialog.folder = documents_folder();
    dialog.name = download_name(suggested ? suggested : "");
    if (!watch->alive.expired())
      dialog.owner = watch->client->root_of_view(webkit_download_get_web_view(download));
    // The download waits until the dialog answers.
    auto held = hold(download);
    // The answer may come after this handler has returned, so the lambda carries its own copy of
    // held. An empty path means the operator cancelled; a chosen one may replace a file because
    // the dialog has already asked about that.
    const bool shown = platform::ask_save_path(dialog, [held](std::optional<std::string> path) {
      if (path)
        set_destination(held.get(), *path, true);
      else
        webkit_download_cancel(held.get());
    });
    // With no dialog nobody has agreed to replace anything, so the suggested name in the Documents
    // folder is used with overwriting off.
    if (!shown) set_destination(download, dialog.folder + "/" + dialog.name, false);
    return TRUE;
  });
}

// WebKit emits "finished" after "failed" too, and also reports a cancelled download as failed. The
// mark on the download lets on_download_finished tell these from completed ones.
void on_download_failed(WebKitDownload* download, GError*, gpointer) {
  g_object_set_data(G_OBJECT(download), "tovik-failed", GINT_TO_POINTER(1));
}

void on_download_finished(WebKitDownload* download, gpointer data) {
  platform::guarded_call("download finished", [&] {
    auto* watch = static_cast<watch_t*>(data);
    // Expiry is checked before the client is touched, as a download can finish after the client is
    // gone.
    if (watch->alive.expired() || g_object_get_data(G_OBJECT(download), "tovik-failed")) return;
    const char* uri = webkit_download_get_destination(download);
    gchar* path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
    const std::string text = path ? path : "";
    g_free(path);
    watch->client->log(download_log_line(text));
  });
}

// Each connection owns a heap copy of the watch, which GLib deletes through the closure's notifier
// once the handler is disconnected or the instance ends. Callers may therefore pass a temporary,
// as watch_downloads does.
void connect(gpointer instance, const char* signal, GCallback callback, const watch_t& watch) {
  g_signal_connect_data(
      instance, signal, callback, new watch_t(watch),
      [](gpointer p, GClosure*) { delete static_cast<watch_t*>(p); }, GConnectFlags(0));
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  platform::guarded_call("download", [&] {
    const auto& watch = *static_cast<watch_t*>(data);
    connect(download, "decide-destination", G_CALLBACK(on_decide_destination), watch);
    // This handler only marks the download, so it needs no watch.
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
    connect(download, "finished", G_CALLBACK(on_download_finished), watch);
  });
}

}  // namespace

// The connection lives as long as the context and may outlast the client, which is why the
// client's alive token travels with the pointer.
void watch_downloads(void* context, event_handler_t& client) {
  connect(context, "download-started", G_CALLBACK(on_download_started), watch_t{&client, client.alive()});
}

}  // namespace tovik::cef
