// The program: the run's fixed sequence on the machine of a Linux terminal, unless the command
// line asks for the help or the version, or has an argument the program does not take.

#include <string_view>
#include <vector>

#include "driver/main_sequence.h"
#include "platform/linux/linux_machine.h"
#include "platform/linux/standard_descriptors.h"
#include "services/command_line.h"

int main(int argc, char** argv) {
  varntess::platform::openClosedStandardDescriptors();
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const varntess::CommandLineReply reply = varntess::readCommandLine(arguments, VARNTESS_VERSION);
  if (reply.action != varntess::CommandLineAction::Run) {
    return varntess::writeCommandLineReply(reply);
  }
  static varntess::platform::LinuxMachine machine;
  return varntess::runVarntess(machine);
}
