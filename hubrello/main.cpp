// hubrello: the tray message centre. Keeps a link to the venue's core server (announced as
// hubrello_session), shows the centre's message page of the venue's web server and follows
// the connection in its tray icon. Finds config/ and log/ beside itself.
#include "hubrello/app.h"

int main(int argc, char** argv) {
  int code = 0;
  {
    tovik::hubrello::CConsoleSarvelloApp app;
    code = app.run(argc, argv);
  }
  return code;
}
