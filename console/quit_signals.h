// The quit signals of the console: SIGTERM, SIGINT and SIGHUP end the message loop through the
// console's one orderly exit instead of ending the process where it stands.
#pragma once

namespace tovik {

// From now on the quit signals reach CconsoleApp::request_exit on the UI thread. Call on the
// UI thread once the message layer runs there; idempotent.
void catch_quit_signals();

}  // namespace tovik
