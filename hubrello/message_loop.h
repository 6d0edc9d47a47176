// The UI thread's message loop of the message centre (the GLib main loop of the default
// context, which also delivers the message layer's posts and timers).
#pragma once

namespace tovik::hubrello {

// Runs the loop on the calling thread (the UI thread) until quit_message_loop() is called or
// the process receives SIGTERM, SIGINT or SIGHUP; then returns, so that the program exits in
// order.
void run_message_loop();
// Ends the loop; any thread. A quit before the loop runs makes the next run return at once.
void quit_message_loop();

}  // namespace tovik::hubrello
