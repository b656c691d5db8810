// The program in a web page: the run's fixed sequence on the page's machine. The page starts it
// once the user has clicked or pressed a key.

#include "driver/main_sequence.h"
#include "platform/web/web_machine.h"

int main() {
  static varntess::platform::WebMachine machine;
  varntess::runVarntess(machine);
}
