// The UI thread's message loop of the message centre (the GLib main loop of the default
// context, which also delivers the message layer's posts and timers).
#pragma once

namespace tovik::hubrello {

// From now on SIGTERM, SIGINT and SIGHUP end the message loop (or make the next run return at
// once) instead of the process, so that the program exits in order. Call early, on the UI
// thread; idempotent.
void catch_quit_signals();
// Runs the loop on the calling thread (the UI thread) until quit_message_loop() is called or
// a caught signal arrives; then returns.
void run_message_loop();
// Ends the loop; any thread. A quit before the loop runs makes the next run return at once.
void quit_message_loop();

}  // namespace tovik::hubrello
