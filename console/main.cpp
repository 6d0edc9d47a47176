// console: the operator console. Operators log on to the venue's core server with it and work
// in the venue's pages; it sits in the notification area. Started with "auto_update <pid>" it
// is the update executor of an update that replaced it. Finds config/, skin/ and Dump/ beside
// itself.
#include <cstdio>
#include <string>

#include "console/windows/app.h"
#include "platform/crash_report.h"

int main(int argc, char** argv) {
  // A crash from here on leaves a report under Dump/.
  std::string error;
  if (!tovik::platform::install_crash_report(&error))
    std::fprintf(stderr, "crash reports: %s\n", error.c_str());
  int code = 0;
  {
    tovik::CconsoleApp app;
    code = app.run(argc, argv);
  }
  return code;
}
