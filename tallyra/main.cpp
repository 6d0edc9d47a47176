// tallyra: the venue display. Shows the venue's ranking board or seat map from the venue's
// web server and keeps its display files current.
//
//   tallyra                     full screen; seat map when [config] dorvel is 1
//   tallyra client              a normal window with the ranking board, no self-update
//   tallyra kestrine            full screen with the seat map
//   tallyra auto_update <pid>   the update executor: ends the old tallyra, starts the new one
//
// Without a screen window the display runs headless and logs the page it would show.
#include <google/protobuf/stubs/common.h>

#include "platform/message_layer.h"
#include "tallyra/app_core.h"
#include "tallyra/display.h"
#include "tallyra/executor.h"
#include "tallyra/headless_window.h"
#include "tallyra/ui_loop.h"

int main(int argc, char** argv) {
  using namespace tovik::tallyra;
  namespace pf = tovik::platform;
  const launch_t launch = launch_t::from(argc, argv);
  app_core_t app(launch);

  if (run_update_executor(app.log(), argc, argv)) return 0;

  // The connection starts before the window; a venue identity that comes first waits for it.
  app.start();
  pf::attach_ui_thread();
  headless_window_t window(app.log(), [] { quit_ui_loop(); });
  display_controller_t controller(app, window);
  const pf::window_id_t id = pf::register_window(
      [&controller](unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) -> pf::result_t {
        return controller.handle(message, wparam, lparam).value_or(0);
      });
  controller.set_window_id(id);
  controller.init();
  app.attach_window(id);

  run_ui_loop();

  app.attach_window(pf::no_window);
  pf::unregister_window(id);
  app.stop();
  pf::shutdown();
  google::protobuf::ShutdownProtobufLibrary();
  return 0;
}
