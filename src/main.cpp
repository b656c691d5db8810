// The program: the run's fixed sequence on the machine of a Linux terminal.

#include "driver/main_sequence.h"
#include "platform/linux/linux_machine.h"

int main() {
  static varntess::platform::LinuxMachine machine;
  varntess::runVarntess(machine);
}
