// The program's loop: the one way a program of the suite runs its UI thread and ends.
//
// The program runs run_main_loop() on its UI thread. It is the loop of the default GLib main
// context, where the message layer delivers posts and timers, the window layer its windows'
// events and the browser layer its callbacks. quit(), from any thread, ends it; a quit asked
// before the loop runs is kept, and the loop then returns at once. A quit also ends the nested
// loops of open dialogs and menus (run_modal and run_loop_while in window.h), and every loop
// outside them.
//
// SIGTERM, SIGINT and SIGHUP do not end the process where it stands: once catch_quit_signals()
// has named the program's orderly exit, each of them calls it on the UI thread, and the program
// ends its loop from there with quit(), at once or after what it still has to do.
#pragma once

#include <functional>

namespace tovik::platform {

// Runs the program's loop on the calling thread (the UI thread) until quit(); returns the code
// given to quit.
int run_main_loop();
// Any thread. Ends the program's loop and every loop running inside it, or makes the next loop
// return at once.
void quit(int code = 0);
bool quit_requested();
// For tests and restarts: forgets an earlier quit request (UI thread).
void reset_quit();

// From now on SIGTERM, SIGINT and SIGHUP call `orderly_exit` on the UI thread, from whichever
// loop runs there (a signal that comes while none runs is acted on once one does); an empty
// function quits at once. Call early on the UI thread; a later call replaces the callback. The
// signals stay caught until the process ends.
void catch_quit_signals(std::function<void()> orderly_exit);

}  // namespace tovik::platform
