// tallyra: the venue display. Shows the venue's ranking board or seat map from the venue's
// web server and keeps its display files current.
//
//   tallyra                     full screen; seat map when [config] dorvel is 1
//   tallyra client              a normal window with the ranking board, no self-update
//   tallyra kestrine            full screen with the seat map
//   tallyra auto_update <pid>   the update executor: ends the old tallyra, starts the new one
//
// With a display the page is shown in a window of its own (screen_window.h); without one the
// display runs headless and logs the page it would show. A crash leaves a report under Dump/.
#include <google/protobuf/stubs/common.h>

#include <cstdio>
#include <string>

#include "browser/web.h"
#include "platform/crash_report.h"
#include "platform/message_layer.h"
#include "platform/program_loop.h"
#include "platform/window.h"
#include "tallyra/app_core.h"
#include "tallyra/display.h"
#include "tallyra/executor.h"
#include "tallyra/headless_window.h"
#include "tallyra/screen_window.h"

namespace {

using namespace tovik::tallyra;
namespace pf = tovik::platform;

// The display on the screen. False when the browser layer cannot start or the window cannot
// be made (the program then ends).
bool run_on_screen(app_core_t& app) {
  // The browser layer's own lines are not recorded.
  tovik::cef::web_t web([](const logger::utf8_text&) {}, nullptr, nullptr);
  web.execute_process();
  if (!web.initialize()) return false;
  // The connection starts before the window; a venue identity that comes first waits for it.
  app.start();
  bool created = false;
  {
    screen_window_t window(web, [] { pf::quit(); });
    display_controller_t controller(app, window);
    web.functions().set("show_normal", [&controller](const std::string& parameter) {
      return controller.show_normal(parameter);
    });
    created = window.create(controller);
    if (created) {
      app.attach_window(window.id());
      pf::run_main_loop();
      app.attach_window(pf::no_window);
    } else {
      write_log(app.log(), logger::error, "create display window failed");
    }
    web.shutdown();
  }
  return created;
}

void run_headless(app_core_t& app) {
  app.start();
  pf::attach_ui_thread();
  headless_window_t window(app.log(), [] { pf::quit(); });
  display_controller_t controller(app, window);
  const pf::window_id_t id = pf::register_window(
      [&controller](unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) -> pf::result_t {
        return controller.handle(message, wparam, lparam).value_or(0);
      });
  controller.set_window_id(id);
  controller.init();
  app.attach_window(id);

  pf::run_main_loop();

  app.attach_window(pf::no_window);
  pf::unregister_window(id);
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  if (!pf::install_crash_report(&error)) std::fprintf(stderr, "crash reports: %s\n", error.c_str());
  const launch_t launch = launch_t::from(argc, argv);
  app_core_t app(launch);

  if (run_update_executor(app.log(), argc, argv)) return 0;
  // SIGTERM, SIGINT and SIGHUP end the loop (a menu or dialog that is open with it), and the
  // program exits in order.
  pf::catch_quit_signals([] { pf::quit(); });

  int code = 0;
  if (pf::display_available()) {
    if (!run_on_screen(app)) code = 1;
  } else {
    run_headless(app);
  }
  app.stop();
  pf::shutdown();
  google::protobuf::ShutdownProtobufLibrary();
  return code;
}
