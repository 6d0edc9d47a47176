// hubrello: the tray message centre. Keeps a link to the venue's core server (announced as
// hubrello_session), shows the centre's message page of the venue's web server and follows
// the connection in its tray icon. One instance per user: a later start brings the first one's
// window to the front and ends. Finds config/, log/ and Dump/ beside itself.
#include <cstdio>
#include <string>

#include "hubrello/app.h"
#include "platform/crash_report.h"

int main(int argc, char** argv) {
  // A crash from here on leaves a report under Dump/.
  std::string error;
  if (!tovik::platform::install_crash_report(&error))
    std::fprintf(stderr, "crash reports: %s\n", error.c_str());
  int code = 0;
  {
    tovik::hubrello::CConsoleSarvelloApp app;
    code = app.run(argc, argv);
  }
  return code;
}
