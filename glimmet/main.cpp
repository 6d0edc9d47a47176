// glimmet: the stand-alone page window. Started by other software with one argument of
// key=value items ("title=...|url=...|app_name=...|svr_info=host:port|width=...|height=..."),
// it shows the page in a frameless window until the page or the user closes it, keeps a link
// to the venue's core server (announced as glimmet_session) and logs to log/glimmet-YYYYMMDD.log
// beside itself.
#include "glimmet/app.h"

int main(int argc, char** argv) {
  int code = 0;
  {
    tovik::glimmet::CGlimmetApp app;
    code = app.run(argc, argv);
  }
  return code;
}
