// Downloads in real WebKitGTK windows on a private X server (the save dialog is driven with
// xdotool, which needs a display of its own): the dialog opens over the browser's window in the
// Documents folder with the suggested name; the operator accepts, renames or cancels it. The
// test has a home of its own whose Documents folder does not exist until the first download.
#include <glib/gstdio.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/browser/fixture.h"

using namespace browser_test;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) {
  return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

class Downloads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Before anything asks GLib for the user's folders.
    gchar* home = g_dir_make_tmp("tovik-download-XXXXXX", nullptr);
    ASSERT_NE(home, nullptr);
    s_home = home;
    g_free(home);
    g_mkdir_with_parents((s_home + "/config").c_str(), 0700);
    std::ofstream(s_home + "/config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/My Documents\"\n";
    g_setenv("HOME", s_home.c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (s_home + "/config").c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", (s_home + "/data").c_str(), TRUE);
    g_unsetenv("GTK_USE_PORTAL");
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);  // the file chooser keeps its settings here
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    s_server = std::make_unique<page_server_t>();
  }
  static void TearDownTestSuite() {
    s_server.reset();
    run("rm -rf '" + s_home + "'");
  }

  void SetUp() override {
    m_web = std::make_unique<cef::web_t>(
        [this](const logger::utf8_text& line) { m_log.push_back(line.utf8()); },
        [this](const std::string& address) { m_loaded.push_back(address); }, nullptr);
    ASSERT_TRUE(m_web->initialize());
  }
  void TearDown() override {
    m_web.reset();
    pf::reset();
  }

  static std::string documents() { return s_home + "/My Documents"; }

  // The save dialog once it is shown.
  static GtkWindow* wait_dialog() {
    GtkWindow* found = nullptr;
    pump_until(
        [&] {
          GList* windows = gtk_window_list_toplevels();
          for (GList* w = windows; w; w = w->next)
            if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
              found = GTK_WINDOW(w->data);
          g_list_free(windows);
          return found != nullptr;
        },
        30000ms);
    return found;
  }

  static bool dialog_shown() {
    GList* windows = gtk_window_list_toplevels();
    bool shown = false;
    for (GList* w = windows; w; w = w->next)
      shown = shown || (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)));
    g_list_free(windows);
    return shown;
  }

  // Keys typed into the dialog, as the operator would.
  static void type_into(GtkWindow* dialog, const std::string& xdotool_args) {
    const unsigned long xid = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(dialog)));
    run("xdotool windowfocus --sync " + std::to_string(xid) + " 2>&1");
    pump_for(300ms);
    run("xdotool " + xdotool_args + " 2>&1");
  }

  bool logged(const std::string& line) const {
    return std::find(m_log.begin(), m_log.end(), line) != m_log.end();
  }

  static std::string s_home;
  static std::unique_ptr<page_server_t> s_server;
  std::unique_ptr<cef::web_t> m_web;
  std::vector<std::string> m_log, m_loaded;  // the log and the load-end callback's addresses
};

std::string Downloads::s_home;
std::unique_ptr<page_server_t> Downloads::s_server;

