// The program on the standard streams alone: the run's fixed sequence on the streams machine,
// unless the command line asks for the help or the version, or has an argument the program does
// not take.

#include <string_view>
#include <vector>

#include "driver/main_sequence.h"
#include "platform/streams/streams_machine.h"
#include "services/command_line.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const varntess::CommandLineReply reply = varntess::readCommandLine(arguments, VARNTESS_VERSION);
  if (reply.action != varntess::CommandLineAction::Run) {
    return varntess::writeCommandLineReply(reply);
  }
  varntess::platform::StreamsMachine machine;
  return varntess::runVarntess(machine);
}
