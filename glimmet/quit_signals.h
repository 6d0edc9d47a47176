// SIGTERM, SIGINT and SIGHUP end the program's message loop instead of the process, so that
// it exits in order (worker, connection, log file).
#pragma once

namespace tovik::glimmet {

// Call early, on the UI thread; idempotent. The signals are taken from then on and acted on
// once the message loop runs.
void catch_quit_signals();

}  // namespace tovik::glimmet