TEST_F(Downloads, TheOperatorAcceptsRenamesOrCancelsInTheSaveDialog) {
  host_t host("main_view", 400, 300, 50, 50);
  ASSERT_TRUE(m_web->create_browser(host.id, s_server->origin() + "/blank.html", 0, 0, 400, 300));
  ASSERT_TRUE(pump_until([&] { return host.load_ends >= 1; }));
  ASSERT_FALSE(exists(documents()));

  // Accepted as proposed: the Documents folder (made now) and the suggested name.
  m_web->client().load_url("main_view", s_server->origin() + "/attachment?report%20one.txt");
  GtkWindow* dialog = wait_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(dialog)), pf::native_of(host.id));
  EXPECT_TRUE(exists(documents()));
  // The dialog reads its folder after it shows.
  std::string folder;
  pump_until(
      [&] {
        gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
        folder = current ? current : "";
        g_free(current);
        return !folder.empty();
      },
      10000ms);
  EXPECT_EQ(folder, documents());
  gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
  EXPECT_EQ(name ? std::string(name) : "", "report one.txt");
  g_free(name);
  type_into(dialog, "key Return");
  const std::string accepted = documents() + "/report one.txt";
  ASSERT_TRUE(pump_until([&] { return logged("File \"" + accepted + "\" downloaded successfully."); }))
      << joined(m_log);
  EXPECT_EQ(read_file(accepted), "attachment body\n");

  // A suggested name that climbs out of the folder is offered as its last part; the operator
  // renames it.
  m_web->client().load_url("main_view", s_server->origin() + "/attachment?..%2F..%2Fescape.txt");
  dialog = wait_dialog();
  ASSERT_NE(dialog, nullptr);
  name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
  const std::string offered = name ? name : "";
  g_free(name);
  EXPECT_EQ(offered.find('/'), std::string::npos) << offered;
  EXPECT_NE(offered.find("escape.txt"), std::string::npos) << offered;
  type_into(dialog, "key ctrl+a");
  type_into(dialog, "type --delay 20 saved-copy.txt");
  type_into(dialog, "key Return");
  const std::string renamed = documents() + "/saved-copy.txt";
  ASSERT_TRUE(pump_until([&] { return logged("File \"" + renamed + "\" downloaded successfully."); }))
      << joined(m_log);
  EXPECT_EQ(read_file(renamed), "attachment body\n");
  EXPECT_FALSE(exists(s_home + "/escape.txt"));
  EXPECT_FALSE(exists(documents() + "/" + offered));

  // Cancelled: nothing is written and nothing logged.
  const auto lines = m_log.size();
  m_web->client().load_url("main_view", s_server->origin() + "/attachment?cancelled.txt");
  dialog = wait_dialog();
  ASSERT_NE(dialog, nullptr);
  type_into(dialog, "key Escape");
  ASSERT_TRUE(pump_until([] { return !dialog_shown(); }));
  pump_for(1000ms);
  EXPECT_FALSE(exists(documents() + "/cancelled.txt"));
  for (std::size_t i = lines; i < m_log.size(); ++i)
    EXPECT_EQ(m_log[i].find("downloaded successfully"), std::string::npos) << m_log[i];
  GDir* dir = g_dir_open(documents().c_str(), 0, nullptr);
  ASSERT_NE(dir, nullptr);
  std::vector<std::string> files;
  while (const char* entry = g_dir_read_name(dir)) files.push_back(entry);
  g_dir_close(dir);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"report one.txt", "saved-copy.txt"}));
}

// A load that turns into a download finishes no page: it is logged as a load error, and nothing
// else of it reaches the host, whoever started it.
TEST_F(Downloads, ALoadThatBecomesADownloadEndsNoPage) {
  host_t host("main_view", 400, 300, 50, 50);
  const std::string origin = s_server->origin();
  ASSERT_TRUE(m_web->create_browser(host.id, origin + "/blank.html", 0, 0, 400, 300));
  ASSERT_TRUE(pump_until([&] { return host.load_ends >= 1; }));
  struct case_t {
    const char* label;
    std::string address;                // loaded into the loaded page
    std::vector<std::string> finished;  // the loads that finish before the next page's
    std::vector<std::string> failed;    // the addresses of the "load error" lines
  };
  const std::vector<case_t> cases = {
      {"the program", origin + "/attachment?from-program.txt", {}, {origin + "/attachment?from-program.txt"}},
      {"the page",
       origin + "/download_from_page.html",
       {origin + "/download_from_page.html"},
       {origin + "/attachment?from-page.txt"}},
      // WebKit tells the program nothing of a frame's load that failed.
      {"a frame", origin + "/download_in_frame.html", {origin + "/download_in_frame.html"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    m_log.clear();
    m_loaded.clear();
    host.load_ends = 0;
    m_web->client().load_url("main_view", c.address);
    GtkWindow* dialog = wait_dialog();
    ASSERT_NE(dialog, nullptr);
    type_into(dialog, "key Escape");
    ASSERT_TRUE(pump_until([] { return !dialog_shown(); }));
    // The next page's load end is the fence: nothing of the download may come after it.
    const std::string next = origin + "/blank.html?next";
    ASSERT_TRUE(load_fence(*m_web, "main_view", host, m_loaded, next, static_cast<int>(c.finished.size())))
        << joined(m_log);
    auto finished = c.finished;
    finished.push_back(next);
    expect_load_ends(host, m_log, m_loaded, finished);
    EXPECT_EQ(load_error_addresses(m_log), c.failed) << joined(m_log);
    EXPECT_TRUE(host.load_errors.empty());
  }
}

}  // namespace
