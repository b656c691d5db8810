// The program in a web page: the run's fixed sequence on the page's machine. The page starts it
// once the user has clicked or pressed a key.

#include <emscripten.h>

#include "driver/main_sequence.h"
#include "platform/web/web_machine.h"
#include "services/arithmetic.h"

// The arithmetic's start-up work (the software backend builds the tables of its power here), which
// the page has done while it waits for the start gesture; the run's own call then finds it done.
extern "C" EMSCRIPTEN_KEEPALIVE void varntess_prepare() {
  varntess::setArithmeticMode();
}

int main() {
  static varntess::platform::WebMachine machine;
  return varntess::runVarntess(machine);
}
