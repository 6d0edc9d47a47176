// print: the receipt window. Started by the console with one argument of key=value items
// ("url=...|w=330|h=230|title=...|svr_info=..."); shows the receipt page off-screen, hands
// it config/print_content.dat and ends when the page reports that it is done.
#include "print/print_app.h"

int main(int argc, char** argv) {
  static tovik::print::CprintApp app;
  app.run(argc, argv);
}
