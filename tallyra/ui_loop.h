// The UI thread's loop for the program: runs the default main context (where the platform
// message layer delivers) until quit_ui_loop() or SIGTERM, SIGINT or SIGHUP. The quit ends the
// nested loop of a menu or dialog that is open as well, and stays asked for (a later loop
// returns at once).
#pragma once

namespace tovik::tallyra {

void run_ui_loop();
void quit_ui_loop();

}  // namespace tovik::tallyra
